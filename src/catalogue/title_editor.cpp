#include "catalogue/title_editor.h"

#include <limits>

#include "app/code_page.h"
#include "catalogue/disc_info.h"
#include "catalogue/image_information.h"
#include "catalogue/write_fence.h"
#include "lsi/lsi_table.h"

namespace dv::catalogue {

namespace {

constexpr int kTextError = 1;
constexpr int kTextCantWrite = 123;
constexpr int kTextBadLocation = 159;  // "Load disk localation is not correct!!"

app::CodePage codePageOf(TitleFlowContext& ctx) {
  return app::codePageFor(ctx.layout.texts.language());
}

// The title block must lie inside the partition it belongs to and behind the image
// header, whatever the row or the run table say: a wrong number here would overwrite
// another image or this image's own header.
bool insideArea(uint64_t sector, uint64_t first, uint64_t count) {
  return sector >= first && sector - first < count;
}

bool lastSectorBelongsToRow(TitleFlowContext& ctx, const SelectedRow& row, uint64_t last) {
  // Whatever a damaged table says, the copier's own header and table are never a title block.
  const uint64_t tableSectors =
      ctx.state.diskKind == DiskKind::SimpleFs ? kSimpleFsAreaSectors : kTableAreaSectors;
  if (insideArea(last, ctx.state.base(), tableSectors) ||
      insideArea(last, ctx.state.tableAreaLba, kTableAreaSectors)) {
    return false;
  }
  if (last < row.firstSector + kImageHeaderSectors) {
    // Before the header's end is only possible for a Simple FS run that wraps around the
    // end of the table into a unit of a lower index; checked with the units below.
    if (ctx.state.diskKind != DiskKind::SimpleFs || last >= row.firstSector) return false;
  }
  if (ctx.state.diskKind != DiskKind::SimpleFs) {
    return row.sectorCount > 0 && last - row.firstSector < row.sectorCount;
  }
  // Simple FS: the row must start at its entry's unit (a stale row may not), and the
  // sector must fall in a unit of this run (the entry itself or a unit it owns).
  if (row.firstSector != partitionStart(ctx.state, row.entryIndex)) return false;
  const uint64_t unitsOrigin = ctx.state.base() + kSimpleFsFirstUnitOffset;
  if (last < unitsOrigin) return false;
  const uint64_t unit = (last - unitsOrigin) / kSimpleFsUnitSectors + 1;
  if (unit > std::numeric_limits<uint32_t>::max()) return false;
  if (unit == row.entryIndex) return true;
  const uint32_t entries = ctx.state.entriesInUse();
  if (unit >= entries) return false;
  const SimpleFsEntry entry = readSimpleFsEntry(ctx.state, static_cast<uint32_t>(unit));
  return entry.runUnits != 0 && entry.ownerIndex == row.entryIndex;
}

OpenTitlesResult openTitlesOfKind(TitleFlowContext& ctx, const SelectedRow& row, ImageKind kind,
                                  OpenedTitles& opened) {
  opened = OpenedTitles{};
  const uint64_t first = row.firstSector;
  opened.kind = kind;
  if (opened.kind == ImageKind::Lsi) return OpenTitlesResult::Lsi;
  if (opened.kind == ImageKind::None) return OpenTitlesResult::NoImage;

  if (ctx.state.diskKind == DiskKind::SimpleFs) {
    opened.lastSector =
        simpleFsRunEnd(ctx.layout, ctx.state, row.entryIndex, ctx.editor.titleEditRan);
  } else {
    opened.lastSector = row.sectorCount > 0 ? first + row.sectorCount - 1 : first;
    if (row.sectorCount > std::numeric_limits<uint64_t>::max() - first) opened.lastSector = 0;
  }
  if (!lastSectorBelongsToRow(ctx, row, opened.lastSector)) return OpenTitlesResult::BadLastSector;
  // And the table must describe the row soundly: an entry moved onto sector 0, onto another
  // image's title block, or a run mark that swallowed the next image makes the block's
  // sector someone else's.
  if (!rowWriteFence(ctx.layout, ctx.state, row).allows(opened.lastSector, 1)) {
    return OpenTitlesResult::BadLastSector;
  }

  std::array<uint8_t, kImageHeaderBytes> header{};
  readImageHeader(ctx.layout, ctx.state, opened.kind, first, header);
  readTitleBlock(ctx.layout, ctx.state, opened.lastSector, opened.block);
  opened.discInfo = discInfoTextOfHeader(opened.kind, header, ctx.layout.texts);
  opened.texts = titleTextsOfBlock(opened.block.data(), codePageOf(ctx));
  return OpenTitlesResult::Opened;
}

}  // namespace

OpenTitlesResult openTitles(TitleFlowContext& outer, const SelectedRow& row, OpenedTitles& opened) {
  app::FlowDisk flow(outer.layout);
  TitleFlowContext ctx{flow.context(), outer.state, outer.editor};
  return openTitlesOfKind(ctx, row, readImageKind(ctx.layout, ctx.state, row.firstSector), opened);
}

CommitResult commitTitles(TitleFlowContext& ctx, OpenedTitles& opened, const TitleTexts& texts) {
  std::array<uint8_t, kTitleBlockBytes> block = opened.block;
  if (!writeTitleTextsIntoBlock(texts, codePageOf(ctx), block.data(), &opened.texts)) {
    return CommitResult::Refused;
  }
  if (ctx.layout.commands.writeSectors(ctx.layout.device.address, kSectorBytes, opened.lastSector,
                                       1, block.data(), ctx.layout.device.useShortCommands) != 0) {
    return CommitResult::WriteFailed;
  }
  opened.block = block;
  opened.texts = texts;
  return CommitResult::Written;
}

TitleEditResult editTitles(TitleFlowContext& outer, const SelectedRow* row, bool editButtonEnabled,
                           TitleEditorDialog& dialog) {
  app::FlowDisk flow(outer.layout);
  TitleFlowContext ctx{flow.context(), outer.state, outer.editor};
  ctx.editor.titleEditRan = true;
  TitleEditResult result;
  if (row == nullptr) return result;

  // The button's state decides for every kind but LSI, whose row keeps the button off yet
  // still shows its listing on a double click.
  const ImageKind kind = readImageKind(ctx.layout, ctx.state, row->firstSector);
  if (kind != ImageKind::Lsi && !editButtonEnabled) return result;

  OpenedTitles opened;
  switch (openTitlesOfKind(ctx, *row, kind, opened)) {
    case OpenTitlesResult::Opened:
      break;
    case OpenTitlesResult::Lsi:
      showLsiListingOf(ctx, row->firstSector);
      result.outcome = TitleEditOutcome::LsiListing;
      return result;
    case OpenTitlesResult::NoImage:
      return result;
    case OpenTitlesResult::BadLastSector:
      ctx.layout.messages.showMessage(ctx.layout.texts.messageText(kTextBadLocation),
                                      ctx.layout.texts.messageText(kTextError), kBoxError);
      result.outcome = TitleEditOutcome::Refused;
      return result;
  }

  dialog.setDiscInfo(opened.discInfo);
  dialog.setTexts(opened.texts);
  if (!dialog.showModal()) {
    result.outcome = TitleEditOutcome::Cancelled;
    return result;
  }
  result.texts = dialog.texts();
  switch (commitTitles(ctx, opened, result.texts)) {
    case CommitResult::Written:
      result.outcome = TitleEditOutcome::Written;
      break;
    case CommitResult::WriteFailed:
      result.outcome = TitleEditOutcome::WriteFailed;
      break;
    case CommitResult::Refused:
      ctx.layout.messages.showMessage(ctx.layout.texts.messageText(kTextCantWrite),
                                      ctx.layout.texts.messageText(kTextError), kBoxError);
      result.outcome = TitleEditOutcome::Refused;
      result.texts = {};
      break;
  }
  return result;
}

}  // namespace dv::catalogue
