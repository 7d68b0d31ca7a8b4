#include "transfer/image_delete.h"

#include <algorithm>
#include <array>

#include "base/ascii_text.h"
#include "base/byte_order.h"
#include "catalogue/control_names.h"
#include "catalogue/layout.h"
#include "catalogue/write_fence.h"
#include "lsi/lsi_records.h"
#include "lsi/lsi_table.h"
#include "transfer/lsi_chain.h"
#include "transfer/lsi_export.h"
#include "transfer/simple_fs_runs.h"
#include "transfer/transfer_engine.h"

namespace dv::transfer {

namespace {

using catalogue::kSectorBytes;

constexpr int kTextInformation = 3;
constexpr int kTextQuestion = 4;
constexpr int kTextDeleteImage = 116;
constexpr int kTextBadLocation = 159;
constexpr int kTextSelectFile = 306;
constexpr int kTextFileDeleted = 307;

constexpr size_t kMediaTagAt = 16;

constexpr const char* kFileDialog[] = {catalogue::ui::LsiSelectBox, catalogue::ui::LSICancelBtnDel,
                                       catalogue::ui::LSIOKBtnDel};
constexpr const char* kBothDialogs[] = {catalogue::ui::LsiSelectBox, catalogue::ui::LSICancelBtnDel,
                                        catalogue::ui::LSIOKBtnDel, catalogue::ui::LSICancelBtn,
                                        catalogue::ui::LSIOKBtn};

// "LSI" and a NUL where the image header keeps its media tag.
bool hasLsiTag(const lsi::LsiTable& table) {
  return startsWithIgnoreCase(table.data() + kMediaTagAt, lsi::kLsiMediaTag) &&
         table[kMediaTagAt + 3] == 0;
}

// Every write of a delete: only sectors the fence allows, else message 159 and nothing.
bool fencedWrite(catalogue::ManagerContext& ctx, const catalogue::WriteFence& fence, uint64_t lba,
                 uint32_t count, const uint8_t* data) {
  if (!fence.allows(lba, count)) {
    showError(ctx, kTextBadLocation);
    return false;
  }
  catalogue::LayoutContext& layout = ctx.layout;
  return layout.commands.writeSectors(layout.device.address, kSectorBytes, lba, count, data,
                                      layout.device.useShortCommands) == 0;
}

bool refuse(catalogue::ManagerContext& ctx) {
  showError(ctx, kTextBadLocation);
  return false;
}

// Writes back the headers of the neighbours an unlink changed, as they were read.
void relinkNeighbours(catalogue::ManagerContext& ctx, const catalogue::WriteFence& fence,
                      std::vector<LsiMemberHeader>& written) {
  for (const LsiMemberHeader& w : written) {
    fencedWrite(ctx, fence, catalogue::partitionStart(ctx.state, w.member), lsi::kLsiTableSectors,
                w.before.data());
  }
  written.clear();
}

// Takes LSI partition `p` out of its chain: its neighbours point at each other and every
// other member counts one partition fewer. Then its own table entry becomes a run of one
// unit of its own, which the release that follows clears. Nothing is written when the chain
// is damaged (a loop, a member outside the table or without an LSI table): message 159.
// `written` receives the neighbours' headers as they were, for the caller to put back
// should the partition's own table survive a later failure.
bool unlinkFromChain(catalogue::ManagerContext& ctx, catalogue::WriteFence& fence, uint32_t p,
                     const lsi::LsiTable& own, std::vector<LsiMemberHeader>& written) {
  const lsi::LsiHeader h = lsi::decodeLsiHeader(own.data());
  std::vector<LsiMemberHeader> before, after;
  if (h.chainLength > 1) {
    std::vector<uint32_t> back, forward;
    if (h.previousPartition != 0) {
      const lsi::LsiChainWalk walk = walkChain(ctx, h.previousPartition, lsi::LsiLink::Previous);
      if (!walk.complete) return refuse(ctx);
      back = walk.members;
    }
    if (h.nextPartition != 0) {
      const lsi::LsiChainWalk walk = walkChain(ctx, h.nextPartition, lsi::LsiLink::Next);
      if (!walk.complete) return refuse(ctx);
      forward = walk.members;
    }
    std::vector<uint32_t> all = back;
    all.insert(all.end(), forward.begin(), forward.end());
    std::vector<uint32_t> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
        std::find(all.begin(), all.end(), p) != all.end()) {
      return refuse(ctx);
    }
    if (!fenceMemberHeaders(ctx, fence, all)) return refuse(ctx);
    if (!readMemberHeaders(ctx, back, before) || !readMemberHeaders(ctx, forward, after)) {
      return refuse(ctx);
    }
    const uint32_t length = h.chainLength - 1;
    for (size_t i = 0; i < before.size(); ++i) {
      if (i == 0) patchHeaderField(before[i].after, kNextAt, h.nextPartition);
      patchHeaderField(before[i].after, kChainLengthAt, length);
    }
    for (size_t i = 0; i < after.size(); ++i) {
      if (i == 0) patchHeaderField(after[i].after, kPreviousAt, h.previousPartition);
      patchHeaderField(after[i].after, kChainLengthAt, length);
    }
  }
  if (!catalogue::addSimpleFsEntrySector(ctx.state, fence, p)) return refuse(ctx);

  // A neighbour that cannot be written leaves the chain as it was: the ones already written
  // get their old headers back.
  for (const auto* list : {&before, &after}) {
    for (const LsiMemberHeader& m : *list) {
      if (!fencedWrite(ctx, fence, catalogue::partitionStart(ctx.state, m.member),
                       lsi::kLsiTableSectors, m.after.data())) {
        relinkNeighbours(ctx, fence, written);
        return false;
      }
      written.push_back(m);
    }
  }
  const uint64_t lba = catalogue::simpleFsEntrySector(ctx.state, p);
  std::array<uint8_t, kSectorBytes> sector{};
  catalogue::LayoutContext& layout = ctx.layout;
  if (layout.commands.readSectors(layout.device.address, kSectorBytes, lba, 1, sector.data(), true,
                                  layout.device.useShortCommands) != 0) {
    return false;
  }
  uint8_t* entry =
      sector.data() + size_t{p % (kSectorBytes / catalogue::kEntryBytes)} * catalogue::kEntryBytes;
  putBe16(entry + 10, static_cast<uint16_t>(p));
  entry[12] = 1;
  entry[13] = 1;
  return fencedWrite(ctx, fence, lba, 1, sector.data());
}

void closeFileDialog(catalogue::ManagerContext& ctx, int rowPosition) {
  catalogue::ManagerView& view = ctx.view;
  for (const char* control : kBothDialogs) view.setVisible(control, false);
  catalogue::setBusyControlsHiding(view, false, false);
  catalogue::refreshPartitionList(ctx, rowPosition);
  view.setWaitCursor(false);
  view.setEnabled(catalogue::ui::BTN_EditTitle, false);
  view.setVisible(catalogue::ui::CheckBox_Verify, false);
}

}  // namespace

DeleteOutcome deleteClicked(catalogue::ManagerContext& ctx) {
  catalogue::ManagerView& view = ctx.view;
  catalogue::LayoutContext& layout = ctx.layout;
  catalogue::LayoutState& state = ctx.state;
  app::TextTable& texts = layout.texts;

  view.setText(catalogue::ui::StatusBar_File, "");
  LsiRow selected;
  if (!selectedLsiRow(ctx, selected)) return DeleteOutcome::Nothing;
  const catalogue::SelectedRow& row = selected.row;
  lsi::LsiTable header{};
  const bool headerRead = lsi::readLsiTable(layout, row.firstSector, header) == 0;
  const bool lsiPartition = hasLsiTag(header);

  if (view.showMessage(texts.messageText(kTextDeleteImage), texts.messageText(kTextQuestion),
                       kBoxYesNo) != kResultYes) {
    // No deletes nothing; on an LSI partition it offers the partition's files instead.
    if (lsiPartition && openLsiDeleteDialog(ctx)) return DeleteOutcome::FileDialog;
    return DeleteOutcome::Declined;
  }

  view.setWaitCursor(true);
  catalogue::WriteFence fence = catalogue::rowWriteFence(layout, state, row);
  bool ok = fence.sound();
  if (!ok) showError(ctx, kTextBadLocation);
  const std::array<uint8_t, catalogue::kImageHeaderBytes> zeros{};

  // On Simple FS disks the header says whether the partition belongs to the LSI chain: one
  // that could not be read (its error box was shown) would be released as a plain image and
  // leave its neighbours pointing at a partition that is gone.
  if (ok && state.diskKind == catalogue::DiskKind::SimpleFs && !headerRead) ok = false;
  if (ok && state.diskKind == catalogue::DiskKind::SimpleFs) {
    const uint32_t p = row.entryIndex;
    std::vector<LsiMemberHeader> relinked;
    // A damaged chain has been refused (message 159), a failed write reported.
    if (lsiPartition) ok = unlinkFromChain(ctx, fence, p, header, relinked);
    if (ok) ok = releaseSimpleFsRun(layout, state, p);
    if (ok && p < state.simpleFsImageSizes.size()) state.simpleFsImageSizes[p] = 0;
    if (ok && lsiPartition) {
      ok = fencedWrite(ctx, fence, row.firstSector, catalogue::kImageHeaderSectors, zeros.data());
    }
    // Stopped after the neighbours let go but with the partition's file table still there:
    // the chain takes it back, so every member's links and count agree with what the disk
    // holds. Once the table is gone the chain without it is the right one.
    if (!ok && !relinked.empty()) {
      lsi::LsiTable now{};
      if (lsi::readLsiTable(layout, row.firstSector, now) == 0 && hasLsiTag(now)) {
        relinkNeighbours(ctx, fence, relinked);
      }
    }
  } else if (ok) {
    // The header first: from then on the partition lists as empty whatever follows.
    const uint64_t last = row.firstSector + std::max<uint64_t>(row.sectorCount, 1) - 1;
    ok = fencedWrite(ctx, fence, row.firstSector, catalogue::kImageHeaderSectors, zeros.data()) &&
         fencedWrite(ctx, fence, last, 1, zeros.data());
    if (ok && state.diskKind == catalogue::DiskKind::AutoPartition) {
      ok = catalogue::freeRun(layout, state, row.entryIndex);
    }
  }

  catalogue::refreshPartitionList(ctx, selected.position);
  view.setWaitCursor(false);
  return ok ? DeleteOutcome::Deleted : DeleteOutcome::Refused;
}

bool openLsiDeleteDialog(catalogue::ManagerContext& ctx) {
  catalogue::ManagerView& view = ctx.view;
  const lsi::LsiFileList files = lsiPresentFiles(ctx);
  if (files.empty()) return false;
  catalogue::showPagingControls(view, false);
  catalogue::setBusyControlsHiding(view, true, false);
  view.setVisible(catalogue::ui::Animate_Copy, false);
  std::vector<std::string> names;
  for (const lsi::LsiFileRecord& r : files) names.push_back(r.displayName);
  for (const char* control : kFileDialog) view.setVisible(control, true);
  view.setListItems(catalogue::ui::LsiSelectBox, names);
  return true;
}

void lsiDeleteCancelClicked(catalogue::ManagerContext& ctx) {
  catalogue::ManagerView& view = ctx.view;
  catalogue::showPagingControls(view, true);
  catalogue::setBusyControlsHiding(view, false, false);
  for (const char* control : kFileDialog) view.setVisible(control, false);
  view.setEnabled(catalogue::ui::BTN_EditTitle, false);
  view.setVisible(catalogue::ui::CheckBox_Verify, false);
}

bool lsiDeleteOkClicked(catalogue::ManagerContext& ctx) {
  catalogue::ManagerView& view = ctx.view;
  catalogue::LayoutContext& layout = ctx.layout;
  app::TextTable& texts = layout.texts;
  LsiRow selected;
  if (!selectedLsiRow(ctx, selected)) return false;
  const int pick = view.selectedListItem(catalogue::ui::LsiSelectBox);
  const lsi::LsiFileList files = lsiPresentFiles(ctx);
  if (pick < 0 || static_cast<size_t>(pick) >= files.size()) {
    showError(ctx, kTextSelectFile);
    view.setWaitCursor(true);
    closeFileDialog(ctx, selected.position);
    return false;
  }

  view.setWaitCursor(true);
  const uint64_t start = selected.row.firstSector;
  const lsi::LsiFileRecord& file = files[static_cast<size_t>(pick)];
  bool deleted = false;
  lsi::LsiTable table{};
  const catalogue::WriteFence fence = catalogue::rowWriteFence(layout, ctx.state, selected.row);
  if (!fence.sound()) {
    showError(ctx, kTextBadLocation);
  } else if (lsi::readLsiTable(layout, start, table) == 0 && lsi::hasLsiSignature(table.data())) {
    const uint8_t active = lsi::lsiCounter(table.data(), lsi::LsiCounter::ActiveFileCount);
    if (active > 0) {
      lsi::setLsiCounter(table.data(), lsi::LsiCounter::ActiveFileCount,
                         static_cast<uint8_t>(active - 1));
    }
    uint8_t* at = table.data() + file.tableOffset();
    lsi::LsiEntry e = lsi::decodeLsiEntry(at);
    e.inUse = 0;
    // The slot keeps the room of its first file, so a later file of at most that length
    // can take it again; a slot deleted before keeps the room it had.
    if (e.hasCapacity != 1) {
      e.hasCapacity = 1;
      e.capacitySectors = e.fileSectors;
    }
    lsi::encodeLsiEntry(e, at);
    deleted = fencedWrite(ctx, fence, start, lsi::kLsiTableSectors, table.data());
  }
  if (deleted) {
    view.showMessage(texts.messageText(kTextFileDeleted), texts.messageText(kTextInformation),
                     kBoxInformation);
  }
  closeFileDialog(ctx, selected.position);
  return deleted;
}

}  // namespace dv::transfer
