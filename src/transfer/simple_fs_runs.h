// Runs of units on Simple FS disks. Every table entry stands for one fixed 1 GiB unit; an
// image larger than a unit occupies several, not necessarily adjacent, linked through their
// entries (ownerIndex, runUnits, unitPosition, nextIndex). Each operation reads the whole
// 128-sector table area, changes entries in memory and writes the area back in one piece.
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

// Where a copy stands inside a run of units.
class RunCursor {
 public:
  RunCursor() = default;
  // `unitFirstSectors`: first sector of each unit, in run order (layoutBase included).
  explicit RunCursor(std::vector<uint64_t> unitFirstSectors);

  const std::vector<uint64_t>& units() const { return units_; }
  size_t currentUnit() const { return current_; }
  // True when the second unit directly follows the first (a one-unit run is not).
  bool contiguous() const { return contiguous_; }
  // First sector of the current unit; 0 once the cursor has moved past the last unit.
  uint64_t currentFirst() const;

  // Unit-limit rule: the chunk of `sectors` at `lba` shortened so that it ends at the
  // current unit's limit at the latest. Marks a change pending when the shortened limit
  // was the non-contiguous first unit's early one.
  uint32_t limitChunk(uint64_t lba, uint32_t sectors);
  // Unit-change rule, after a chunk ended at `lba`: when lba reached the unit's end, or a
  // change is pending, moves to the next unit and returns its first sector (0 past the
  // last unit); otherwise returns lba unchanged.
  uint64_t afterChunk(uint64_t lba);

 private:
  std::vector<uint64_t> units_;
  size_t current_ = 0;
  bool contiguous_ = false;
  bool changePending_ = false;
};

struct ClaimedRun {
  std::vector<uint32_t> entries;           // table entries taken, in run order
  std::vector<uint64_t> unitFirstSectors;  // their units' first sectors
};

enum class ClaimOutcome {
  Claimed,
  NoUnits,      // not enough free units (or more than kMaxSimpleFsRunUnits): nothing written
  WriteFailed,  // the table write failed; its error box has been shown
};

// Releases any run `partition` owns, then takes free entries from `partition` upward
// (wrapping to entry 1) for an image of `byteCount` bytes, each entry at most once.
ClaimOutcome claimSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                              uint32_t partition, uint64_t byteCount, ClaimedRun& run);

// Clears every entry owned by `partition` (the run may wrap below it), zeroes the run's
// 4 header sectors and the last sector of its last unit, and writes the table back.
// Writes nothing when no complete run is found. False when a write failed.
bool releaseSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                        uint32_t partition);

// The abort path of a load: zeroes 4 sectors at `firstUnitSector` and 1 at `trailerSector`,
// and clears up to `unitCount` entries owned by `partition` from `partition` up to the
// table's end. False when a write failed.
bool undoSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                     uint32_t partition, uint32_t unitCount, uint64_t firstUnitSector,
                     uint64_t trailerSector);

// First sectors of the units of the run that starts at `partition`, in run order, following
// nextIndex while the entries are owned by it (at most its runUnits, each entry once).
std::vector<uint64_t> listSimpleFsRun(catalogue::LayoutContext& ctx, catalogue::LayoutState& state,
                                      uint32_t partition);

}  // namespace dv::transfer
