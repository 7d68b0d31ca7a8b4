#include "transfer/transfer_sequence.h"

#include <algorithm>
#include <array>

#include "catalogue/control_names.h"
#include "catalogue/disk_session.h"
#include "catalogue/layout.h"

namespace dv::transfer {

namespace {

using catalogue::DiskKind;
using catalogue::kImageHeaderBytes;
using catalogue::kImageHeaderSectors;

constexpr int kTextInformation = 3;
constexpr int kTextQuestion = 4;
constexpr int kTextReplace = 117;
constexpr int kTextTooSmall = 153;
constexpr int kTextNoUnits = 158;
constexpr int kTextBadLocation = 159;

// The selected row as a transfer target; false without a usable selection.
bool targetOf(catalogue::ManagerContext& ctx, int& selected, TransferTarget& target) {
  selected = ctx.view.selectedRow();
  if (selected < 0 || selected >= ctx.view.rowCount()) return false;
  target.row = catalogue::DiskSession::selectedRowOf(ctx.view.row(selected));
  target.simpleFs = ctx.state.diskKind == DiskKind::SimpleFs;
  target.autoPartition = ctx.state.diskKind == DiskKind::AutoPartition;
  // Simple FS units sit at fixed places; elsewhere the row says where the partition starts.
  target.firstSector = target.simpleFs ? catalogue::partitionStart(ctx.state, target.row.entryIndex)
                                       : target.row.firstSector;
  target.entrySectors =
      target.simpleFs ? catalogue::readSimpleFsEntry(ctx.state, target.row.entryIndex).sizeSectors
                      : catalogue::readPartitionEntry(ctx.state, target.row.entryIndex).sizeSectors;
  return true;
}

// The run a Simple FS load claimed, kept so that every failed load gives its units back.
struct ClaimedLoad {
  bool claimed = false;
  ClaimedRun run;
};

}  // namespace

TransferResult LoadFormat::checkFit(catalogue::ManagerContext& ctx, const TransferTarget& target) {
  // A CD image lies in the row's first entry, its title block in the entry's last sector:
  // the header, the data and that sector must all fit, or the copy would run on into the
  // next partition.
  const uint64_t room = std::min<uint64_t>(target.entrySectors, target.row.sectorCount);
  if (uint64_t{kImageHeaderSectors} + dataSectors() + 1 <= room) return TransferResult::Ok;
  return refuseTooSmall(ctx);
}

TransferResult LoadFormat::refuseTooSmall(catalogue::ManagerContext& ctx) {
  showError(ctx, kTextTooSmall);
  return TransferResult::Quiet;
}

uint64_t LoadFormat::newTitleSector(const TransferTarget& target) const {
  return target.firstSector + std::max<uint32_t>(target.entrySectors, 1) - 1;
}

TransferResult runLoad(TransferContext& tctx, LoadFormat& format, const std::string& givenPath) {
  catalogue::ManagerContext& ctx = tctx.manager;
  catalogue::ManagerView& view = ctx.view;
  catalogue::LayoutContext& layout = ctx.layout;
  catalogue::LayoutState& state = ctx.state;
  app::TextTable& texts = layout.texts;

  int selected = -1;
  TransferTarget target;
  if (!targetOf(ctx, selected, target)) return TransferResult::Quiet;
  bool infoEnabled = view.isEnabled(catalogue::ui::BTN_ImageInfo);
  const uint32_t p = target.row.entryIndex;

  // Nothing is written to a row whose table entries are not sound and its own.
  catalogue::WriteFence fence = catalogue::rowWriteFence(layout, state, target.row);
  if (!fence.sound()) {
    showError(ctx, kTextBadLocation);
    return TransferResult::Quiet;
  }

  std::string path = givenPath;
  if (path.empty() && !view.chooseFile(format.openDialog(), path)) return TransferResult::Quiet;

  TransferEngine engine(tctx);
  ImageFile file;
  ClaimedLoad claim;
  bool started = false;
  TransferResult result = TransferResult::Ok;

  // Every step until the data copy only decides; the first write comes after the busy
  // layout. `result` stops the later steps as soon as one fails.
  if (!file.openForLoad(path)) result = TransferResult::FileError;
  if (result == TransferResult::Ok) result = format.validate(file);
  if (result == TransferResult::Ok &&
      view.showMessage(format.description(texts), texts.messageText(kTextInformation),
                       kBoxOkCancel) != kResultOk) {
    result = TransferResult::Quiet;
  }
  if (result == TransferResult::Ok) {
    catalogue::showPagingControls(view, false);
    catalogue::readImageKind(layout, state, target.firstSector);
    if (catalogue::hasImageSignature(state.headerBuffer.data()) &&
        view.showMessage(texts.messageText(kTextReplace), texts.messageText(kTextQuestion),
                         kBoxYesNo) != kResultYes) {
      result = TransferResult::Quiet;
    }
  }
  if (result == TransferResult::Ok && !target.simpleFs) result = format.checkFit(ctx, target);
  if (result == TransferResult::Ok && !target.simpleFs &&
      format.spannedEntries() > target.row.entries) {
    // The image runs on into the entries behind the row: they too must be sound and free.
    fence = catalogue::spreadWriteFence(layout, state, target.row, format.spannedEntries());
    if (!fence.sound()) {
      showError(ctx, kTextBadLocation);
      result = TransferResult::Quiet;
    }
  }

  uint64_t headerLba = target.firstSector;
  if (result == TransferResult::Ok && target.simpleFs) {
    switch (claimSimpleFsRun(layout, state, p, format.dataBytes(), claim.run)) {
      case ClaimOutcome::Claimed:
        claim.claimed = true;
        break;
      case ClaimOutcome::NoUnits:
        showError(ctx, kTextNoUnits);
        result = TransferResult::NoUnits;
        break;
      default:
        result = TransferResult::Quiet;
        break;
    }
    if (claim.claimed) {
      // The run begins at the row's own unit; its units are the only sectors to write.
      fence = catalogue::simpleFsUnitsFence(layout, state, p, claim.run.entries);
      if (!fence.sound() || claim.run.entries.front() != p) {
        showError(ctx, kTextBadLocation);
        result = TransferResult::Quiet;
      } else {
        headerLba = claim.run.unitFirstSectors.front();
        engine.setRun(RunCursor(claim.run.unitFirstSectors, format.unitRule()), p);
      }
    }
  }
  engine.setFence(fence);

  if (result == TransferResult::Ok) {
    ctx.manager.transferRunning = true;
    catalogue::setBusyControls(view, true, true);
    started = true;
    infoEnabled = false;
  }

  // The header goes blank first: from the first write on, a torn load leaves a partition
  // that lists as empty (or, when that write itself failed, as it was).
  std::array<uint8_t, kImageHeaderBytes> header{};
  if (result == TransferResult::Ok) {
    format.buildHeader(header);
    result = engine.writeImageHeader(headerLba, header.data(), header.size(), true);
  }
  if (result == TransferResult::Ok) {
    // A new image must never show a former image's titles: clear the block where the list
    // will look for it (and where the row's former image kept it).
    std::array<uint8_t, catalogue::kTitleBlockBytes> zeros{};
    std::vector<uint64_t> titleSectors;
    if (target.simpleFs) {
      titleSectors.push_back(claim.run.trailerSector());
    } else {
      titleSectors.push_back(target.row.firstSector +
                             std::max<uint64_t>(target.row.sectorCount, 1) - 1);
      const uint64_t fresh = format.newTitleSector(target);
      if (fresh != titleSectors.front()) titleSectors.push_back(fresh);
    }
    for (uint64_t sector : titleSectors) {
      if (result == TransferResult::Ok) result = engine.writeSectors(sector, 1, zeros.data());
    }
  }

  if (result == TransferResult::Ok && target.autoPartition &&
      !catalogue::freeRun(layout, state, p)) {
    result = TransferResult::Quiet;
  }

  if (result == TransferResult::Ok) {
    engine.beginTransfer(path, format.trackCount());
    result = format.copyData(engine, file, headerLba + kImageHeaderSectors);
  }
  // On an auto-partition disk the run is claimed before the complete header goes down: the
  // header is the last write, so a load torn anywhere (even with the disk gone for good) leaves
  // a blank header, never an image in a unit whose run mark says free. A claimed run under a
  // blank header lists as empty and is freed by the next load of the row.
  if (result == TransferResult::Ok && target.autoPartition &&
      !catalogue::claimRun(layout, state, p, format.runImageSectors(),
                           format.runUnitSectors(target))) {
    result = TransferResult::Quiet;
  } else if (result == TransferResult::Ok) {
    result = engine.writeImageHeader(headerLba, header.data(), header.size(), false);
    // The header did not go down: give the run back. If this write fails too, the run stays
    // claimed under the blank header, which is harmless.
    if (result != TransferResult::Ok && target.autoPartition) {
      catalogue::freeRun(layout, state, p);
    }
  }

  // A failed load gives its units back, so they are not lost until the partition is loaded
  // again; an aborted one also clears what the abort left.
  if (result != TransferResult::Ok && claim.claimed) {
    releaseSimpleFsRun(layout, state, p);
    if (result == TransferResult::Aborted) {
      undoSimpleFsRun(layout, state, p, static_cast<uint32_t>(claim.run.entries.size()), headerLba,
                      claim.run.trailerSector());
    }
  }
  if (started) catalogue::refreshPartitionList(ctx, selected);
  ctx.manager.transferRunning = false;

  file.close();
  engine.stopTimer();
  catalogue::setBusyControls(view, false, false);
  if (result != TransferResult::Ok) {
    view.setEnabled(catalogue::ui::BTN_ImageInfo, infoEnabled);
    view.setEnabled(catalogue::ui::BTN_EditTitle, infoEnabled);
  }
  showLoadResult(ctx, result, path);
  if (target.simpleFs) catalogue::showPagingControls(view, true);
  return result;
}

TransferResult runExport(TransferContext& tctx, ExportFormat& format,
                         const std::string& givenPath) {
  catalogue::ManagerContext& ctx = tctx.manager;
  catalogue::ManagerView& view = ctx.view;
  catalogue::LayoutContext& layout = ctx.layout;
  catalogue::LayoutState& state = ctx.state;

  int selected = -1;
  TransferTarget target;
  if (!targetOf(ctx, selected, target)) return TransferResult::Quiet;
  // The header sits at the row's first sector on every kind of disk.
  const uint64_t first = target.row.firstSector;

  std::string path = givenPath;
  if (path.empty() && !view.chooseFile(format.saveDialog(), path)) return TransferResult::Quiet;
  catalogue::showPagingControls(view, false);

  TransferEngine engine(tctx);
  ImageFile file;
  std::array<uint8_t, kImageHeaderBytes> header{};
  // A header that cannot be read stops the export (its error box was shown): going on would
  // write a file of zeros and call it a success.
  TransferResult result = catalogue::readImageHeaderChecked(layout, state, format.kind(), first,
                                                            header) == catalogue::HeaderRead::Failed
                              ? TransferResult::Quiet
                              : format.checkHeader(header);
  if (result != TransferResult::Ok) {
    // Refused before the file exists.
  } else if (!file.createForExport(path)) {
    result = TransferResult::FileError;
  } else {
    ctx.manager.transferRunning = true;
    catalogue::setBusyControls(view, true, false);
    result = format.writeFileHeader(file, header);
    uint64_t lba = first + kImageHeaderSectors;
    if (target.simpleFs) {
      std::vector<uint64_t> units = listSimpleFsRun(layout, state, target.row.entryIndex);
      if (units.empty()) units.push_back(target.firstSector);
      lba = units.front() + kImageHeaderSectors;
      engine.setRun(RunCursor(std::move(units), format.unitRule()), target.row.entryIndex);
    } else {
      engine.setReadLimit(first, target.row.sectorCount);
    }
    if (result == TransferResult::Ok) {
      engine.beginTransfer(path, format.trackCount());
      result = format.copyData(engine, file, lba);
    }
    ctx.manager.transferRunning = false;
  }
  if (result == TransferResult::Ok) {
    file.close();
  } else {
    file.discard();  // removes nothing when the file was never created
    format.discardFiles();
  }
  engine.stopTimer();
  catalogue::setBusyControls(view, false, false);
  showExportResult(ctx, result, path);
  if (target.simpleFs) catalogue::showPagingControls(view, true);
  return result;
}

}  // namespace dv::transfer
