#include "transfer/simple_fs_runs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "catalogue/records.h"

namespace dv::transfer {

using catalogue::DiskKind;
using catalogue::LayoutContext;
using catalogue::LayoutState;
using catalogue::SimpleFsEntry;

namespace {

constexpr uint64_t kUnit = catalogue::kSimpleFsUnitSectors;
constexpr uint64_t kDvmChunkSectors = 128;        // a full DVM chunk: 32 sectors of 2048 bytes
constexpr uint64_t kLimit10 = uint64_t{1} << 32;  // first LBA a 10-byte command cannot reach
constexpr size_t kLinksOffset = 10;               // ownerIndex .. nextIndex: bytes 10 to 15
constexpr size_t kLinksBytes = 6;

// Entries that can be units: 1 .. count - 1, count never past what the area holds.
uint32_t tableEntries(const LayoutState& state) {
  return std::min<uint32_t>(state.header.partitionCount, catalogue::kSimpleFsAreaEntries);
}

bool isUnit(const LayoutState& state, uint32_t index) {
  return index >= 1 && index < tableEntries(state);
}

uint64_t tableLba(const LayoutState& state) {
  return state.base() + 1;
}

// Reads the table area into state.runScanArea, with the error box: the caller stops on a
// failure instead of going on with a buffer of zeros.
bool readTable(LayoutContext& ctx, LayoutState& state) {
  state.runScanArea.fill(0);
  if (state.diskKind != DiskKind::SimpleFs) return false;
  const uint64_t lba = tableLba(state);
  if (lba + catalogue::kSimpleFsAreaSectors > kLimit10) return false;
  return ctx.commands.readSectors10(ctx.device.address, catalogue::kSectorBytes,
                                    static_cast<uint32_t>(lba), catalogue::kSimpleFsAreaSectors,
                                    state.runScanArea.data(), true) == 0;
}

// Only ever called after readTable succeeded, so the LBA is reachable.
bool writeTable(LayoutContext& ctx, LayoutState& state) {
  return ctx.commands.writeSectors10(
             ctx.device.address, catalogue::kSectorBytes, static_cast<uint32_t>(tableLba(state)),
             catalogue::kSimpleFsAreaSectors, state.runScanArea.data()) == 0;
}

bool zeroSectors(LayoutContext& ctx, uint64_t lba, uint32_t count) {
  const std::array<uint8_t, catalogue::kImageHeaderBytes> zeros{};  // room for a header
  return ctx.commands.writeSectors(ctx.device.address, catalogue::kSectorBytes, lba, count,
                                   zeros.data(), ctx.device.useShortCommands) == 0;
}

uint8_t* entryBytes(LayoutState& state, uint32_t index) {
  return state.runScanArea.data() + size_t{index} * catalogue::kEntryBytes;
}

SimpleFsEntry entryAt(LayoutState& state, uint32_t index) {
  return catalogue::decodeSimpleFsEntry(entryBytes(state, index));
}

void clearLinks(LayoutState& state, uint32_t index) {
  std::memset(entryBytes(state, index) + kLinksOffset, 0, kLinksBytes);
}

bool isFree(const SimpleFsEntry& e) {
  return e.byte0 == 0 && e.runUnits == 0;
}

// The step-th entry of a walk that starts at `from` (a unit index), goes up to count - 1
// and goes on at entry 1. Steps 0 .. count - 2 visit every unit exactly once.
uint32_t walkIndex(uint32_t from, uint32_t step, uint32_t count) {
  const uint32_t j = from + step;
  return j < count ? j : j - (count - 1);
}

// The run `partition` owns, as the table area in memory shows it.
struct OwnedRun {
  std::vector<uint32_t> entries;  // every entry owned by the partition that the walk found
  uint64_t header = 0;            // first sector of the unit at position 1
  uint64_t trailer = 0;           // last sector of the unit at position runUnits
  // Only a run whose two ends were found is released; sectors 0 and 1 hold the disk
  // header and the table's start and are never cleared.
  bool complete() const { return header > 1 && trailer > 1; }
};

// Walks from `partition` upward, wrapping to entry 1, until as many entries as its
// runUnits are found or every unit has been visited once. Nothing when the entry at
// `partition` is not owned by it.
OwnedRun findOwnedRun(LayoutState& state, uint32_t partition) {
  OwnedRun run;
  const uint32_t count = tableEntries(state);
  const SimpleFsEntry first = entryAt(state, partition);
  if (first.ownerIndex != partition) return run;
  for (uint32_t step = 0; step + 1 < count && run.entries.size() < first.runUnits; ++step) {
    const uint32_t j = walkIndex(partition, step, count);
    const SimpleFsEntry e = entryAt(state, j);
    if (e.ownerIndex != partition) continue;
    const uint64_t unitFirst = catalogue::partitionStart(state, j);
    if (e.unitPosition == 1) run.header = unitFirst;
    if (e.unitPosition == e.runUnits) run.trailer = unitFirst + kUnit - 1;
    run.entries.push_back(j);
  }
  return run;
}

enum class ReleaseOutcome { Released, NothingOwned, ReadFailed, WriteFailed };

// Zeroes the old run's header sectors and last sector. The entries are cleared by the
// caller, whose table write follows.
bool zeroRunEnds(LayoutContext& ctx, const OwnedRun& run) {
  return zeroSectors(ctx, run.header, catalogue::kImageHeaderSectors) &&
         zeroSectors(ctx, run.trailer, 1);
}

}  // namespace

uint64_t ClaimedRun::trailerSector() const {
  return unitFirstSectors.empty() ? 0 : unitFirstSectors.back() + kUnit - 1;
}

uint64_t simpleFsUnitsNeeded(uint64_t byteCount) {
  const uint64_t sectors = byteCount / catalogue::kSectorBytes;
  return std::max<uint64_t>(1, (sectors + kUnit - 1) / kUnit);
}

// ---- RunCursor ----------------------------------------------------------------------------

RunCursor::RunCursor(std::vector<uint64_t> unitFirstSectors, UnitRule rule)
    : units_(std::move(unitFirstSectors)), rule_(rule), contiguous_(units_.size() >= 2) {
  // Units 5, 6, 9 are not contiguous: a copy that ran on from 6 would write through 7 and 8.
  for (size_t i = 1; i < units_.size(); ++i) {
    if (units_[i] != units_[i - 1] + kUnit) contiguous_ = false;
  }
}

uint64_t RunCursor::currentFirst() const {
  return current_ < units_.size() ? units_[current_] : 0;
}

uint32_t RunCursor::limitChunk(uint64_t lba, uint32_t sectors) {
  if (rule_ == UnitRule::Dvm) {
    lastChunk_ = sectors;
    return sectors;
  }
  if (current_ >= units_.size()) return sectors;
  const bool early = current_ == 0 && !contiguous_;
  const uint64_t limit = units_[current_] + (early ? kFirstUnitLimitSectors : kUnit);
  if (lba + sectors < limit) return sectors;
  if (early) changePending_ = true;
  return lba >= limit ? 0 : static_cast<uint32_t>(limit - lba);
}

uint64_t RunCursor::afterChunk(uint64_t lba) {
  if (rule_ == UnitRule::Dvm) return afterDvmChunk(lba);
  if (current_ >= units_.size()) return 0;
  if (lba < units_[current_] + kUnit && !changePending_) return lba;
  changePending_ = false;
  ++current_;
  return currentFirst();
}

uint64_t RunCursor::afterDvmChunk(uint64_t lba) {
  if (current_ >= units_.size()) return 0;
  if (contiguous_) {
    // Written straight through, up to the end of the last unit.
    if (lba < units_.back() + kUnit) return lba;
    current_ = units_.size();
    return 0;
  }
  if (current_ == 0 && units_.size() > 1) {
    // Full chunks leave the first unit after its sector 2096899, as the copier does.
    if (lba + lastChunk_ >= units_[0] + kUnit - kDvmChunkSectors) {
      current_ = 1;
      return units_[1];
    }
    return lba;
  }
  const uint64_t end = units_[current_] + kUnit;
  if (lba < end) return lba;
  ++current_;
  if (current_ >= units_.size()) return 0;  // the run is full: the copy may go no further
  return units_[current_] != end ? units_[current_] : lba;
}

// ---- Table operations ---------------------------------------------------------------------

ClaimOutcome claimSimpleFsRun(LayoutContext& ctx, LayoutState& state, uint32_t partition,
                              uint64_t byteCount, ClaimedRun& run) {
  run = ClaimedRun{};
  const uint64_t needed = simpleFsUnitsNeeded(byteCount);
  // A run's length is a byte in every one of its entries.
  if (needed > kMaxSimpleFsRunUnits || !isUnit(state, partition)) return ClaimOutcome::NoUnits;
  if (!readTable(ctx, state)) return ClaimOutcome::ReadFailed;

  // The old run is released in memory first, so that its units count as free; it reaches
  // the disk only together with the new run.
  const OwnedRun old = findOwnedRun(state, partition);
  if (old.complete()) {
    for (uint32_t j : old.entries) clearLinks(state, j);
  }

  const uint32_t count = tableEntries(state);
  std::vector<uint32_t> taken;
  for (uint32_t step = 0; step + 1 < count && taken.size() < needed; ++step) {
    const uint32_t j = walkIndex(partition, step, count);
    if (isFree(entryAt(state, j))) taken.push_back(j);
  }
  if (taken.size() < needed) return ClaimOutcome::NoUnits;

  for (size_t k = 0; k < taken.size(); ++k) {
    SimpleFsEntry e = entryAt(state, taken[k]);
    e.ownerIndex = static_cast<uint16_t>(taken[0]);
    e.runUnits = static_cast<uint8_t>(needed);
    e.unitPosition = static_cast<uint8_t>(k + 1);
    // The copier leaves nextIndex of the last unit as it was.
    if (k + 1 < taken.size()) e.nextIndex = static_cast<uint16_t>(taken[k + 1]);
    catalogue::encodeSimpleFsEntry(e, entryBytes(state, taken[k]));
  }

  if (old.complete() && !zeroRunEnds(ctx, old)) return ClaimOutcome::WriteFailed;
  if (partition < state.simpleFsImageSizes.size()) state.simpleFsImageSizes[partition] = 0;
  if (!writeTable(ctx, state)) return ClaimOutcome::WriteFailed;

  run.entries = taken;
  for (uint32_t j : taken) run.unitFirstSectors.push_back(catalogue::partitionStart(state, j));
  return ClaimOutcome::Claimed;
}

bool releaseSimpleFsRun(LayoutContext& ctx, LayoutState& state, uint32_t partition) {
  if (!isUnit(state, partition)) return true;  // no unit, so nothing owned
  if (!readTable(ctx, state)) return false;
  const OwnedRun run = findOwnedRun(state, partition);
  if (!run.complete()) return true;
  for (uint32_t j : run.entries) clearLinks(state, j);
  return zeroRunEnds(ctx, run) && writeTable(ctx, state);
}

bool undoSimpleFsRun(LayoutContext& ctx, LayoutState& state, uint32_t partition, uint32_t unitCount,
                     uint64_t firstUnitSector, uint64_t trailerSector) {
  const uint64_t firstUnit = catalogue::partitionStart(state, 1);
  if (!isUnit(state, partition) || firstUnitSector < firstUnit || trailerSector < firstUnit) {
    return false;
  }
  if (!readTable(ctx, state)) return false;
  if (!zeroSectors(ctx, firstUnitSector, catalogue::kImageHeaderSectors) ||
      !zeroSectors(ctx, trailerSector, 1)) {
    return false;
  }
  uint32_t cleared = 0;
  for (uint32_t j = partition; j < tableEntries(state) && cleared < unitCount; ++j) {
    if (entryAt(state, j).ownerIndex != partition) continue;
    clearLinks(state, j);
    ++cleared;
  }
  return writeTable(ctx, state);
}

std::vector<uint64_t> listSimpleFsRun(LayoutContext& ctx, LayoutState& state, uint32_t partition) {
  std::vector<uint64_t> units;
  if (!isUnit(state, partition) || !readTable(ctx, state)) return units;
  const uint32_t wanted = entryAt(state, partition).runUnits;
  std::vector<bool> seen(tableEntries(state), false);
  uint32_t j = partition;
  while (units.size() < wanted && isUnit(state, j) && !seen[j]) {
    const SimpleFsEntry e = entryAt(state, j);
    if (e.ownerIndex != partition) break;
    seen[j] = true;
    units.push_back(catalogue::partitionStart(state, j));
    j = e.nextIndex;
  }
  return units;
}

}  // namespace dv::transfer
