/*
 * Exports one file of an LSI partition to a PC file. exportLsiClicked fills the list box from
 * lsiPresentFiles and switches to the busy layout. lsiExportOkClicked collects the list again and
 * relies on the same slot order, so the picked index names a slot. It checks that the slot lies
 * inside its partition, then has copyFile stream the whole sectors in chunks before the last
 * piece. The cancel handler undoes the layout changes made by exportLsiClicked, and a failed or
 * aborted copy discards the partial file.
 */
#include "transfer/lsi_export.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalogue/control_names.h"
#include "catalogue/layout.h"
#include "transfer/image_file.h"
#include "transfer/lsi_chain.h"
#include "transfer/transfer_engine.h"

namespace dv::transfer {

namespace {

using catalogue::kSectorBytes;

constexpr int kTextBadLocation = 159;
constexpr int kTextSelectFile = 306;

constexpr const char* kDialog[] = {catalogue::ui::LsiSelectBox, catalogue::ui::LSICancelBtn,
                                   catalogue::ui::LSIOKBtn};

void showDialog(catalogue::ManagerView& view, bool visible) {
  for (const char* control : kDialog) view.setVisible(control, visible);
}

bool simpleFs(const catalogue::ManagerContext& ctx) {
  return ctx.state.diskKind == catalogue::DiskKind::SimpleFs;
}

// The file's sectors and the one after them, within the partition's unit.
TransferResult copyFile(TransferEngine& engine, ImageFile& file, const lsi::LsiEntry& entry,
                        uint64_t partitionEnd) {
  uint8_t* buffer = engine.context().buffers.transfer.data();
  const uint64_t whole = entry.fileSectors;
  // Each pass reads at most kChunkSectors sectors. Progress counts sectors, and an abort is seen
  // only after a chunk has been written.
  for (uint64_t done = 0; done < whole;) {
    const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(whole - done, kChunkSectors));
    if (!engine.readSectors(entry.fileLba + done, sectors, buffer)) return TransferResult::Quiet;
    const size_t bytes = size_t{sectors} * kSectorBytes;
    if (!file.write(buffer, bytes)) return TransferResult::FileError;
    done += sectors;
    engine.setProgress(static_cast<int64_t>(done), bytes);
    if (engine.abortRequested()) return TransferResult::Aborted;
  }
  // The last piece may reach 15 bytes into the sector after the file; past the partition's
  // end that sector reads as zeros.
  const uint64_t last = entry.fileLba + whole;
  // Example: with partitionEnd 1000 and last 998, sectors 998 and 999 are read; with last 999,
  // only sector 999 is read, and the memset keeps the second half of the buffer zero.
  const uint32_t sectors = last + 1 < partitionEnd ? 2 : 1;
  std::memset(buffer, 0, 2 * kSectorBytes);
  if (!engine.readSectors(last, sectors, buffer)) return TransferResult::Quiet;
  // At most 527 bytes, so the piece always stays within the two cleared sectors.
  const size_t piece = lsiLastPieceBytes(buffer);
  if (!file.write(buffer, piece)) return TransferResult::FileError;
  engine.setProgress(static_cast<int64_t>(whole + 1), piece);
  if (engine.abortRequested()) return TransferResult::Aborted;
  return TransferResult::Ok;
}

}  // namespace

// Example: a 0x02 at byte 100 and the next 0x01 at byte 300 give 315 bytes, which covers the 0x01
// and the 14 bytes after it. A 0x01 that comes before the first 0x02 does not count.
size_t lsiLastPieceBytes(const uint8_t* lastSector) {
  const uint8_t* end = lastSector + kSectorBytes;
  const uint8_t* stx = std::find(lastSector, end, uint8_t{0x02});
  if (stx != end) {
    const uint8_t* soh = std::find(stx + 1, end, uint8_t{0x01});
    if (soh != end) return static_cast<size_t>(soh - lastSector) + 15;
  }
  return kSectorBytes + 15;
}

lsi::LsiFileList lsiPresentFiles(catalogue::ManagerContext& ctx) {
  LsiRow selected;
  if (!selectedLsiRow(ctx, selected)) return {};
  const uint64_t start = selected.row.firstSector;
  // The slot count comes from the header at the partition's first sector.
  return lsi::collectPresentFiles(ctx.layout, start,
                                  lsi::lsiEntryCount(lsi::readLsiHeader(ctx.layout, start)));
}

bool exportLsiClicked(catalogue::ManagerContext& ctx) {
  catalogue::ManagerView& view = ctx.view;
  view.setText(catalogue::ui::StatusBar_File, "");
  LsiRow selected;
  if (!selectedLsiRow(ctx, selected)) return false;
  catalogue::showPagingControls(view, false);
  catalogue::setBusyControlsHiding(view, true, false);
  view.setVisible(catalogue::ui::Animate_Copy, false);
  std::vector<std::string> names;
  for (const lsi::LsiFileRecord& r : lsiPresentFiles(ctx)) names.push_back(r.displayName);
  showDialog(view, true);
  view.setListItems(catalogue::ui::LsiSelectBox, names);
  return true;
}

void lsiExportCancelClicked(catalogue::ManagerContext& ctx) {
  catalogue::showPagingControls(ctx.view, true);
  catalogue::setBusyControlsHiding(ctx.view, false, false);
  showDialog(ctx.view, false);
}

TransferResult lsiExportOkClicked(TransferContext& tctx, const std::string& givenPath) {
  catalogue::ManagerContext& ctx = tctx.manager;
  catalogue::ManagerView& view = ctx.view;
  LsiRow selected;
  if (!selectedLsiRow(ctx, selected)) return TransferResult::Quiet;
  const int pick = view.selectedListItem(catalogue::ui::LsiSelectBox);
  const lsi::LsiFileList files = lsiPresentFiles(ctx);
  // The list is collected again rather than kept from exportLsiClicked, and the pick must be a
  // valid index into it.
  if (pick < 0 || static_cast<size_t>(pick) >= files.size()) {
    showError(ctx, kTextSelectFile);
    return TransferResult::Quiet;
  }
  std::string path = givenPath;
  if (path.empty() && !view.chooseFile(catalogue::ui::SaveDialog_LSI, path))
    return TransferResult::Quiet;
  catalogue::showPagingControls(view, false);
  showDialog(view, false);

  const lsi::LsiEntry entry = files[static_cast<size_t>(pick)].entry;
  const uint64_t start = selected.row.firstSector;
  // An LSI partition of a Simple FS disk is one unit; elsewhere the row says how far it goes.
  const uint64_t partitionEnd =
      start + (simpleFs(ctx) ? catalogue::kSimpleFsUnitSectors : selected.row.sectorCount);
  TransferEngine engine(tctx);
  ImageFile file;
  TransferResult result = TransferResult::Ok;
  if (!file.createForExport(path)) {
    result = TransferResult::FileError;
  } else {
    // The running flag covers both the check and the copy. The abort flag is cleared so that an
    // earlier request does not stop this copy.
    ctx.manager.transferRunning = true;
    catalogue::setBusyControlsHiding(view, true, true);
    view.setVisible(catalogue::ui::Animate_Copy, true);
    ctx.manager.abortRequested = false;
    // A slot that points outside its partition would copy another image into the file.
    if (entry.fileLba < start + lsi::kLsiTableSectors ||
        entry.fileLba + entry.fileSectors + 1 > partitionEnd) {
      showError(ctx, kTextBadLocation);
      result = TransferResult::Quiet;
    } else {
      engine.beginTransfer(path, 1);
      // One step per whole sector and one for the last piece.
      engine.beginGauge(int64_t{entry.fileSectors} + 1);
      result = copyFile(engine, file, entry, partitionEnd);
    }
    ctx.manager.transferRunning = false;
  }
  if (result == TransferResult::Ok) {
    file.close();
  } else {
    // Any result other than Ok, including a refused location, discards the file.
    file.discard();
  }
  engine.stopTimer();
  catalogue::setBusyControlsHiding(view, false, false);
  showExportResult(ctx, result, path);
  // The paging controls come back only on Simple FS disks.
  if (simpleFs(ctx)) catalogue::showPagingControls(view, true);
  return result;
}

}  // namespace dv::transfer
