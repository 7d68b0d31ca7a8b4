/*
 * Gives the sector stretches the layout itself occupies, tests a stretch against them, and turns
 * table entries and Simple FS units into absolute sectors.
 */
#include "catalogue/sector_spans.h"

namespace dv::catalogue {

SectorSpan layoutFront(const LayoutState& state) {
  // The front always starts at sector 0 and runs to base + area; e.g. base 0 gives 129 sectors on
  // Simple FS, 16 otherwise.
  const uint64_t tableSectors =
      state.diskKind == DiskKind::SimpleFs ? kSimpleFsAreaSectors + 1 : kTableAreaSectors;
  return SectorSpan{0, state.base() + tableSectors};
}

std::vector<SectorSpan> reservedSpans(const LayoutState& state) {
  return {layoutFront(state), SectorSpan{state.tableAreaLba, kTableAreaSectors}};
}

bool clearOfReserved(const LayoutState& state, SectorSpan span) {
  for (const SectorSpan& reserved : reservedSpans(state)) {
    if (overlaps(span, reserved)) return false;
  }
  return true;
}

SectorSpan entrySpan(const LayoutState& state, const PartitionEntry& entry) {
  // startLba is relative to the layout base, so the base is added.
  return {state.base() + entry.startLba, entry.sizeSectors};
}

SectorSpan unitSpan(const LayoutState& state, uint32_t unit) {
  // Every unit is a fixed 1 GiB, whatever its entry's sizeSectors says.
  return {partitionStart(state, unit), kSimpleFsUnitSectors};
}

uint64_t diskSectors(LayoutContext& ctx) {
  return ctx.commands.readCapacity(ctx.device.address).sectorCount;
}

}  // namespace dv::catalogue
