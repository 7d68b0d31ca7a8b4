#include "catalogue/partition_list.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/code_page.h"
#include "base/number_text.h"
#include "catalogue/control_names.h"
#include "catalogue/copier_format.h"
#include "catalogue/title_texts.h"
#include "lsi/lsi_table.h"

namespace dv::catalogue {

namespace {

constexpr uint64_t kSimpleFsUnitsOrigin = 128;  // unit i = (first - base - 128) / 1 GiB

const char* const kPagingControls[] = {ui::BACK_PAGE, ui::PAGE_DOWN,  ui::Search_Btn,
                                       ui::goto_page, ui::Label_page, ui::Pages_number};

void showDvmButtons(ManagerView& view, bool visible) {
  view.setVisible(ui::BTN_Load_DVM, visible);
  view.setVisible(ui::BTN_Export_DVM, visible);
}

void showLsiButtons(ManagerView& view, bool visible) {
  view.setVisible(ui::BTN_Load_LSI, visible);
  view.setVisible(ui::BTN_Export_LSI, visible);
}

std::string sizeText(double megabytes) {
  return oneDecimal(megabytes) + " MB";
}

bool isSimpleFs(const LayoutState& state) {
  return state.diskKind == DiskKind::SimpleFs;
}

bool isAutoPartition(const LayoutState& state) {
  return state.diskKind == DiskKind::AutoPartition;
}

const char* typeCodeOf(ImageKind kind) {
  switch (kind) {
    case ImageKind::Cd:
      return "11";
    case ImageKind::Iso:
      return "12";
    case ImageKind::Dvd:
      return "13";
    case ImageKind::Lsi:
      return "14";
    case ImageKind::BluRay:
    case ImageKind::None:
      break;
  }
  return "00";
}

// Entries the builds have not reached keep an empty code, told apart from "00" (built, and
// holding no image of a kind with a code).
void setRowTypeCode(ManagerState& manager, uint32_t index, const char* code) {
  if (manager.rowTypeCodes.size() <= index) manager.rowTypeCodes.resize(size_t{index} + 1);
  manager.rowTypeCodes[index] = code;
}

// Simple FS page check: does the page that ended at entry `stop` hold a row at all?
bool pageHoldsRow(ManagerContext& ctx, uint32_t stop) {
  std::array<uint8_t, kSimpleFsAreaBytes>& area = ctx.state.runScanArea;
  const uint64_t lba = ctx.state.base() + 1;
  area.fill(0);
  if (lba + kSimpleFsAreaSectors <= (uint64_t{1} << 32)) {
    ctx.layout.commands.readSectors10(ctx.layout.device.address, kSectorBytes,
                                      static_cast<uint32_t>(lba), kSimpleFsAreaSectors, area.data(),
                                      false);
  }
  const uint32_t from = stop == kPageEntries + 1 ? 1 : (stop > 99 ? stop - 99 : 1);
  const uint32_t to = stop == kPageEntries + 1 ? kPageEntries : (stop > 0 ? stop - 1 : 0);
  const uint32_t held = kSimpleFsAreaBytes / kEntryBytes;  // entry j at byte 16 * j
  for (uint32_t j = from; j <= to; ++j) {
    if (j >= held) return true;  // past the area: nothing says the unit is taken
    const SimpleFsEntry e = decodeSimpleFsEntry(area.data() + size_t{j} * kEntryBytes);
    if (e.unitPosition == 1 || e.runUnits == 0) return true;
  }
  return false;
}

// Button states by image kind: 1 on, 0 off, -1 leave as it is.
struct ButtonRow {
  const char* name;
  std::array<int, 6> state;  // CD, DVD, ISO, LSI, BD, no image
};

constexpr ButtonRow kButtonTable[] = {
    {ui::BTN_Export_CPM, {1, 0, 0, 0, 0, 0}}, {ui::BTN_Export_ISO, {0, 0, 1, 0, 0, 0}},
    {ui::BTN_Export_DVM, {0, 1, 0, 0, 0, 0}}, {ui::BTN_Export_LSI, {0, 0, 0, 1, 0, 0}},
    {ui::BTN_Delete, {1, 1, 1, 1, 1, 0}},     {ui::BTN_ImageInfo, {1, 1, 1, 1, -1, 0}},
    {ui::BTN_EditTitle, {1, 1, 1, 0, -1, 0}}, {ui::BTN_Load_CPM, {1, 0, 0, 0, 0, 1}},
    {ui::BTN_Load_ISO, {0, 0, 1, 0, 0, 1}},   {ui::BTN_Load_DVM, {0, 1, 0, 0, 0, 1}},
    {ui::BTN_Load_LSI, {0, 0, 0, 1, 0, 1}},
};

size_t buttonColumn(ImageKind kind) {
  switch (kind) {
    case ImageKind::Cd:
      return 0;
    case ImageKind::Dvd:
      return 1;
    case ImageKind::Iso:
      return 2;
    case ImageKind::Lsi:
      return 3;
    case ImageKind::BluRay:
      return 4;
    case ImageKind::None:
      break;
  }
  return 5;
}

// The entries the row starting at entry `index` spans when the table alone tells (as
// buildRow and usedExtent work them out); 0 when only the row's image header can.
uint32_t spanFromTable(const LayoutState& state, uint32_t index) {
  if (isSimpleFs(state)) return 1;  // continuation units make rows of none: the next entry
  const uint32_t inUse = state.entriesInUse();
  if (isAutoPartition(state)) {
    const int8_t run = readPartitionEntry(state, index).runLength;
    const uint32_t room = inUse > index ? inUse - index : 1;
    return run > 0 ? std::min<uint32_t>(static_cast<uint32_t>(run), room) : 1;
  }
  // A spread image reaches the next entry only where there is one to reach; a double layer
  // one only from a partition too small for it.
  const uint64_t next = uint64_t{index} + 1;
  if (next >= inUse || readPartitionEntry(state, static_cast<uint32_t>(next)).sizeSectors == 0) {
    return 1;
  }
  if (isAutoSizeTable(state)) return 0;
  return readPartitionEntry(state, index).sizeSectors < kDoubleLayerPartitionSectors ? 0 : 1;
}

// Reads ahead, in one batch each, the image headers and then the title blocks of the rows
// a list build will make from entry `first` on (up to entry `last`): the rows the table
// alone places, up to and with the first whose extent its header decides. Nothing is read
// that the rows would not read themselves; a read that fails here is left to the row, which
// reads it again and says so. The entry the next batch starts from.
uint32_t readRowsAhead(ManagerContext& ctx, uint32_t first, uint32_t last) {
  LayoutContext& layout = ctx.layout;
  LayoutState& state = ctx.state;
  if (!layout.commands.cachesReads()) return last + 1;
  const scsi::DeviceAddress address = layout.device.address;
  const bool shortCommand = layout.device.useShortCommands;

  std::vector<uint32_t> rows;
  uint32_t t = first;
  while (t <= last) {
    if (isSimpleFs(state)) {
      const SimpleFsEntry e = readSimpleFsEntry(state, t);
      if (e.runUnits == 0 || e.ownerIndex == t) rows.push_back(t);
      ++t;
      continue;
    }
    rows.push_back(t);
    const uint32_t span = spanFromTable(state, t);
    t += std::max<uint32_t>(span, 1);
    if (span == 0) break;
  }

  std::vector<scsi::SectorExtent> headers;
  for (const uint32_t row : rows)
    headers.push_back({partitionStart(state, row), kImageHeaderSectors});
  layout.commands.prefetch(address, kSectorBytes, headers, shortCommand);

  std::vector<scsi::SectorExtent> titles;
  for (const uint32_t row : rows) {
    const uint64_t first = partitionStart(state, row);
    std::array<uint8_t, kImageHeaderBytes> held{};
    if (!layout.commands.readHeld(address, kSectorBytes, first, kImageHeaderSectors, held.data())) {
      continue;
    }
    // Held now, so this sends nothing: the header bytes exactly as the row will read them.
    const ImageKind kind = imageKindOf(held.data());
    std::array<uint8_t, kImageHeaderBytes> header{};
    readImageHeader(layout, state, kind, first, header);
    for (const scsi::SectorExtent& read : titleBlockReads(
             layout, state, row, kind, imageSizeOf(kind, header.data()), ctx.titles.titleEditRan)) {
      titles.push_back(read);
    }
  }
  layout.commands.prefetch(address, kSectorBytes, titles, shortCommand);
  return t;
}

}  // namespace

void showPagingControls(ManagerView& view, bool visible) {
  for (const char* name : kPagingControls) view.setVisible(name, visible);
}

std::string rowCaption(uint32_t index, bool autoPartition) {
  std::string letters;
  if (autoPartition) {
    letters += static_cast<char>('A' + index / 10);
    letters += static_cast<char>('0' + index % 10);
  } else {
    for (uint32_t n = index; n > 0; n = (n - 1) / 26) {
      letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
  }
  return std::to_string(index) + "-" + letters;
}

std::string rowTypeCode(const ManagerState& manager, uint32_t index) {
  if (!rowTypeBuilt(manager, index)) return "00";
  return manager.rowTypeCodes[index];
}

bool rowTypeBuilt(const ManagerState& manager, uint32_t index) {
  return index < manager.rowTypeCodes.size() && !manager.rowTypeCodes[index].empty();
}

ListRow buildRow(ManagerContext& ctx, uint32_t index) {
  LayoutState& state = ctx.state;
  ListRow row;
  uint64_t first = 0;
  uint32_t size = 0;
  int8_t runLength = 0;
  if (isSimpleFs(state)) {
    const SimpleFsEntry e = readSimpleFsEntry(state, index);
    if (e.runUnits != 0 && e.ownerIndex != index) return row;  // a continuation unit
    size = e.sizeSectors;
  } else {
    const PartitionEntry e = readPartitionEntry(state, index);
    size = e.sizeSectors;
    runLength = e.runLength;
  }
  first = partitionStart(state, index);
  row.caption = rowCaption(index, isAutoPartition(state));

  const ImageKind kind = readImageKind(ctx.layout, state, first);
  std::array<uint8_t, kImageHeaderBytes> header{};
  std::string used, sizeShown;
  TitleTexts titles;
  uint64_t extentSectors = size;
  uint32_t data = 1;

  switch (kind) {
    case ImageKind::Cd:
    case ImageKind::Iso:
    case ImageKind::Dvd:
    case ImageKind::BluRay: {
      readImageHeader(ctx.layout, state, kind, first, header);
      const int32_t imageSize = imageSizeOf(kind, header.data());
      const Extent extent =
          usedExtent(ctx.layout, state, index, kind, imageSize, ctx.titles.titleEditRan);
      std::array<uint8_t, kTitleBlockBytes> block{};
      readTitleBlock(ctx.layout, state, extent.lastSector, block);
      titles = titleTextsOfBlock(block.data(), app::codePageFor(ctx.layout.texts.language()));
      // A Simple FS run that wraps round ends before it starts: its sectors are not one
      // stretch, and a count that wrapped round would point far past the disk.
      extentSectors = extent.lastSector >= first ? extent.lastSector - first + 1 : 0;
      data = extent.entries;
      if (imageSize > 0) sizeShown = sizeText(imageSize / 512.0);
      switch (kind) {
        case ImageKind::Cd:
          used = " (CD)";
          break;
        case ImageKind::Iso:
          used = " (ISO)";
          break;
        case ImageKind::Dvd:
          used = imageSize > kDoubleLayerSectors && !ctx.manager.autoSizeMode &&
                         !isAutoPartition(state)
                     ? " (DVD DL)"
                     : " (DVD)";
          break;
        default:
          used = imageSize > kBluRayDlSectors ? " (BD DL) " : " (BD) ";
          break;
      }
      break;
    }
    case ImageKind::Lsi: {
      readImageHeader(ctx.layout, state, kind, first, header);
      const uint64_t usedSectors = lsi::lsiUsedSectors(
          ctx.layout, first, lsi::lsiEntryCount(lsi::readLsiHeader(ctx.layout, first)));
      // Kilobytes in whole numbers first, as the copier's own listing rounds them.
      if (usedSectors > 0)
        sizeShown = sizeText(static_cast<double>(usedSectors * 512 / 1024) / 1024.0);
      const Extent extent = usedExtent(ctx.layout, state, index, kind, 0, ctx.titles.titleEditRan);
      extentSectors = extent.lastSector >= first ? extent.lastSector - first + 1 : 0;
      data = extent.entries;
      used = " (LSI) ";
      break;
    }
    case ImageKind::None:
      if (isAutoPartition(state) && runLength > 0) {
        // A run never reaches past the table in use, as usedExtent keeps it.
        const uint32_t inUse = state.entriesInUse();
        const uint32_t room = inUse > index ? inUse - index : 1;
        data = std::min<uint32_t>(static_cast<uint32_t>(runLength), room);
        extentSectors = uint64_t{data} * size;
      }
      break;
  }

  if (kind != ImageKind::None)
    row.subItems[kSubUsedStatus] = ctx.layout.texts.messageText(114) + used;
  row.subItems[kSubSize] = sizeShown;
  if (kind != ImageKind::None && kind != ImageKind::Lsi) {
    for (size_t f = 0; f < kTitleFieldCount; ++f) row.subItems[kSubTitle1 + f] = titles.text[f];
  }
  row.subItems[kSubEntryIndex] = std::to_string(index);
  row.subItems[kSubFirstSector] = std::to_string(first);
  row.subItems[kSubSectorCount] = std::to_string(extentSectors);
  row.data = std::max<uint32_t>(data, 1);
  setRowTypeCode(ctx.manager, index, typeCodeOf(kind));
  return row;
}

namespace {

// The list build; without `withRows` it stops once the layout is read and the labels and
// the manager's flags say what disk this is.
bool buildList(ManagerContext& ctx, int rowToSelect, bool withRows) {
  struct BuildMark {
    int& depth;
    explicit BuildMark(int& d) : depth(d) { ++depth; }
    ~BuildMark() { --depth; }
    BuildMark(const BuildMark&) = delete;
    BuildMark& operator=(const BuildMark&) = delete;
  } mark(ctx.manager.listBuilding);
  ManagerView& view = ctx.view;
  ManagerState& m = ctx.manager;
  LayoutState& state = ctx.state;
  app::TextTable& texts = ctx.layout.texts;
  scsi::DeviceSelection& device = ctx.layout.device;

  showPagingControls(view, false);
  uint64_t capacity = 0;
  if (device.largeDisk) {
    ctx.layout.commands.readCapacity16(device.address, &capacity, nullptr);
  } else {
    uint32_t count = 0;
    ctx.layout.commands.readCapacity10(device.address, &count, nullptr);
    capacity = count;
  }
  view.setVisible(ui::Label_PartSize, false);
  if (capacity == 0) return false;

  const DiskHeader header = readLayout(ctx.layout, state);
  bool dvmShown = true;
  switch (diskSignatureOf(header)) {
    case DiskSignature::CdCopier:
      showDvmButtons(view, false);
      dvmShown = false;
      view.setText(ui::Label_PartSize, "CD Partition");
      break;
    case DiskSignature::DvdCopier:
      if (header.partitionSize > kCdPartitionMaxSectors || isSimpleFs(state)) {
        showDvmButtons(view, true);
        if (isSimpleFs(state)) {
          if (state.layoutBaseInUse) {
            view.setText(ui::Label_PartSize, "FAT32 + Simple FS Partition");
            showLsiButtons(view, false);
          } else {
            view.setText(ui::Label_PartSize, "Simple FS Partition");
            showLsiButtons(view, true);
          }
          m.partitionKindCode = PartitionKindCode::SimpleFs;
          if (!m.transferRunning && !m.abortRequested) showPagingControls(view, true);
        } else if (header.partitionSize >= kDlPartitionSectors) {
          view.setText(ui::Label_PartSize, "DL Partition");
          m.partitionKindCode = PartitionKindCode::DlPartitions;
        } else {
          view.setText(ui::Label_PartSize, "DVD Partition");
          m.partitionKindCode = PartitionKindCode::DvdPartitions;
        }
      } else {
        state.diskKind = DiskKind::VizAdozodCdPartitions;
        showDvmButtons(view, false);
        dvmShown = false;
        view.setText(ui::Label_PartSize, "CD Partition");
        m.partitionKindCode = PartitionKindCode::CdPartitionsOnDvdCopier;
      }
      break;
    case DiskSignature::AutoPartition: {
      state.diskKind = DiskKind::AutoPartition;
      showDvmButtons(view, true);
      const uint32_t unit = header.partitionSize;
      view.setText(ui::Label_PartSize,
                   "Partition Size:" + std::to_string(unit / kGigabyteSectors) + "." +
                       std::to_string(uint64_t{unit % kGigabyteSectors} * 10 / kGigabyteSectors) +
                       "GB");
      m.partitionKindCode = PartitionKindCode::AutoPartitions;
      showLsiButtons(view, false);
      break;
    }
    case DiskSignature::Unknown:
      ctx.layout.messages.showMessage(texts.messageText(115), texts.messageText(1), kBoxError);
      return false;
  }
  view.setVisible(ui::Label_PartSize, true);

  const bool simpleFs = isSimpleFs(state);
  if (withRows) {
    view.beginUpdate();
    view.clearRows();
    if (simpleFs) state.simpleFsRowIndexes.clear();
    // The type codes say which partitions hold LSI tables (the LSI load finds the chain by
    // them), so none may survive from another disk. A page change on the same Simple FS disk
    // keeps those of the pages already listed: a chain member may sit on any page.
    if (!simpleFs || m.currentPage == 0 || m.firstLoad) m.rowTypeCodes.clear();
  }

  uint32_t t = 1;
  m.autoSizeMode = false;
  if (isAutoPartition(state)) {
    t = 0;
  } else if (!simpleFs) {
    // On a Simple FS disk entry 0 lies over the marker sector: never auto-size.
    m.autoSizeMode = readPartitionEntry(state, 0).sizeSectors == kAutoSizeEntry0Sectors;
    if (m.autoSizeMode && !dvmShown) {
      showDvmButtons(view, true);
      view.setText(ui::Label_PartSize,
                   "Auto Partition Size:1." +
                       std::to_string(uint64_t{header.partitionSize % kGigabyteSectors} * 10 /
                                      kGigabyteSectors) +
                       "GB");
    }
  }

  if (!simpleFs && m.firstLoad) m.capturedPartitionCount = 0;  // one page for other disks
  if (simpleFs) {
    if (m.firstLoad) {
      view.setGauge(ui::Refresh_list, 0, 100, 0);
      m.capturedPartitionCount = header.partitionCount;
    }
    if (m.currentPage != 0) t = uint32_t{m.currentPage} * kPageEntries - 99;
  }
  if (!withRows) return true;

  uint32_t limit = 0;  // 0: none
  if (!simpleFs) {
    limit = m.partitionKindCode == PartitionKindCode::DlPartitions &&
                    diskSignatureOf(header) == DiskSignature::DvdCopier
                ? kRowLimitDl
                : kRowLimit;
  }

  const uint32_t count = header.partitionCount;
  m.rowTypeEntryCount = count;
  // The last entry the rows below may reach, and the first one not yet read ahead.
  uint32_t last = count > 0 ? count - 1 : 0;
  if (limit != 0) last = std::min(last, limit);
  if (simpleFs && m.currentPage != 0) last = std::min(last, uint32_t{m.currentPage} * kPageEntries);
  if (simpleFs && m.firstLoad && m.currentPage == 0) last = std::min(last, kPageEntries);
  uint32_t readAhead = t;
  while (t < count) {
    if (simpleFs) {
      if (m.paging) view.stepGauge(ui::bar_CGauge, 1);
      if (m.currentPage != 0 && t > uint32_t{m.currentPage} * kPageEntries) break;
      if (m.firstLoad && m.currentPage == 0 && t > kPageEntries) {
        m.firstLoad = false;
        break;
      }
    }
    if (limit != 0 && t > limit) break;
    if (t >= readAhead) readAhead = readRowsAhead(ctx, t, last);
    const ListRow row = buildRow(ctx, t);
    if (simpleFs) view.stepGauge(ui::Refresh_list, 1);
    if (row.data == 0) {
      t += 1;
    } else {
      view.addRow(row);
      if (simpleFs && state.simpleFsRowIndexes.size() < kMaxSimpleFsRows) {
        state.simpleFsRowIndexes.push_back(t);
      }
      t += row.data;
    }
    view.processPendingEvents();
  }

  int r = rowToSelect;
  if (simpleFs) {
    if (m.selectedSimpleFsIndex == 0) {
      r = 0;
    } else {
      const auto& rows = state.simpleFsRowIndexes;
      auto at = std::find(rows.begin(), rows.end(), m.selectedSimpleFsIndex);
      if (at != rows.end()) r = static_cast<int>(at - rows.begin());
    }
  }
  bool select = true;
  if (m.paging) {
    r = 0;
    if (!pageHoldsRow(ctx, t)) {
      view.setText(ui::bar_title, texts.messageText(1103));
      m.fullPage = true;
      select = false;
    }
  }
  if (select && r >= 0 && r < view.rowCount()) {
    view.selectRow(r);
    selectPartitionRow(ctx, r);
  }
  view.endUpdate();
  return true;
}

// Non-Simple FS disks: the table entries the row starting at `index` spans, as buildRow
// works them out, reading the row's header only where the kind could spread it.
uint32_t rowEntries(ManagerContext& ctx, uint32_t index) {
  LayoutState& state = ctx.state;
  const PartitionEntry entry = readPartitionEntry(state, index);
  if (isAutoPartition(state)) {
    const uint32_t inUse = state.entriesInUse();
    const uint32_t room = inUse > index ? inUse - index : 1;
    return entry.runLength > 0 ? std::min<uint32_t>(static_cast<uint32_t>(entry.runLength), room)
                               : 1;
  }
  const uint64_t first = partitionStart(state, index);
  const ImageKind kind = readImageKind(ctx.layout, state, first);
  if (kind != ImageKind::Dvd && kind != ImageKind::BluRay && kind != ImageKind::Iso) return 1;
  std::array<uint8_t, kImageHeaderBytes> header{};
  readImageHeader(ctx.layout, state, kind, first, header);
  const int32_t imageSize = imageSizeOf(kind, header.data());
  return std::max<uint32_t>(
      usedExtent(ctx.layout, state, index, kind, imageSize, ctx.titles.titleEditRan).entries, 1);
}

// True when a row of the list starts at entry `index` (from `first`, the list's first entry).
bool startsRow(ManagerContext& ctx, uint32_t first, uint32_t index) {
  if (isAutoPartition(ctx.state) || isAutoSizeTable(ctx.state)) {
    // A row may reach any entry after it: walk the rows from the first.
    uint32_t t = first;
    while (t < index) t += rowEntries(ctx, t);
    return t == index;
  }
  // Otherwise a row spans one entry, or two for a double layer image: an entry is a
  // continuation only of the entry just before it. Go back to the nearest entry that would
  // not reach its next one; from the entry after it rows start on every other entry.
  uint32_t j = index;
  while (j > first && rowEntries(ctx, j - 1) > 1) --j;
  return (index - j) % 2 == 0;
}

}  // namespace

bool refreshPartitionList(ManagerContext& outer, int rowToSelect) {
  app::FlowDisk flow(outer.layout);
  ManagerContext ctx{flow.context(), outer.state, outer.manager, outer.titles, outer.view};
  return buildList(ctx, rowToSelect, true);
}

bool readListLayout(ManagerContext& outer) {
  app::FlowDisk flow(outer.layout);
  ManagerContext ctx{flow.context(), outer.state, outer.manager, outer.titles, outer.view};
  return buildList(ctx, 0, false);
}

std::optional<ListRow> rowAt(ManagerContext& outer, uint32_t index) {
  app::FlowDisk flow(outer.layout);
  ManagerContext ctx{flow.context(), outer.state, outer.manager, outer.titles, outer.view};
  LayoutState& state = ctx.state;
  const uint32_t count = state.header.partitionCount;
  if (index >= count) return std::nullopt;
  if (isSimpleFs(state)) {
    // Page p lists entries 100 p - 99 .. 100 p, each entry that begins a run or stands alone.
    const uint32_t page = (index + kPageEntries - 1) / kPageEntries;
    if (index == 0 || page > ctx.manager.pageCount) return std::nullopt;
  } else {
    const uint32_t first = isAutoPartition(state) ? 0 : 1;
    const uint32_t limit = ctx.manager.partitionKindCode == PartitionKindCode::DlPartitions &&
                                   diskSignatureOf(state.header) == DiskSignature::DvdCopier
                               ? kRowLimitDl
                               : kRowLimit;
    if (index < first || index > limit || !startsRow(ctx, first, index)) return std::nullopt;
  }
  ListRow row = buildRow(ctx, index);
  if (row.data == 0) return std::nullopt;  // a unit that continues a run
  return row;
}

namespace {

int rowShowingEntry(const ManagerView& view, uint32_t index) {
  const std::string wanted = std::to_string(index);
  for (int i = 0; i < view.rowCount(); ++i) {
    if (view.row(i).subItems[kSubEntryIndex] == wanted) return i;
  }
  return -1;
}

}  // namespace

int showEntryRow(ManagerContext& ctx, uint32_t index) {
  const int row = rowShowingEntry(ctx.view, index);
  if (row >= 0 || !isSimpleFs(ctx.state) || index == 0) return row;
  // Page p lists entries p * 100 - 99 .. p * 100.
  const uint32_t page = (index + kPageEntries - 1) / kPageEntries;
  if (page > ctx.manager.pageCount || page == ctx.manager.currentPage) return -1;
  ctx.manager.currentPage = static_cast<uint8_t>(page);
  if (!refreshPartitionList(ctx, 0)) return -1;
  return rowShowingEntry(ctx.view, index);
}

bool selectEntryRow(ManagerContext& ctx, uint32_t index) {
  const int row = showEntryRow(ctx, index);
  if (row < 0) return false;
  ctx.view.selectRow(row);
  selectPartitionRow(ctx, row);
  return true;
}

void selectPartitionRow(ManagerContext& ctx, int row) {
  ManagerView& view = ctx.view;
  if (row < 0 || row >= view.rowCount()) return;
  LayoutState& state = ctx.state;
  view.setWaitCursor(true);
  const ListRow selected = view.row(row);
  const uint32_t index = static_cast<uint32_t>(decimalValue(selected.subItems[kSubEntryIndex]));
  const uint64_t first = decimalValue(selected.subItems[kSubFirstSector]);
  const bool autoPart = isAutoPartition(state);
  if (autoPart) view.setEnabled(ui::BTN_Delete, readPartitionEntry(state, index).runLength != 0);

  const ImageKind kind = readImageKind(ctx.layout, state, first);
  if (isSimpleFs(state)) {
    const uint64_t origin = state.base() + kSimpleFsUnitsOrigin;
    ctx.manager.selectedSimpleFsIndex =
        first >= origin ? static_cast<uint32_t>((first - origin) / kSimpleFsUnitSectors) : 0;
  }
  const size_t column = buttonColumn(kind);
  for (const ButtonRow& b : kButtonTable) {
    const int on = b.state[column];
    if (on < 0) continue;
    // On auto-partition disks the run decides Delete, except for a Blu-ray image.
    if (autoPart && std::string_view(b.name) == ui::BTN_Delete && kind != ImageKind::BluRay)
      continue;
    view.setEnabled(b.name, on == 1);
  }
  // LSI partitions exist only on Simple FS disks whose layout starts the disk: elsewhere
  // there is nothing to load an LSI file into.
  if (!isSimpleFs(state) || state.layoutBaseInUse) view.setEnabled(ui::BTN_Load_LSI, false);
  view.selectRow(row);
  view.setWaitCursor(false);
}

}  // namespace dv::catalogue
