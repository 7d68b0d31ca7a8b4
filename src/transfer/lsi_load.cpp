#include "transfer/lsi_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/ascii_text.h"
#include "base/byte_order.h"
#include "base/number_text.h"
#include "catalogue/control_names.h"
#include "catalogue/layout.h"
#include "lsi/lsi_records.h"
#include "lsi/lsi_table.h"
#include "transfer/image_file.h"
#include "transfer/lsi_chain.h"
#include "transfer/transfer_engine.h"

namespace dv::transfer {

namespace {

using catalogue::kSectorBytes;
using lsi::LsiCounter;
using lsi::LsiTable;

constexpr int kTextInformation = 3;
constexpr int kTextQuestion = 4;
constexpr int kTextReplace = 117;
constexpr int kTextBadLocation = 159;

constexpr std::array<uint8_t, 5> kLsiFileMagic = {0x84, 0x95, 0x59, 0x48, 0x01};

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the file goes and what the table becomes once it is there.
enum class Way { Reuse, Append, NewPartition };

struct Plan {
  Way way = Way::Append;
  uint64_t lba = 0;       // the file's first sector
  uint32_t slot = 0;      // the slot that receives it
  LsiTable table{};       // the 4 table sectors as they are to be written
  uint32_t previous = 0;  // new partition: the chain's old last member (0: a new chain)
  uint32_t chainLength = 1;
  std::vector<uint32_t> members;  // new partition: the chain, last member first
};

void raiseCounter(LsiTable& table, LsiCounter counter) {
  lsi::setLsiCounter(table.data(), counter,
                     static_cast<uint8_t>(lsi::lsiCounter(table.data(), counter) + 1));
}

// Header counters of a new slot (appended or the first of a new table).
void finishTable(LsiTable& table) {
  raiseCounter(table, LsiCounter::ActiveFileCount);
  lsi::setLsiCounter(table.data(), LsiCounter::TableFlag, 1);
  raiseCounter(table, LsiCounter::EntryCount);
}

size_t slotOffset(uint32_t slot) {
  return size_t{slot} * lsi::kLsiRecordBytes;
}

lsi::LsiEntry newSlot(uint32_t slot, uint64_t lba, uint32_t fileSectors, const std::string& name) {
  lsi::LsiEntry e;
  e.entryNumber = slot;
  e.fileLba = lba;
  e.fileSectors = fileSectors;
  e.inUse = 1;
  e.setName(name);
  return e;
}

// The lowest LSI partition other than `except`, into `member` (none: no chain yet). The list
// builds' type codes answer for the entries they made rows of; an entry on a page never
// listed is asked on the disk when it heads a run of units (a free unit or one inside a run
// holds no partition of its own). False when such a header could not be read: its error box
// was shown, and taking it for "not LSI" could start a second chain.
bool lowestChainMember(catalogue::ManagerContext& ctx, uint32_t except,
                       std::optional<uint32_t>& member) {
  const catalogue::ManagerState& m = ctx.manager;
  member.reset();
  for (uint32_t q = 1; q < m.rowTypeEntryCount; ++q) {
    if (q == except) continue;
    if (catalogue::rowTypeBuilt(m, q)) {
      if (catalogue::rowTypeCode(m, q) != "14") continue;
      member = q;
      return true;
    }
    const catalogue::SimpleFsEntry e = catalogue::readSimpleFsEntry(ctx.state, q);
    if (e.runUnits == 0 || e.ownerIndex != q) continue;
    LsiTable header{};
    if (lsi::readLsiTable(ctx.layout, catalogue::partitionStart(ctx.state, q), header) != 0) {
      return false;
    }
    if (catalogue::imageKindOf(header.data()) == catalogue::ImageKind::Lsi) {
      member = q;
      return true;
    }
  }
  return true;
}

class LsiLoad {
 public:
  LsiLoad(TransferContext& tctx, const std::string& givenPath)
      : tctx_(tctx), ctx_(tctx.manager), view_(ctx_.view), givenPath_(givenPath) {}

  TransferResult run();

 private:
  TransferResult prepare();
  TransferResult choose();
  TransferResult chooseNewPartition();
  TransferResult patchChain(TransferEngine& engine);
  void restoreChain(TransferEngine& engine);
  TransferResult markUnit(TransferEngine& engine);
  TransferResult copy(TransferEngine& engine);
  void buildTable();

  TransferContext& tctx_;
  catalogue::ManagerContext& ctx_;
  catalogue::ManagerView& view_;
  std::string givenPath_, path_;
  LsiRow selected_;
  uint32_t p_ = 0;
  uint64_t start_ = 0, dataStart_ = 0;
  ImageFile file_;
  uint64_t size_ = 0;
  std::string name_;
  catalogue::WriteFence fence_;
  Plan plan_;
  std::vector<LsiMemberHeader> patched_;
  bool refresh_ = true;
};

TransferResult LsiLoad::prepare() {
  app::TextTable& texts = ctx_.layout.texts;
  if (!file_.openForLoad(path_)) return TransferResult::FileError;
  std::array<uint8_t, 16> head{};
  if (file_.read(head.data(), head.size()) != head.size()) return TransferResult::FileError;
  if (!hasLsiFileMagic(head.data())) return TransferResult::BadFile;
  const int64_t size = file_.size();
  if (size < 0) return TransferResult::FileError;
  size_ = static_cast<uint64_t>(size);
  // The slot keeps the size in 32 bits: such a file cannot be described, let alone fit.
  if (size_ >= kLsiFileLimitBytes) return TransferResult::NoSpace;
  if (!lsiStoredName(path_, app::codePageFor(texts.language()), name_)) {
    return TransferResult::BadFile;
  }
  const std::string info = "LSI file name:" + baseName(path_) + "\nLSI file size:" +
                           oneDecimal(static_cast<double>(size_) / 1024.0 / 1024.0) + " MB";
  if (view_.showMessage(info, texts.messageText(kTextInformation), kBoxOkCancel) != kResultOk) {
    return TransferResult::Quiet;
  }
  catalogue::showPagingControls(view_, false);
  // Only an image header where the data goes means something would be overwritten: loading
  // into an existing LSI partition asks nothing.
  std::array<uint8_t, kSectorBytes> first{};
  ctx_.layout.commands.readSectors(ctx_.layout.device.address, kSectorBytes, dataStart_, 1,
                                   first.data(), true, ctx_.layout.device.useShortCommands);
  if (catalogue::hasImageSignature(first.data()) &&
      view_.showMessage(texts.messageText(kTextReplace), texts.messageText(kTextQuestion),
                        kBoxYesNo) != kResultYes) {
    return TransferResult::Quiet;
  }
  return TransferResult::Ok;
}

TransferResult LsiLoad::choose() {
  catalogue::LayoutContext& layout = ctx_.layout;
  LsiTable& table = plan_.table;
  if (lsi::readLsiTable(layout, start_, table) != 0) return TransferResult::Quiet;
  const uint64_t count = lsiOccupiedSectors(size_);
  const uint32_t fileSectors = static_cast<uint32_t>(size_ / 512);
  // A file never leaves its partition's unit, whatever the table says.
  const uint64_t end = start_ + catalogue::kSimpleFsUnitSectors;

  if (!lsi::hasLsiSignature(table.data())) {
    if (catalogue::hasImageSignature(table.data())) return TransferResult::NotLsi;
    if (dataStart_ + count > end) return TransferResult::NoSpace;
    plan_.way = Way::NewPartition;
    plan_.lba = dataStart_;
    plan_.slot = 1;
    return chooseNewPartition();
  }

  const lsi::LsiHeader header = lsi::decodeLsiHeader(table.data());
  const uint32_t entryCount = lsi::lsiEntryCount(header);
  // Every decision below comes from the table just read and checked: reading the slots
  // again would let a failed read (zeros) send the file somewhere else or past the budget.
  for (const lsi::LsiFileRecord& slot : lsi::collectFreeSlots(layout, table, entryCount)) {
    if (slot.entry.capacitySectors >= fileSectors) {
      plan_.way = Way::Reuse;
      plan_.slot = slot.slot;
      plan_.lba = slot.entry.fileLba;
      // A reserved slot outside its own partition is a damaged table, not a place to write.
      if (plan_.lba < dataStart_ || plan_.lba + count > end || !fence_.allows(plan_.lba, count)) {
        showError(ctx_, kTextBadLocation);
        return TransferResult::Quiet;
      }
      return TransferResult::Ok;
    }
  }

  if (header.entryCount >= lsi::kLsiMaxSlots) return TransferResult::TableFull;
  const uint32_t n = header.entryCount;
  plan_.way = Way::Append;
  plan_.slot = n + 1;
  if (n == 0) {
    plan_.lba = dataStart_;
  } else {
    const lsi::LsiEntry last = lsi::decodeLsiEntry(table.data() + slotOffset(n));
    plan_.lba = last.fileLba + last.occupiedSectors();
  }
  if (!lsiBudgetAllows(size_, lsi::lsiUsedSectors(layout, table, entryCount))) {
    return TransferResult::NoSpace;
  }
  // The copier's budget counts neither the room in front of the data nor the slots'
  // partial last sectors: the file must also end inside the partition.
  if (plan_.lba < dataStart_ || plan_.lba + count > end) return TransferResult::NoSpace;
  if (!fence_.allows(plan_.lba, count)) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  return TransferResult::Ok;
}

TransferResult LsiLoad::chooseNewPartition() {
  catalogue::LayoutState& state = ctx_.state;
  // The partition becomes a run of one unit of its own; one that heads a longer run would
  // leave that run's other units owned by nothing.
  const catalogue::SimpleFsEntry own = catalogue::readSimpleFsEntry(state, p_);
  if (own.runUnits > 1 || !catalogue::addSimpleFsEntrySector(state, fence_, p_) ||
      !fence_.allows(plan_.lba, lsiOccupiedSectors(size_))) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  std::optional<uint32_t> q;
  if (!lowestChainMember(ctx_, p_, q)) return TransferResult::Quiet;
  if (!q) return TransferResult::Ok;  // the first LSI partition: a chain of its own

  // The chain as the disk has it: forward from the member the list knows to the last one,
  // then back from there to the first. A chain that loops, leaves the table or reaches a
  // partition without an LSI table is damaged: refuse rather than relink it.
  const lsi::LsiChainWalk forward = walkChain(ctx_, *q, lsi::LsiLink::Next);
  if (!forward.complete) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  const lsi::LsiChainWalk back = walkChain(ctx_, forward.members.back(), lsi::LsiLink::Previous);
  if (!back.complete ||
      std::find(back.members.begin(), back.members.end(), p_) != back.members.end()) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  if (!fenceMemberHeaders(ctx_, fence_, back.members)) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  // The chain's length is taken from a header that was read: a failed read gives zeros, and
  // a new member would then write a chain length of 1 into every header of a longer chain.
  lsi::LsiTable qTable{};
  if (lsi::readLsiTable(ctx_.layout, catalogue::partitionStart(state, *q), qTable) != 0) {
    return TransferResult::Quiet;
  }
  if (!lsi::hasLsiSignature(qTable.data())) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  const lsi::LsiHeader qHeader = lsi::decodeLsiHeader(qTable.data());
  plan_.members = back.members;
  plan_.previous = back.members.front();
  plan_.chainLength = qHeader.chainLength + 1;
  return TransferResult::Ok;
}

// The chain learns of the new partition before any data is written.
TransferResult LsiLoad::patchChain(TransferEngine& engine) {
  std::vector<LsiMemberHeader> headers;
  if (!readMemberHeaders(ctx_, plan_.members, headers)) return TransferResult::Quiet;
  for (size_t i = 0; i < headers.size(); ++i) {
    LsiMemberHeader& h = headers[i];
    if (i == 0) patchHeaderField(h.after, kNextAt, p_);
    patchHeaderField(h.after, kChainLengthAt, plan_.chainLength);
    const TransferResult written = engine.writeSectors(
        catalogue::partitionStart(ctx_.state, h.member), lsi::kLsiTableSectors, h.after.data());
    if (written != TransferResult::Ok) return written;
    patched_.push_back(h);
  }
  return TransferResult::Ok;
}

// Puts back every header the chain patch wrote, as it was read.
void LsiLoad::restoreChain(TransferEngine& engine) {
  for (const LsiMemberHeader& h : patched_) {
    engine.writeSectors(catalogue::partitionStart(ctx_.state, h.member), lsi::kLsiTableSectors,
                        h.before.data());
  }
  patched_.clear();
}

// Marks the partition as a run of one unit of its own in the Simple FS table.
TransferResult LsiLoad::markUnit(TransferEngine& engine) {
  const uint64_t lba = catalogue::simpleFsEntrySector(ctx_.state, p_);
  std::array<uint8_t, kSectorBytes> sector{};
  if (!engine.readSectors(lba, 1, sector.data())) return TransferResult::Quiet;
  uint8_t* entry =
      sector.data() + size_t{p_ % (kSectorBytes / catalogue::kEntryBytes)} * catalogue::kEntryBytes;
  putBe16(entry + 10, static_cast<uint16_t>(p_));
  entry[12] = 1;
  entry[13] = 1;
  return engine.writeSectors(lba, 1, sector.data());
}

// The file, streamed through the transfer buffer in chunks of up to 128 sectors; the bytes
// of the last sector past the end of the file are zero.
TransferResult LsiLoad::copy(TransferEngine& engine) {
  uint8_t* buffer = tctx_.buffers.transfer.data();
  const uint64_t count = lsiOccupiedSectors(size_);
  if (!file_.seek(0)) return TransferResult::FileError;
  uint64_t remaining = size_;
  for (uint64_t done = 0; done < count;) {
    const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(count - done, kChunkSectors));
    const uint64_t bytes = std::min<uint64_t>(remaining, uint64_t{sectors} * kSectorBytes);
    if (file_.read(buffer, static_cast<size_t>(bytes)) != bytes) return TransferResult::FileError;
    std::memset(buffer + bytes, 0, size_t{sectors} * kSectorBytes - static_cast<size_t>(bytes));
    const TransferResult written = engine.writeSectors(plan_.lba + done, sectors, buffer);
    if (written != TransferResult::Ok) return written;
    done += sectors;
    remaining -= bytes;
    engine.setProgress(static_cast<int64_t>(done), bytes);
    if (engine.abortRequested()) return TransferResult::Aborted;
  }
  return TransferResult::Ok;
}

void LsiLoad::buildTable() {
  LsiTable& table = plan_.table;
  const uint32_t fileSectors = static_cast<uint32_t>(size_ / 512);
  switch (plan_.way) {
    case Way::Reuse: {
      lsi::LsiEntry e = lsi::decodeLsiEntry(table.data() + slotOffset(plan_.slot));
      e.fileSectors = fileSectors;
      e.inUse = 1;
      e.setName(name_);
      lsi::encodeLsiEntry(e, table.data() + slotOffset(plan_.slot));
      raiseCounter(table, LsiCounter::ActiveFileCount);
      break;
    }
    case Way::Append:
      lsi::encodeLsiEntry(newSlot(plan_.slot, plan_.lba, fileSectors, name_),
                          table.data() + slotOffset(plan_.slot));
      finishTable(table);
      break;
    case Way::NewPartition: {
      table.fill(0);
      lsi::LsiHeader h = lsi::newLsiHeader();
      h.chainLength = plan_.chainLength;
      h.partitionNumber = p_;
      h.partitionNumberCopy = p_;
      h.previousPartition = plan_.previous;
      lsi::encodeLsiHeader(h, table.data());
      lsi::encodeLsiEntry(newSlot(1, plan_.lba, fileSectors, name_), table.data() + slotOffset(1));
      finishTable(table);
      break;
    }
  }
}

TransferResult LsiLoad::run() {
  catalogue::LayoutContext& layout = ctx_.layout;
  catalogue::LayoutState& state = ctx_.state;

  view_.setText(catalogue::ui::StatusBar_File, "");
  ctx_.manager.abortRequested = false;
  if (!selectedLsiRow(ctx_, selected_)) return TransferResult::Quiet;
  // LSI partitions live only on Simple FS disks whose layout starts the disk; the window
  // offers the button nowhere else.
  if (state.diskKind != catalogue::DiskKind::SimpleFs || state.layoutBaseInUse) {
    return TransferResult::Quiet;
  }
  bool infoEnabled = view_.isEnabled(catalogue::ui::BTN_ImageInfo);
  p_ = selected_.row.entryIndex;
  fence_ = catalogue::rowWriteFence(layout, state, selected_.row);
  if (!fence_.sound()) {
    showError(ctx_, kTextBadLocation);
    return TransferResult::Quiet;
  }
  path_ = givenPath_;
  if (path_.empty() && !view_.chooseFile(catalogue::ui::OpenDialog_LSI, path_))
    return TransferResult::Quiet;
  start_ = catalogue::partitionStart(state, p_);
  dataStart_ = start_ + lsi::kLsiDataOffsetSectors;

  TransferEngine engine(tctx_);
  TransferResult result = prepare();
  const bool started = result == TransferResult::Ok;
  if (started) {
    ctx_.manager.transferRunning = true;
    catalogue::setBusyControlsHiding(view_, true, true);
    infoEnabled = false;
    result = choose();
    // Nothing was written: the list stays as it is.
    if (result == TransferResult::NoSpace || result == TransferResult::TableFull ||
        result == TransferResult::NotLsi) {
      refresh_ = false;
    }
  }
  engine.setFence(fence_);
  if (result == TransferResult::Ok) {
    engine.beginTransfer(path_, 1);
    engine.beginGauge(static_cast<int64_t>(lsiOccupiedSectors(size_)));
    if (plan_.way == Way::NewPartition) {
      result = patchChain(engine);
      if (result == TransferResult::Ok) result = markUnit(engine);
    }
    if (result == TransferResult::Ok) result = copy(engine);
    if (result == TransferResult::Ok) {
      buildTable();
      result = engine.writeSectors(start_, lsi::kLsiTableSectors, plan_.table.data());
    }
    if (result != TransferResult::Ok) restoreChain(engine);
    if (result == TransferResult::Aborted && plan_.way == Way::Reuse) refresh_ = false;
  }

  if (started && refresh_) catalogue::refreshPartitionList(ctx_, selected_.position);
  ctx_.manager.transferRunning = false;
  file_.close();
  engine.stopTimer();
  catalogue::setBusyControlsHiding(view_, false, false);
  view_.setEnabled(catalogue::ui::BTN_EditTitle, false);
  if (result != TransferResult::Ok) view_.setEnabled(catalogue::ui::BTN_ImageInfo, infoEnabled);
  showLoadResult(ctx_, result, path_);
  catalogue::showPagingControls(view_, true);
  return result;
}

}  // namespace

bool lsiBudgetAllows(uint64_t fileBytes, uint64_t usedSectors) {
  const uint64_t fileMegabytes = fileBytes / 1024 / 1024;
  const uint64_t usedMegabytes = usedSectors * kSectorBytes / 1024 / 1024;
  if (usedMegabytes >= kLsiBudgetMegabytes) return false;
  return fileMegabytes < kLsiBudgetMegabytes - usedMegabytes;
}

bool hasLsiFileMagic(const uint8_t* bytes) {
  for (size_t i = 0; i < kLsiFileMagic.size(); ++i) {
    if (upperAscii(bytes[i]) != upperAscii(kLsiFileMagic[i])) return false;
  }
  return true;
}

bool lsiStoredName(const std::string& path, app::CodePage page, std::string& bytes) {
  std::string name = baseName(path);
  if (!app::encodeText(name, page, bytes)) return false;
  // Cut whole characters off the end until the encoded name fits.
  while (bytes.size() > lsi::kLsiFileNameBytes) {
    while (!name.empty() && (static_cast<uint8_t>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty()) name.pop_back();
    if (!app::encodeText(name, page, bytes)) return false;
  }
  return true;
}

TransferResult loadLsiClicked(TransferContext& ctx, const std::string& path) {
  return LsiLoad(ctx, path).run();
}

}  // namespace dv::transfer
