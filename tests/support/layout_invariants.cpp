/*
 * Runs layout checks against a disk and returns each broken rule as a line of text, an empty list
 * meaning all passed. It reads the layout once, then for each requested index checks the extent of
 * every image kind, the Simple FS run end, the run fitRun picks and, if asked, that claiming and
 * freeing a run writes only the whole table area. It ends by auditing into a fresh state and
 * reporting any write the audit made. Problems with the disk as a whole are reported as entry 0.
 */
#include "support/layout_invariants.h"

#include <algorithm>
#include <memory>

#include "catalogue/disk_audit.h"

namespace dv::test {

using catalogue::DiskKind;
using catalogue::ImageKind;

std::vector<std::string> exerciseLayout(catalogue::LayoutContext& ctx,
                                        catalogue::LayoutState& state, test::FaultyDisk& target,
                                        const LayoutExercise& exercise) {
  std::vector<std::string> problems;
  // Each line starts with its entry index, as in "entry 3: run past the table".
  auto report = [&](uint32_t index, const std::string& what) {
    problems.push_back("entry " + std::to_string(index) + ": " + what);
  };

  catalogue::readLayout(ctx, state);
  const bool simpleFs = state.diskKind == DiskKind::SimpleFs;
  const uint32_t held = simpleFs ? catalogue::kSimpleFsAreaEntries : catalogue::kTableAreaEntries;
  if (state.entriesInUse() > held) report(0, "more entries in use than the area holds");
  const uint64_t base = state.base();

  const ImageKind kinds[] = {ImageKind::None, ImageKind::Cd,  ImageKind::Dvd,
                             ImageKind::Iso,  ImageKind::Lsi, ImageKind::BluRay};
  for (uint32_t index : exercise.indexes) {
    // claimRun / freeRun may have read the table area again: take the count as it is now.
    const uint32_t inUse = state.entriesInUse();
    for (ImageKind kind : kinds) {
      const catalogue::Extent x =
          catalogue::usedExtent(ctx, state, index, kind, exercise.imageSize, exercise.titleEditRan);
      if (x.entries < 1) report(index, "extent spans no entry");
      if (simpleFs && x.entries != 1) report(index, "Simple FS row spans several entries");
      // An index at or past the last entry in use may still span one entry: with 5 in use, index 7
      // may span 1 (8 is not above 8) but index 4 may not span 2 (6 > 5).
      if (!simpleFs &&
          uint64_t{index} + x.entries > std::max<uint64_t>(inUse, uint64_t{index} + 1)) {
        report(index, "extent spans entries past the table");
      }
    }

    if (simpleFs) {
      const uint64_t end = catalogue::simpleFsRunEnd(ctx, state, index, exercise.titleEditRan);
      // Every run end is a unit's last sector, or 112 sectors before it.
      const uint64_t first = base + catalogue::kSimpleFsFirstUnitOffset;
      // Tested before subtracting, since end + 1 - first would wrap around as unsigned.
      if (end + 1 < first) {
        report(index, "run end " + std::to_string(end) + " before the first unit");
      } else {
        // Offset 0 means end is a unit's last sector; unit size minus 112 means it lies 112
        // sectors before that sector.
        const uint64_t offset = (end + 1 - first) % catalogue::kSimpleFsUnitSectors;
        if (offset != 0 && offset != catalogue::kSimpleFsUnitSectors - 112) {
          report(index, "run end " + std::to_string(end) + " is off a unit boundary");
        }
      }
    }

    const uint32_t imageSize = static_cast<uint32_t>(exercise.imageSize);
    const uint32_t units = catalogue::fitRun(state, index, imageSize, exercise.unitSize);
    if (units > catalogue::kMaxRunUnits) report(index, "run longer than a signed byte");
    // A run must stay inside both the entries in use and the copied entries.
    if (units != 0 && uint64_t{index} + units > std::min(inUse, catalogue::kCopiedEntries)) {
      report(index, "run past the table");
    }

    if (exercise.writeRuns) {
      target.clearWrites();
      // Claiming and then freeing leaves the table as it started; every write between them must be
      // exactly the table area.
      catalogue::claimRun(ctx, state, index, imageSize, exercise.unitSize);
      catalogue::freeRun(ctx, state, index);
      for (const test::WriteRecord& w : target.writes()) {
        if (w.lba != state.tableAreaLba || w.count != catalogue::kTableAreaSectors) {
          report(index, "wrote " + std::to_string(w.count) + " sectors at " +
                            std::to_string(w.lba) + ", not the table area");
        }
      }
    }
  }
  // The audit reads whatever the disk holds and never writes, however damaged it is.
  target.clearWrites();
  // The audit fills its own state, so nothing readLayout or the runs left in state is passed to
  // it.
  auto audited = std::make_unique<catalogue::LayoutState>();
  catalogue::auditDisk(ctx, *audited);
  for (const test::WriteRecord& w : target.writes()) {
    report(0,
           "the audit wrote " + std::to_string(w.count) + " sectors at " + std::to_string(w.lba));
  }
  return problems;
}

}  // namespace dv::test
