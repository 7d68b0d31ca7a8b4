#include "catalogue/layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/byte_order.h"

namespace dv::catalogue {

namespace {

constexpr uint64_t kLimit10 = uint64_t{1} << 32;  // first LBA a 10-byte command cannot reach

// True when `count` sectors from `lba` can all be reached with 10-byte commands: the table
// areas are always read and written that way, and a truncated LBA would land elsewhere.
bool reachable10(uint64_t lba, uint64_t count) {
  return lba + count <= kLimit10;
}

// Last sector of `sectors` sectors from `start`. An empty partition ends where it starts,
// never on the sector before it.
uint64_t lastOf(uint64_t start, uint64_t sectors) {
  return sectors == 0 ? start : start + sectors - 1;
}

int read10(LayoutContext& ctx, uint64_t lba, uint16_t count, uint8_t* buffer, bool report) {
  if (!reachable10(lba, count)) {
    std::memset(buffer, 0, size_t{count} * kSectorBytes);
    return -1;
  }
  return ctx.commands.readSectors10(ctx.device.address, kSectorBytes, static_cast<uint32_t>(lba),
                                    count, buffer, report);
}

int readWide(LayoutContext& ctx, uint64_t lba, uint32_t count, uint8_t* buffer, bool report) {
  return ctx.commands.readSectors(ctx.device.address, kSectorBytes, lba, count, buffer, report,
                                  ctx.device.useShortCommands);
}

bool isSpreadKind(ImageKind kind) {
  return kind == ImageKind::Dvd || kind == ImageKind::BluRay || kind == ImageKind::Iso;
}

bool hasRunEnd(ImageKind kind) {
  return kind == ImageKind::Cd || isSpreadKind(kind);
}

uint64_t simpleFsUnitLast(uint64_t base, uint32_t index) {
  return base + kSimpleFsFirstUnitOffset + uint64_t{index} * kSimpleFsUnitSectors - 1;
}

// One pass of the layout search at `base`.
bool probeLayoutAt(LayoutContext& ctx, LayoutState& state, uint64_t base) {
  state.tableArea.fill(0);
  state.simpleFsImageSizes.fill(0);
  state.simpleFsRowIndexes.clear();
  read10(ctx, base, kTableAreaSectors, state.tableArea.data(), false);
  state.simpleFsArea.fill(0);
  read10(ctx, base, kSimpleFsAreaSectors, state.simpleFsArea.data(), false);
  state.tableAreaLba = static_cast<uint32_t>(std::min<uint64_t>(base, kLimit10 - 1));
  state.header = decodeDiskHeader(state.simpleFsArea.data());
  state.diskKind = DiskKind::VeRevuve;
  switch (diskSignatureOf(state.header)) {
    case DiskSignature::CdCopier:
    case DiskSignature::DvdCopier:
      return state.header.partitionCount > 0;
    case DiskSignature::AutoPartition:
      state.diskKind = DiskKind::AutoPartition;
      return state.header.partitionCount > 0;
    case DiskSignature::Unknown:
      break;
  }
  return false;
}

// Entries an auto-partition run may cover: in use, and with a second copy in the area.
uint32_t runnableEntries(const LayoutState& state) {
  return std::min(state.entriesInUse(), kCopiedEntries);
}

size_t entryOffset(uint32_t index) {
  return kTableOffset + size_t{index} * kEntryBytes;
}

void setRunLength(LayoutState& state, uint32_t index, int8_t value) {
  const size_t at = entryOffset(index) + 15;
  state.tableArea[at] = static_cast<uint8_t>(value);
  // The second copy of entry i lies where entry i + 256 of the first copy is. In a table
  // that long the copy would overwrite a live entry's run mark, so only the first is kept.
  constexpr uint32_t kCopyShift = kTableCopyOffset / kEntryBytes;
  if (uint64_t{index} + kCopyShift >= state.entriesInUse()) {
    state.tableArea[kTableCopyOffset + at] = static_cast<uint8_t>(value);
  }
}

// The runs are only ever written into a table area we read from an auto-partition disk;
// anything else in memory is re-read first, and refused when it still is not one.
bool ensureAutoPartTable(LayoutContext& ctx, LayoutState& state) {
  auto isAutoPart = [&] {
    return textEqualsIgnoreCase(state.tableArea.data(), 20, kAutoPartSignature);
  };
  if (!isAutoPart()) {
    read10(ctx, state.tableAreaLba, kTableAreaSectors, state.tableArea.data(), false);
    state.header = decodeDiskHeader(state.tableArea.data());
  }
  if (!isAutoPart()) {
    ctx.messages.showMessage(ctx.texts.messageText(1), ctx.texts.messageText(2), kBoxError);
    return false;
  }
  return true;
}

bool writeTableArea(LayoutContext& ctx, LayoutState& state) {
  return ctx.commands.writeSectors10(ctx.device.address, kSectorBytes, state.tableAreaLba,
                                     kTableAreaSectors, state.tableArea.data()) == 0;
}

}  // namespace

bool isAutoSizeTable(const LayoutState& state) {
  return (state.diskKind == DiskKind::VeRevuve ||
          state.diskKind == DiskKind::VizAdozodCdPartitions) &&
         readPartitionEntry(state, 0).sizeSectors == kAutoSizeEntry0Sectors;
}

uint32_t LayoutState::entriesInUse() const {
  const uint32_t held = diskKind == DiskKind::SimpleFs ? kSimpleFsAreaEntries : kTableAreaEntries;
  return std::min<uint32_t>(header.partitionCount, held);
}

bool locateLayout(LayoutContext& ctx, LayoutState& state) {
  state.layoutBaseInUse = false;
  state.layoutBase = 0;
  const scsi::DeviceAddress address = ctx.device.address;

  uint32_t count10 = 0, size10 = 0;
  ctx.commands.readCapacity10(address, &count10, &size10);
  uint64_t capacity = count10;
  uint32_t sectorSize = size10;
  ctx.device.largeDisk = false;
  if (count10 == 0) {
    uint64_t count16 = 0;
    uint32_t size16 = 0;
    ctx.commands.readCapacity16(address, &count16, &size16);
    ctx.device.largeDisk = count16 != 0;
    capacity = count16;
    sectorSize = size16;
  }
  if (capacity == 0) return false;
  // The copier only ever formats 512-byte sectors; on any other disk every offset we
  // would compute is wrong, so we neither read nor write there.
  if (sectorSize != kSectorBytes) return false;

  if (probeLayoutAt(ctx, state, 0)) return true;

  // A PC partition in front: the layout starts 63 sectors after the first partition's end.
  std::array<uint8_t, kSectorBytes> bootRecord{};
  read10(ctx, 0, 1, bootRecord.data(), false);
  const uint64_t base = uint64_t{getLe32(bootRecord.data() + 458)} + 63;
  // A base the 10-byte table commands cannot address would be read and written truncated.
  if (!reachable10(base, kSimpleFsAreaSectors + 1)) return false;
  if (probeLayoutAt(ctx, state, base)) {
    state.layoutBaseInUse = true;
    state.layoutBase = base;
    return true;
  }
  return false;
}

DiskHeader readLayout(LayoutContext& ctx, LayoutState& state) {
  const uint64_t base = state.base();
  state.tableArea.fill(0);
  read10(ctx, base, kTableAreaSectors, state.tableArea.data(), true);
  state.simpleFsArea.fill(0);
  read10(ctx, base, kSimpleFsAreaSectors, state.simpleFsArea.data(), true);
  state.tableAreaLba = static_cast<uint32_t>(std::min<uint64_t>(base, kLimit10 - 1));
  DiskHeader header = decodeDiskHeader(state.simpleFsArea.data());
  state.diskKind = DiskKind::VeRevuve;

  if (diskSignatureOf(header) == DiskSignature::DvdCopier) {
    std::array<uint8_t, kSectorBytes> marker{};
    if (read10(ctx, base + 1, 1, marker.data(), true) == 0 && hasSimpleFsMarker(marker.data())) {
      state.diskKind = DiskKind::SimpleFs;
    }
  }

  if (state.diskKind != DiskKind::SimpleFs && header.partitionCount > kLargeTableEntries) {
    // The header and table of a large table live near the end of the first partition.
    const PartitionEntry first = decodePartitionEntry(state.tableArea.data() + kTableOffset);
    const uint64_t end = uint64_t{first.startLba} + first.sizeSectors;
    state.tableArea.fill(0);
    if (end >= kRelocatedTableBack && reachable10(end - kRelocatedTableBack, kTableAreaSectors)) {
      const uint64_t lba = end - kRelocatedTableBack;
      read10(ctx, lba, kTableAreaSectors, state.tableArea.data(), true);
      state.tableAreaLba = static_cast<uint32_t>(lba);
    }
    header = decodeDiskHeader(state.tableArea.data());
  }

  switch (diskSignatureOf(header)) {
    case DiskSignature::CdCopier:
      state.diskKind = DiskKind::VeRevuve;
      break;
    case DiskSignature::DvdCopier:
      if (state.diskKind != DiskKind::SimpleFs) {
        state.diskKind = header.partitionSize > kCdPartitionMaxSectors
                             ? DiskKind::VeRevuve
                             : DiskKind::VizAdozodCdPartitions;
      }
      break;
    case DiskSignature::AutoPartition:
      state.diskKind = DiskKind::AutoPartition;
      break;
    case DiskSignature::Unknown:
      state.diskKind = DiskKind::VeRevuve;
      break;
  }
  state.header = header;
  return header;
}

PartitionEntry readPartitionEntry(const LayoutState& state, uint32_t index) {
  const uint32_t held = std::min<uint32_t>(state.header.partitionCount, kTableAreaEntries);
  if (index >= held) return PartitionEntry{};
  return decodePartitionEntry(state.tableArea.data() + entryOffset(index));
}

SimpleFsEntry readSimpleFsEntry(const LayoutState& state, uint32_t index) {
  const uint32_t held = std::min<uint32_t>(state.header.partitionCount, kSimpleFsAreaEntries);
  if (index >= held) return SimpleFsEntry{};
  return decodeSimpleFsEntry(state.simpleFsArea.data() + entryOffset(index));
}

uint64_t partitionStart(const LayoutState& state, uint32_t index) {
  const uint64_t base = state.base();
  if (state.diskKind == DiskKind::SimpleFs) {
    // Unit i begins at base + 2097280 + (i - 1) * 2097152, written so index 0 cannot wrap.
    return base + (kSimpleFsFirstUnitOffset - kSimpleFsUnitSectors) +
           uint64_t{index} * kSimpleFsUnitSectors;
  }
  return base + readPartitionEntry(state, index).startLba;
}

ImageKind readImageKind(LayoutContext& ctx, LayoutState& state, uint64_t firstSector) {
  if (readWide(ctx, firstSector, kImageHeaderSectors, state.headerBuffer.data(), true) != 0) {
    return ImageKind::None;
  }
  return imageKindOf(state.headerBuffer.data());
}

bool readImageHeader(LayoutContext& ctx, LayoutState& state, ImageKind kind, uint64_t firstSector,
                     std::span<uint8_t> destination) {
  return readImageHeaderChecked(ctx, state, kind, firstSector, destination) == HeaderRead::Found;
}

HeaderRead readImageHeaderChecked(LayoutContext& ctx, LayoutState& state, ImageKind kind,
                                  uint64_t firstSector, std::span<uint8_t> destination) {
  const size_t n = imageHeaderBytes(kind);
  if (n == 0 || destination.size() < n) return HeaderRead::Missing;
  std::fill_n(destination.begin(), n, uint8_t{0});
  if (readWide(ctx, firstSector, kImageHeaderSectors, state.headerBuffer.data(), true) != 0) {
    return HeaderRead::Failed;
  }
  if (!hasImageSignature(state.headerBuffer.data())) return HeaderRead::Missing;
  std::copy_n(state.headerBuffer.begin(), n, destination.begin());
  return HeaderRead::Found;
}

bool readTitleBlock(LayoutContext& ctx, LayoutState& /*state*/, uint64_t lastSector,
                    std::span<uint8_t, kTitleBlockBytes> destination) {
  std::fill(destination.begin(), destination.end(), uint8_t{0});
  std::array<uint8_t, kTitleBlockBytes> sector{};
  if (readWide(ctx, lastSector, 1, sector.data(), true) != 0) return false;
  if (!isValidTitleBlock(sector.data())) return false;
  std::copy(sector.begin(), sector.end(), destination.begin());
  return true;
}

Extent usedExtent(LayoutContext& ctx, LayoutState& state, uint32_t index, ImageKind kind,
                  int32_t imageSize, bool titleEditRan) {
  Extent extent;
  const uint64_t base = state.base();
  const uint64_t start = partitionStart(state, index);

  if (state.diskKind == DiskKind::SimpleFs) {
    // Continuation units never get a row, so a row is always one entry.
    if (hasRunEnd(kind)) {
      extent.lastSector = simpleFsRunEnd(ctx, state, index, titleEditRan);
      if (index < kSimpleFsSizeEntries) {
        const uint64_t sectors = uint64_t{static_cast<uint32_t>(std::max(imageSize, 0))} * 4;
        state.simpleFsImageSizes[index] = static_cast<uint32_t>(
            std::min<uint64_t>(sectors, std::numeric_limits<uint32_t>::max()));
      }
    } else {
      extent.lastSector = lastOf(start, readSimpleFsEntry(state, index).sizeSectors);
    }
    return extent;
  }

  const PartitionEntry entry = readPartitionEntry(state, index);
  const uint32_t inUse = state.entriesInUse();

  if (state.diskKind == DiskKind::AutoPartition) {
    // A run never reaches past the table: a damaged length would otherwise send the title
    // block (and a delete's writes) beyond the last unit.
    const uint32_t room = inUse > index ? inUse - index : 1;
    const uint32_t span =
        entry.runLength > 0 ? std::min<uint32_t>(static_cast<uint32_t>(entry.runLength), room) : 1;
    extent.lastSector = lastOf(start, uint64_t{span} * entry.sizeSectors);
    extent.entries = span;
    return extent;
  }

  extent.lastSector = lastOf(start, entry.sizeSectors);
  if (!isSpreadKind(kind)) return extent;  // CD images and LSI partitions: one entry

  if (isAutoSizeTable(state)) {
    // The image runs on through as many following partitions as it needs. Entries past the
    // table, or of size 0, end the spread.
    uint64_t covered = entry.sizeSectors / 4;
    uint32_t k = 1;
    while (static_cast<int64_t>(covered) < imageSize) {
      const uint64_t next = uint64_t{index} + k;
      if (next >= inUse) break;
      const PartitionEntry following = readPartitionEntry(state, static_cast<uint32_t>(next));
      if (following.sizeSectors == 0) break;
      extent.lastSector = lastOf(base + following.startLba, following.sizeSectors);
      covered += following.sizeSectors / 4;
      ++k;
    }
    extent.entries = k;
    return extent;
  }

  if (imageSize > kDoubleLayerSectors && entry.sizeSectors < kDoubleLayerPartitionSectors) {
    const uint64_t next = uint64_t{index} + 1;
    if (next < inUse) {
      const PartitionEntry following = readPartitionEntry(state, static_cast<uint32_t>(next));
      if (following.sizeSectors != 0) {
        extent.lastSector = lastOf(base + following.startLba, following.sizeSectors);
        extent.entries = 2;
        extent.doubleLayer = true;
      }
    }
  }
  return extent;
}

namespace {

// The walk of simpleFsRunEnd: the ends of the units that close the run beginning at entry
// `index`, in the order found (one on a sound table; none for a lone unit).
std::vector<uint64_t> runUnitEnds(LayoutContext& ctx, LayoutState& state, uint32_t index) {
  const uint64_t base = state.base();
  std::vector<uint64_t> ends;
  // The table again, this time from layoutBase + 1: entry j at byte 16 * j.
  read10(ctx, base + 1, kSimpleFsAreaSectors, state.runScanArea.data(), false);
  const uint32_t count = std::min<uint32_t>(
      decodeDiskHeader(state.simpleFsArea.data()).partitionCount, kSimpleFsAreaEntries);
  if (index == 0 || index >= count) return ends;
  auto entryAt = [&](uint32_t j) {
    return decodeSimpleFsEntry(state.runScanArea.data() + size_t{j} * kEntryBytes);
  };
  const uint32_t wanted = entryAt(index).runUnits;
  if (wanted == 0) return ends;

  uint32_t found = 0;
  // Each entry is visited once: from the run's first entry to the end of the table, then
  // from entry 1 (runs may wrap). A damaged table cannot make this walk loop.
  for (uint32_t step = 0; step + 1 < count && found < wanted; ++step) {
    const uint32_t j = index + step < count ? index + step : index + step - count + 1;
    const SimpleFsEntry e = entryAt(j);
    if (e.ownerIndex != index) continue;
    ++found;
    if (e.unitPosition == e.runUnits) ends.push_back(simpleFsUnitLast(base, j));
  }
  return ends;
}

// The stretch read at a run's end: the older copiers' header probe up to the title block.
scsi::SectorExtent runEndStretch(uint64_t last) {
  return {last - kOlderRunEndBack, static_cast<uint32_t>(kOlderRunEndBack + 1)};
}

}  // namespace

uint64_t simpleFsRunEnd(LayoutContext& ctx, LayoutState& state, uint32_t index, bool titleEditRan) {
  uint64_t last = simpleFsUnitLast(state.base(), index);  // the unit's own end when no run is found
  for (const uint64_t end : runUnitEnds(ctx, state, index)) {
    last = end;
    // Runs written by older copiers end 112 sectors before the unit's end: a header there,
    // and none at the unit's end, says so. Once titles have been edited this session the
    // copier's own end is kept.
    if (titleEditRan) continue;
    // The probe and the title block at the run's end in one read where a cache keeps it.
    const scsi::SectorExtent stretch = runEndStretch(last);
    ctx.commands.prefetch(ctx.device.address, kSectorBytes, stretch.lba, stretch.count,
                          ctx.device.useShortCommands);
    std::array<uint8_t, kImageHeaderBytes> probe{};
    if (readWide(ctx, last - kOlderRunEndBack, kImageHeaderSectors, probe.data(), true) == 0 &&
        hasImageSignature(probe.data())) {
      readWide(ctx, last, kImageHeaderSectors, probe.data(), false);
      if (!hasImageSignature(probe.data())) last -= kOlderRunEndBack;
    }
  }
  return last;
}

std::vector<scsi::SectorExtent> titleBlockReads(LayoutContext& ctx, LayoutState& state,
                                                uint32_t index, ImageKind kind, int32_t imageSize,
                                                bool titleEditRan) {
  if (kind != ImageKind::Cd && !isSpreadKind(kind)) return {};
  if (state.diskKind != DiskKind::SimpleFs) {
    // usedExtent reads nothing here: the extent comes from the table in memory.
    return {{usedExtent(ctx, state, index, kind, imageSize, titleEditRan).lastSector, 1}};
  }
  const std::vector<uint64_t> ends = runUnitEnds(ctx, state, index);
  if (ends.empty()) return {{simpleFsUnitLast(state.base(), index), 1}};
  if (titleEditRan) return {{ends.back(), 1}};
  // Whichever end the probe picks, the title block lies in the stretch at the run's end.
  std::vector<scsi::SectorExtent> reads;
  for (const uint64_t end : ends) reads.push_back(runEndStretch(end));
  return reads;
}

uint32_t unitsNeeded(uint32_t imageSize, uint32_t unitSize) {
  if (unitSize == 0) return 0;
  // In 64 bits: image sizes near 2^30 disc sectors must not wrap into a too-small run.
  const uint64_t units = (uint64_t{imageSize} * 4 + kImageOverheadSectors) / unitSize + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(units, std::numeric_limits<uint32_t>::max()));
}

uint32_t fitRun(const LayoutState& state, uint32_t index, uint32_t imageSize, uint32_t unitSize) {
  const uint32_t n = unitsNeeded(imageSize, unitSize);
  if (n == 0 || n > kMaxRunUnits) return 0;
  if (uint64_t{index} + n > runnableEntries(state)) return 0;
  auto isFree = [&](uint32_t j) { return readPartitionEntry(state, j).runLength == 0; };
  auto allFree = [&](uint32_t from, uint32_t to) {  // [from, to)
    for (uint32_t j = from; j < to; ++j) {
      if (!isFree(j)) return false;
    }
    return true;
  };
  const int8_t r = readPartitionEntry(state, index).runLength;
  if (r < 0) return 0;  // a damaged mark: not ours to reuse
  if (r > 0) {
    const uint32_t old = static_cast<uint32_t>(r);
    if (n <= old) return n;  // the old run is reused
    return allFree(index + old, index + n) ? n : 0;
  }
  return allFree(index + 1, index + n) ? n : 0;
}

bool claimRun(LayoutContext& ctx, LayoutState& state, uint32_t index, uint32_t imageSize,
              uint32_t unitSize) {
  if (!ensureAutoPartTable(ctx, state)) return false;
  const uint32_t n = unitsNeeded(imageSize, unitSize);
  if (n == 0 || n > kMaxRunUnits || uint64_t{index} + n > runnableEntries(state)) return false;
  for (uint32_t k = 0; k < n; ++k) setRunLength(state, index + k, static_cast<int8_t>(n - k));
  return writeTableArea(ctx, state);
}

bool freeRun(LayoutContext& ctx, LayoutState& state, uint32_t index) {
  if (!ensureAutoPartTable(ctx, state)) return false;
  const uint32_t limit = runnableEntries(state);
  if (index >= limit) return true;
  const int8_t r = readPartitionEntry(state, index).runLength;
  if (r == 0) return true;
  // A negative length is damage: clear just this unit's mark so it can be used again.
  const uint32_t n = std::min<uint32_t>(r > 0 ? static_cast<uint32_t>(r) : 1, limit - index);
  for (uint32_t k = 0; k < n; ++k) setRunLength(state, index + k, 0);
  return writeTableArea(ctx, state);
}

}  // namespace dv::catalogue
