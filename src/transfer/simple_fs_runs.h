// Runs of units on Simple FS disks. Every table entry stands for one fixed 1 GiB unit; an
// image larger than a unit occupies several, not necessarily adjacent, linked through their
// entries (ownerIndex, runUnits, unitPosition, nextIndex). Each operation reads the whole
// 128-sector table area (layoutBase + 1, entry j at byte 16 * j, into state.runScanArea),
// changes entries in memory and writes the area back in one piece.
//
// Units are entries 1 .. N - 1, N being partitionCount cut to the entries the area holds
// (kSimpleFsAreaEntries). Every walk visits each entry at most once, so a damaged table
// (nextIndex or ownerIndex out of range, links that loop) can neither hang an operation nor
// make it touch anything but the table area and the sectors of the units it walks.
// A table area that cannot be read is never written back: a buffer of zeros written over
// the real table would lose every image on the disk.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/layout.h"

namespace dv::transfer {

// A run never has more units than a byte can count.
inline constexpr uint32_t kMaxSimpleFsRunUnits = 255;
// The first unit of a run that is not contiguous takes data only up to here: the last 252
// sectors of its unit stay unused.
inline constexpr uint32_t kFirstUnitLimitSectors = 2096900;

// How a copy moves from one unit of a run to the next.
enum class UnitRule {
  // CPM and ISO images: chunks are cut at the unit's limit (see limitChunk).
  Cut,
  // DVM images: chunks are never cut. A run that is not contiguous leaves its first unit
  // once the next chunk of the same size would reach 128 sectors before the unit's end,
  // and every later unit once the copy reached its end; a contiguous run is written
  // straight through.
  Dvm,
};

// Where a copy stands inside a run of units.
class RunCursor {
 public:
  RunCursor() = default;
  // `unitFirstSectors`: first sector of each unit, in run order (layoutBase included).
  explicit RunCursor(std::vector<uint64_t> unitFirstSectors, UnitRule rule = UnitRule::Cut);

  const std::vector<uint64_t>& units() const { return units_; }
  size_t currentUnit() const { return current_; }
  // True when every unit directly follows the one before (a one-unit run is not): only
  // then may a copy run on from one unit into the next without a jump.
  bool contiguous() const { return contiguous_; }
  // First sector of the current unit; 0 once the cursor has moved past the last unit.
  uint64_t currentFirst() const;

  // Unit-limit rule: the chunk of `sectors` at `lba` shortened so that it ends at the
  // current unit's limit at the latest. The limit is the unit's first sector +
  // kSimpleFsUnitSectors, or + kFirstUnitLimitSectors for the first unit of a run that is
  // not contiguous. When the chunk reaches or passes that early limit a change is marked
  // pending. Only ever shortens (a chunk at or past the limit becomes 0 sectors); past
  // the last unit the chunk is left alone, the caller's location guard refuses sector 0.
  uint32_t limitChunk(uint64_t lba, uint32_t sectors);
  // Unit-change rule, after a chunk ended at `lba`: when lba reached the unit's first
  // sector + kSimpleFsUnitSectors, or a change is pending, clears the mark, moves to the
  // next unit and returns its first sector (0 past the last unit); otherwise returns lba
  // unchanged. Once past the last unit it keeps returning 0.
  // With UnitRule::Dvm, limitChunk only notes the chunk's size and afterChunk applies the
  // DVM rule; once the copy reached the end of the run's last unit it gives 0, as above.
  uint64_t afterChunk(uint64_t lba);

 private:
  uint64_t afterDvmChunk(uint64_t lba);

  std::vector<uint64_t> units_;
  UnitRule rule_ = UnitRule::Cut;
  size_t current_ = 0;
  bool contiguous_ = false;
  bool changePending_ = false;
  uint32_t lastChunk_ = 0;
};

struct ClaimedRun {
  std::vector<uint32_t> entries;           // table entries taken, in run order
  std::vector<uint64_t> unitFirstSectors;  // their units' first sectors

  // The run's last sector (last sector of its last unit), where the title block goes and
  // what undoSimpleFsRun zeroes; 0 for an empty run.
  uint64_t trailerSector() const;
};

// Units an image of `byteCount` bytes needs: its whole 512-byte sectors (a partial last
// sector is not counted) divided by the unit size, rounded up, and at least 1, because even
// an empty image needs a unit for its header. May exceed kMaxSimpleFsRunUnits.
uint64_t simpleFsUnitsNeeded(uint64_t byteCount);

enum class ClaimOutcome {
  Claimed,
  NoUnits,      // not enough free units (or more than kMaxSimpleFsRunUnits, or a partition
                // outside the table): nothing written
  ReadFailed,   // the table area could not be read (its error box has been shown, unless it
                // lies beyond what a 10-byte command reaches): nothing written
  WriteFailed,  // a write failed; its error box has been shown
};

// Takes free entries for an image of `byteCount` bytes, from `partition` upward to N - 1,
// then from entry 1 up to `partition` - 1, each entry at most once. The run belongs to the
// first entry taken (run.entries[0]), which is `partition` itself whenever that is free.
// A run `partition` already owns is released as part of the claim: its header sectors and
// its last sector are zeroed, then the table is written once with the old run cleared and
// the new one linked. When the new run does not fit even in the units the old one frees,
// the claim is NoUnits and the old run and its image stay as they are. Entries freed are
// taken again only when both of the old run's ends were found, as releaseSimpleFsRun would.
// Once the claim has written anything, the partition's recorded image size
// (state.simpleFsImageSizes) is 0.
ClaimOutcome claimSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                              uint32_t partition, uint64_t byteCount, ClaimedRun& run);

// Clears every entry owned by `partition` (the run may wrap below it), zeroes the run's
// 4 header sectors and the last sector of its last unit, and writes the table back, in that
// order, stopping at the first failed write. Writes nothing unless the entry at `partition`
// is owned by it and both the run's first unit (unitPosition 1) and its last unit
// (unitPosition == runUnits) are found. False when the table could not be read or a write
// failed (their error boxes have been shown); true otherwise, also when nothing was owned.
bool releaseSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                        uint32_t partition);

// The abort path of a load: zeroes 4 sectors at `firstUnitSector` and 1 at `trailerSector`,
// clears up to `unitCount` entries owned by `partition` from `partition` up to N - 1
// (without wrapping) and writes the table back. Writes nothing and gives false when the
// table cannot be read, `partition` lies outside the table, or either sector lies in front
// of unit 1 (where the disk header and the table live). False too when a write failed.
bool undoSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                     uint32_t partition, uint32_t unitCount, uint64_t firstUnitSector,
                     uint64_t trailerSector);

// First sectors of the units of the run that starts at `partition`, in run order, following
// nextIndex while the entries are owned by it (at most its runUnits, each entry once, never
// entry 0 or an entry past the table). Empty when the table cannot be read or `partition`
// owns no run.
std::vector<uint64_t> listSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                                      uint32_t partition);

}  // namespace dv::transfer
