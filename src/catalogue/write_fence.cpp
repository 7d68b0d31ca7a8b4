/*
 * Builds write fences, the sector spans an action may write, and builds each one only after the
 * partition table in memory checks out for the selected row. rowWriteFence either runs the
 * fixed-table check or collects a Simple FS run's units, and spreadWriteFence grows a fixed-table
 * fence past the row. The add functions extend a fence with single places. An empty fence that is
 * not sound is the refusal: each builder returns {} at the first failed check, and allows answers
 * false for such a fence.
 */
#include "catalogue/write_fence.h"

#include <algorithm>
#include <limits>

namespace dv::catalogue {

namespace {

WriteFence fixedTableFence(LayoutContext& ctx, LayoutState& state, const SelectedRow& row,
                           uint32_t entries) {
  const uint32_t inUse = state.entriesInUse();
  const uint32_t first = row.entryIndex;
  // The subtraction cannot wrap because first < inUse is tested before it, and a row of zero
  // entries is refused.
  if (entries == 0 || first >= inUse || entries > inUse - first) return {};

  // The row's entries, one directly after the other.
  SectorSpan extent = entrySpan(state, readPartitionEntry(state, first));
  for (uint32_t k = 0; k < entries; ++k) {
    const PartitionEntry entry = readPartitionEntry(state, first + k);
    const SectorSpan span = entrySpan(state, entry);
    if (span.count == 0) return {};
    if (k > 0) {
      if (span.first != extent.end()) return {};
      extent.count += span.count;
    }
  }
  if (row.firstSector != extent.first || row.sectorCount > extent.count) return {};

  // A run claims its entries with the marks n, n-1, ... 1; anything else means the first
  // mark or one of the others was damaged and the run may cover another image.
  if (state.diskKind == DiskKind::AutoPartition) {
    // Example: a run of three entries starting at entry 4 carries the marks 3, 2 and 1 at entries
    // 4, 5 and 6. A negative mark is refused outright.
    const int8_t mark = readPartitionEntry(state, first).runLength;
    if (mark < 0) return {};
    // Nor may the row lie inside a run that starts in front of it.
    for (uint32_t j = 0; j < first; ++j) {
      const int8_t before = readPartitionEntry(state, j).runLength;
      // Example: with first = 4, a mark of 3 at entry 2 claims entries 2, 3 and 4, and 3 > 4 - 2,
      // so the row lies inside that run and is refused. A mark of 2 there ends at entry 3 and
      // passes.
      if (before > 0 && static_cast<uint32_t>(before) > first - j) return {};
    }
    // A single-entry row with mark 0 skips the run check. Otherwise the first mark must equal the
    // entry count, and the marks after it must count down to 1.
    if (mark > 0 || entries > 1) {
      if (static_cast<uint32_t>(mark) != entries) return {};
      for (uint32_t k = 1; k < entries; ++k) {
        if (readPartitionEntry(state, first + k).runLength != static_cast<int8_t>(entries - k)) {
          return {};
        }
      }
    }
  }

  const uint64_t disk = diskSectors(ctx);
  if (!withinDisk(extent, disk) || !clearOfReserved(state, extent)) return {};
  // In auto-size mode entry 0 only marks the mode (10 GiB from sector 0): it is no extent.
  for (uint32_t j = isAutoSizeTable(state) ? 1 : 0; j < inUse; ++j) {
    if (j >= first && j - first < entries) continue;
    const SectorSpan other = entrySpan(state, readPartitionEntry(state, j));
    if (other.count != 0 && overlaps(extent, other)) return {};
  }
  WriteFence fence;
  fence.add(extent);
  return fence;
}

bool unitUsable(const LayoutState& state, uint32_t unit, uint64_t disk) {
  if (unit == 0 || unit >= state.entriesInUse()) return false;
  const SectorSpan span = unitSpan(state, unit);
  return withinDisk(span, disk) && clearOfReserved(state, span);
}

}  // namespace

// Example: the spans [100, 110) and [110, 120) allow (105, 10). Sector 105 lies in the first span,
// the walk jumps to 110, finds the second span and stops at 115. The overflow test keeps lba +
// count from wrapping.
bool WriteFence::allows(uint64_t lba, uint64_t count) const {
  if (!sound_ || count == 0 || lba > std::numeric_limits<uint64_t>::max() - count) return false;
  // Spans of one fence never overlap and runs may be split, so check sector runs in order.
  uint64_t at = lba;
  const uint64_t end = lba + count;
  while (at < end) {
    auto holder = std::find_if(spans_.begin(), spans_.end(),
                               [&](const SectorSpan& s) { return at >= s.first && at < s.end(); });
    if (holder == spans_.end()) return false;
    at = std::min(end, holder->end());
  }
  return true;
}

void WriteFence::add(SectorSpan span) {
  spans_.push_back(span);
  sound_ = true;
}

WriteFence rowWriteFence(LayoutContext& ctx, LayoutState& state, const SelectedRow& row) {
  if (state.diskKind != DiskKind::SimpleFs) return fixedTableFence(ctx, state, row, row.entries);

  const uint32_t index = row.entryIndex;
  const uint32_t inUse = state.entriesInUse();
  if (index == 0 || index >= inUse || row.firstSector != partitionStart(state, index)) return {};
  const SimpleFsEntry head = readSimpleFsEntry(state, index);
  std::vector<uint32_t> units{index};
  if (head.runUnits != 0) {
    if (head.ownerIndex != index || head.unitPosition != 1) return {};  // another run's unit
    // The run's other units: entries owned by the row, each visited once (runs may wrap).
    for (uint32_t step = 1; step + 1 < inUse && units.size() < head.runUnits; ++step) {
      const uint32_t j = index + step < inUse ? index + step : index + step - inUse + 1;
      const SimpleFsEntry e = readSimpleFsEntry(state, j);
      if (e.runUnits != 0 && e.ownerIndex == index) units.push_back(j);
    }
  }
  return simpleFsUnitsFence(ctx, state, index, units);
}

WriteFence spreadWriteFence(LayoutContext& ctx, LayoutState& state, const SelectedRow& row,
                            uint32_t entries) {
  if (state.diskKind == DiskKind::SimpleFs) return {};
  const uint32_t rowEntries = row.entries;
  const WriteFence own = fixedTableFence(ctx, state, row, rowEntries);
  // A fence that failed, or a load that needs no more entries than the row already has, is
  // returned unchanged.
  if (!own.sound() || entries <= rowEntries) return own;
  const uint32_t inUse = state.entriesInUse();
  const uint32_t first = row.entryIndex;
  if (entries > inUse - first) return {};
  SectorSpan extent = own.spans().front();
  for (uint32_t k = rowEntries; k < entries; ++k) {
    const PartitionEntry entry = readPartitionEntry(state, first + k);
    const SectorSpan span = entrySpan(state, entry);
    if (span.count == 0 || span.first != extent.end()) return {};
    // An entry behind the row that carries a run mark belongs to a run of its own.
    if (state.diskKind == DiskKind::AutoPartition && entry.runLength != 0) return {};
    extent.count += span.count;
  }
  const uint64_t disk = diskSectors(ctx);
  if (!withinDisk(extent, disk) || !clearOfReserved(state, extent)) return {};
  for (uint32_t j = 0; j < inUse; ++j) {
    if (j >= first && j - first < entries) continue;
    const SectorSpan other = entrySpan(state, readPartitionEntry(state, j));
    if (other.count != 0 && overlaps(extent, other)) return {};
  }
  WriteFence fence;
  fence.add(extent);
  return fence;
}

WriteFence simpleFsUnitsFence(LayoutContext& ctx, LayoutState& state, uint32_t owner,
                              const std::vector<uint32_t>& units) {
  if (units.empty()) return {};
  const uint64_t disk = diskSectors(ctx);
  WriteFence fence;
  for (uint32_t unit : units) {
    if (!unitUsable(state, unit, disk)) return {};
    // A unit listed twice is refused, so each unit's span enters the fence once.
    if (std::count(units.begin(), units.end(), unit) != 1) return {};
    const SimpleFsEntry e = readSimpleFsEntry(state, unit);
    if (e.runUnits != 0 && e.ownerIndex != owner) return {};
    fence.add(unitSpan(state, unit));
  }
  return fence;
}

bool addLsiHeaderSectors(LayoutContext& ctx, LayoutState& state, WriteFence& fence,
                         uint32_t member) {
  if (state.diskKind != DiskKind::SimpleFs || !unitUsable(state, member, diskSectors(ctx))) {
    return false;
  }
  const SimpleFsEntry e = readSimpleFsEntry(state, member);
  if (e.runUnits != 0 && (e.ownerIndex != member || e.unitPosition != 1)) return false;
  fence.add({partitionStart(state, member), kImageHeaderSectors});
  return true;
}

uint64_t simpleFsEntrySector(const LayoutState& state, uint32_t index) {
  // With k = kSectorBytes / kEntryBytes entries per sector, entry i lies i / k sectors past the
  // sector that follows the layout base.
  return state.base() + 1 + index / (kSectorBytes / kEntryBytes);
}

bool addSimpleFsEntrySector(const LayoutState& state, WriteFence& fence, uint32_t index) {
  if (state.diskKind != DiskKind::SimpleFs || index == 0 || index >= state.entriesInUse()) {
    return false;
  }
  fence.add({simpleFsEntrySector(state, index), 1});
  return true;
}

}  // namespace dv::catalogue
