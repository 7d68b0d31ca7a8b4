/*
 * Moves data between image files and disk sectors for loads and exports, and drives the window's
 * gauges, track label, remaining-time timer and message boxes around that movement. Every disk
 * write goes through writeSectors, which checks the fence, sends the command and, when Verify is
 * checked, reads the sectors back into a separate buffer and compares. The copy loops take chunks
 * through the transfer buffer, clip them against the Simple FS run cursor or the export's read
 * limit, and after each chunk move the sector on, update the gauge and let the window run so an
 * Abort click is seen. Packed copies strip or restore the leading bytes of each file sector, with
 * a load collecting whole 128-sector blocks in the staging buffer across calls through
 * stagedBytes_. The gauge and start time set by beginTrack or beginGauge are what remainTimerTick
 * later reads.
 */
#include "transfer/transfer_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/file_helpers.h"
#include "catalogue/control_names.h"

namespace dv::transfer {

namespace {

constexpr int kTextError = 1;
constexpr int kTextInformation = 3;
constexpr int kTextQuestion = 4;
constexpr int kTextImported = 118;
constexpr int kTextCantRead = 119;
constexpr int kTextProcessAbort = 120;
constexpr int kTextAborted = 121;
constexpr int kTextExported = 122;
constexpr int kTextCantWrite = 123;
constexpr int kTextAbortQuestion = 133;
constexpr int kTextBadFile = 136;
constexpr int kTextRemain = 157;
constexpr int kTextBadLocation = 159;
constexpr int kTextTracks = 201;
constexpr int kTextNoSpace = 302;
constexpr int kTextTableFull = 304;
constexpr int kTextNotLsi = 305;

// The clock used outside tests: whole seconds since the system clock's epoch, truncated by
// duration_cast.
class SystemClock : public Clock {
 public:
  int64_t nowSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// The gauge takes int, so 64-bit counts are clamped into 0..2147483647; 5,000,000,000 shows as
// 2147483647 and a negative value as 0.
int gaugeValue(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, 0, 0x7FFFFFFF));
}

// The file message, the path in single quotes, a blank line, then the process-abort text.
std::string fileProblem(app::TextTable& texts, int what, const std::string& path) {
  return texts.messageText(what) + " '" + path + "'\n\n" + texts.messageText(kTextProcessAbort);
}

}  // namespace

// A function-local static, so one instance is built on the first call and shared by every later
// caller.
Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

TransferEngine::TransferEngine(TransferContext& ctx) : ctx_(ctx) {
  // Walks the whole outer chain, so the window's context, whose timer ticks `running`, also points
  // at this engine during a backup or restore run.
  for (TransferContext* c = &ctx_; c != nullptr; c = c->outer) c->running = this;
}

TransferEngine::~TransferEngine() {
  // Clears every link of the same chain back to null when the engine goes away.
  for (TransferContext* c = &ctx_; c != nullptr; c = c->outer) c->running = nullptr;
}

// With hasRun_ set, the copy loops clip each chunk at the end of the current unit and let the
// cursor move lba to the next unit.
void TransferEngine::setRun(RunCursor cursor, uint32_t owner) {
  cursor_ = std::move(cursor);
  hasRun_ = true;
  runOwner_ = owner;
}

// limitRead then refuses any read not wholly inside sectors first .. first+count-1.
void TransferEngine::setReadLimit(uint64_t first, uint64_t count) {
  readFirst_ = first;
  readCount_ = count;
  readLimited_ = true;
}

void TransferEngine::beginTransfer(const std::string& fileName, int64_t tracks) {
  // Cleared here so that an Abort answered for an earlier transfer does not stop this one after
  // its first chunk.
  ctx_.manager.manager.abortRequested = false;
  tracks_ = tracks;
  tracksDone_ = 0;
  view().setGauge(catalogue::ui::PercentBar_Track, 0, gaugeValue(tracks), 0);
  view().setText(catalogue::ui::StatusBar_File, fileName);
}

void TransferEngine::beginTrack(int64_t discSectors, const std::string& trackLabel) {
  app::TextTable& texts = ctx_.manager.layout.texts;
  // tracksDone_ counts finished tracks, so before the third of five tracks the label reads "2/5"
  // followed by the tracks text.
  view().setText(catalogue::ui::Label_Tracks,
                 trackLabel.empty() ? std::to_string(tracksDone_) + "/" + std::to_string(tracks_) +
                                          " " + texts.messageText(kTextTracks)
                                    : trackLabel);
  beginGauge(discSectors);
}

void TransferEngine::beginGauge(int64_t maximum) {
  gauge_ = SectorGauge{0, maximum, 0};
  view().setGauge(catalogue::ui::PercentBar_Progress, 0, gaugeValue(maximum), 0);
  // The start time is taken per gauge, so the remaining-time estimate covers only the current
  // track.
  startTime_ = ctx_.clock.nowSeconds();
  view().setEnabled(catalogue::ui::Timer_Remain, true);
}

void TransferEngine::setProgress(int64_t progress, uint64_t bytesMoved) {
  // Progress is absolute while the byte count accumulates across calls.
  gauge_.progress = progress;
  bytesMoved_ += bytesMoved;
  view().setGauge(catalogue::ui::PercentBar_Progress, 0, gaugeValue(gauge_.maximum),
                  gaugeValue(progress));
}

void TransferEngine::endTrack() {
  ++tracksDone_;
  view().stepGauge(catalogue::ui::PercentBar_Track, 1);
}

void TransferEngine::stopTimer() {
  view().setEnabled(catalogue::ui::Timer_Remain, false);
}

bool TransferEngine::verifyOn() {
  // Read at each write, so toggling the box mid-transfer changes the checks of later writes.
  return view().isChecked(catalogue::ui::CheckBox_Verify);
}

bool TransferEngine::abortRequested() {
  // Pending events run first, so a click handled by abortClicked can set the flag before it is
  // read here.
  view().processPendingEvents();
  return ctx_.manager.manager.abortRequested;
}

bool TransferEngine::readSectors(uint64_t lba, uint32_t count, uint8_t* data) {
  catalogue::LayoutContext& layout = ctx_.manager.layout;
  // Success means the command returned 0.
  return layout.commands.readSectors(layout.device.address, catalogue::kSectorBytes, lba, count,
                                     data, true, layout.device.useShortCommands) == 0;
}

// Used by copyFileToDisk before each write: Simple FS sectors below kLowestSimpleFsDataSector and
// sector 0 of an auto-partition disk are refused with message 159.
TransferResult TransferEngine::guardLocation(uint64_t lba) {
  const catalogue::DiskKind kind = ctx_.manager.state.diskKind;
  const bool bad = (kind == catalogue::DiskKind::SimpleFs && lba < kLowestSimpleFsDataSector) ||
                   (kind == catalogue::DiskKind::AutoPartition && lba == 0);
  return bad ? refuseLocation() : TransferResult::Ok;
}

TransferResult TransferEngine::refuseLocation() {
  showError(ctx_.manager, kTextBadLocation);
  return TransferResult::Aborted;
}

// A command failure or a verify mismatch returns Quiet with no box shown here; only a fence
// refusal shows message 159.
TransferResult TransferEngine::writeSectors(uint64_t lba, uint32_t count, const uint8_t* data) {
  catalogue::LayoutContext& layout = ctx_.manager.layout;
  if (!fence_.allows(lba, count)) return refuseLocation();
  if (layout.commands.writeSectors(layout.device.address, catalogue::kSectorBytes, lba, count, data,
                                   layout.device.useShortCommands) != 0) {
    return TransferResult::Quiet;
  }
  if (verifyOn()) {
    // The read-back goes to the verify buffer so that `data`, often the transfer or staging
    // buffer, stays intact for the comparison.
    uint8_t* check = ctx_.buffers.verify.data();
    if (!readSectors(lba, count, check)) return TransferResult::Quiet;
    if (std::memcmp(check, data, size_t{count} * catalogue::kSectorBytes) != 0) {
      return TransferResult::Quiet;
    }
  }
  return TransferResult::Ok;
}

TransferResult TransferEngine::writeImageHeader(uint64_t lba, const uint8_t* header,
                                                size_t headerBytes, bool blank) {
  uint8_t* buffer = ctx_.buffers.transfer.data();
  // Zeroing first means a header shorter than 2048 bytes is padded with zeros; a longer one is cut
  // at 2048.
  std::memset(buffer, 0, catalogue::kImageHeaderBytes);
  std::memcpy(buffer, header, std::min(headerBytes, catalogue::kImageHeaderBytes));
  // While the signature and the format tag are zero the partition holds no image.
  if (blank) std::memset(buffer, 0, 16);
  return writeSectors(lba, catalogue::kImageHeaderSectors, buffer);
}

TransferResult TransferEngine::copyFileToDisk(ByteSource& file, uint64_t bytes, uint64_t& lba,
                                              uint32_t discSectorSize) {
  // Each pass reads at most 64 KiB from the file, writes it as whole 512-byte sectors, and then
  // hands the step to chunkDone.
  uint8_t* buffer = ctx_.buffers.transfer.data();
  uint64_t remaining = bytes;
  while (remaining > 0) {
    uint64_t n = std::min<uint64_t>(remaining, kChunkBytes);
    if (hasRun_) {
      const uint32_t wanted = static_cast<uint32_t>((n + 511) / 512);
      const uint32_t allowed = cursor_.limitChunk(lba, wanted);
      // Shortened at the unit's end, and never longer than what is left to copy.
      if (allowed < wanted) n = std::min<uint64_t>(uint64_t{allowed} * 512, remaining);
    }
    const uint32_t sectors = static_cast<uint32_t>((n + 511) / 512);
    // Checked before the file read, so no file bytes are consumed for a chunk that cannot be
    // written.
    if (n == 0) return refuseLocation();  // the cursor ran off its run
    if (file.read(buffer, static_cast<size_t>(n)) != n) return TransferResult::FileError;
    // A short last chunk of 1000 bytes takes 2 sectors, and the last 24 bytes of the second are
    // zeroed.
    std::memset(buffer + n, 0, size_t{sectors} * 512 - static_cast<size_t>(n));
    if (TransferResult guard = guardLocation(lba); guard != TransferResult::Ok) return guard;
    if (TransferResult written = writeSectors(lba, sectors, buffer);
        written != TransferResult::Ok) {
      return written;
    }
    remaining -= n;
    // Progress is counted in disc sectors, rounded down: 100000 bytes at 2048 bytes per sector
    // show 48. The max with 1 keeps a zero sector size from dividing by zero.
    if (chunkDone(n, (bytes - remaining) / std::max<uint32_t>(discSectorSize, 1), lba, sectors)) {
      return TransferResult::Aborted;
    }
  }
  return TransferResult::Ok;
}

TransferResult TransferEngine::limitRead(uint64_t lba, uint32_t& sectors) {
  // The run only shortens the read; the read limit below never shortens, it refuses the whole
  // chunk.
  if (hasRun_) sectors = cursor_.limitChunk(lba, sectors);
  // An export reads its own partition only: a header that claims more data than the
  // partition holds stops here instead of copying other images into the file.
  const bool outside =
      sectors == 0 || (hasRun_ && lba < kLowestSimpleFsDataSector) ||
      (readLimited_ && (lba < readFirst_ || lba - readFirst_ + sectors > readCount_));
  return outside ? refuseLocation() : TransferResult::Ok;
}

void TransferEngine::showProgress(int64_t discSectors) {
  gauge_.progress = discSectors;
  view().setGauge(catalogue::ui::PercentBar_Progress, 0, gaugeValue(gauge_.maximum),
                  gaugeValue(gauge_.progress));
}

bool TransferEngine::chunkDone(uint64_t bytes, uint64_t discSectorsDone, uint64_t& lba,
                               uint32_t sectors) {
  // The disk sector count moves lba first; with a run, afterChunk may then move it on to the next
  // unit's first sector.
  bytesMoved_ += bytes;
  showProgress(static_cast<int64_t>(discSectorsDone));
  lba += sectors;
  if (hasRun_) lba = cursor_.afterChunk(lba);
  return abortRequested();
}

TransferResult TransferEngine::copyDiskToFile(ByteSink& file, uint64_t bytes, uint64_t& lba,
                                              uint32_t discSectorSize) {
  uint8_t* buffer = ctx_.buffers.transfer.data();
  uint64_t remaining = bytes;
  while (remaining > 0) {
    uint32_t sectors =
        static_cast<uint32_t>(std::min<uint64_t>((remaining + 511) / 512, kChunkSectors));
    if (TransferResult limited = limitRead(lba, sectors); limited != TransferResult::Ok) {
      return limited;
    }
    if (!readSectors(lba, sectors, buffer)) return TransferResult::Quiet;
    // Whole sectors are read but only the bytes still owed are written, so with 1000 bytes left, 2
    // sectors are read and 1000 bytes go to the file.
    const uint64_t n = std::min<uint64_t>(remaining, uint64_t{sectors} * 512);
    if (!file.write(buffer, static_cast<size_t>(n))) return TransferResult::FileError;
    remaining -= n;
    if (chunkDone(n, (bytes - remaining) / std::max<uint32_t>(discSectorSize, 1), lba, sectors)) {
      return TransferResult::Aborted;
    }
  }
  return TransferResult::Ok;
}

TransferResult TransferEngine::writeThroughRun(uint64_t& lba, uint32_t count, const uint8_t* data) {
  while (count > 0) {
    // A unit limit cuts the block; the cursor then moves on, also when nothing is left
    // (the early limit of a first unit moves it all the same).
    const uint32_t n = hasRun_ ? cursor_.limitChunk(lba, count) : count;
    if (n > 0) {
      if (lba == 0) return refuseLocation();  // the cursor ran off its run
      if (TransferResult written = writeSectors(lba, n, data); written != TransferResult::Ok) {
        return written;
      }
      data += size_t{n} * catalogue::kSectorBytes;
      count -= n;
      lba += n;
    }
    if (hasRun_) lba = cursor_.afterChunk(lba);
  }
  return TransferResult::Ok;
}

TransferResult TransferEngine::copyPackedFileToDisk(ByteSource& file, uint64_t sectors,
                                                    uint64_t& lba, uint32_t fileSectorBytes,
                                                    uint32_t dropBytes) {
  constexpr uint32_t kSectorsPerRead = 16;
  // Unsigned arithmetic: dropBytes must not exceed fileSectorBytes. With 2352-byte sectors and 16
  // dropped, 2336 bytes of each are kept.
  const uint32_t kept = fileSectorBytes - dropBytes;
  uint8_t* buffer = ctx_.buffers.transfer.data();
  // Reset so that nothing left in the staging buffer by an earlier packed load is written into
  // this image.
  stagedBytes_ = 0;
  uint64_t done = 0;
  while (done < sectors) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kSectorsPerRead, sectors - done));
    const size_t bytes = size_t{n} * fileSectorBytes;
    if (file.read(buffer, bytes) != bytes) return TransferResult::FileError;
    // Each sector loses its first bytes; the kept bytes close up in place.
    for (uint32_t i = 0; i < n; ++i) {
      // memmove because source and destination overlap: 16 sectors of 37632 bytes close up to
      // 37376 bytes at the buffer's start.
      std::memmove(buffer + size_t{i} * kept, buffer + size_t{i} * fileSectorBytes + dropBytes,
                   kept);
    }
    const size_t length = size_t{n} * kept;
    if (TransferResult staged = stageSectors(buffer, length, lba); staged != TransferResult::Ok) {
      return staged;
    }
    done += n;
    bytesMoved_ += length;
    // This gauge counts file sectors, not disk sectors.
    showProgress(static_cast<int64_t>(done));
    if (abortRequested()) return TransferResult::Aborted;
  }
  return flushStaged(lba);
}

TransferResult TransferEngine::stageSectors(const uint8_t* data, size_t length, uint64_t& lba) {
  uint8_t* staged = ctx_.buffers.staging.data();
  size_t taken = 0;
  while (taken < length) {
    // Example: with 60000 bytes staged, 37376 new bytes fill the buffer with 5536, a 128-sector
    // block is written, and the other 31840 start the next block.
    const size_t part = std::min(length - taken, kChunkBytes - stagedBytes_);
    std::memcpy(staged + stagedBytes_, data + taken, part);
    stagedBytes_ += part;
    taken += part;
    if (stagedBytes_ == kChunkBytes) {
      stagedBytes_ = 0;
      if (TransferResult written = writeThroughRun(lba, kChunkSectors, staged);
          written != TransferResult::Ok) {
        return written;
      }
    }
  }
  return TransferResult::Ok;
}

TransferResult TransferEngine::flushStaged(uint64_t& lba) {
  if (stagedBytes_ == 0) return TransferResult::Ok;
  uint8_t* staged = ctx_.buffers.staging.data();
  // Rounds up to whole sectors: 31840 staged bytes become 63 sectors, with 416 zero bytes after
  // the data.
  const uint32_t count = static_cast<uint32_t>((stagedBytes_ + 511) / 512);
  std::memset(staged + stagedBytes_, 0, size_t{count} * 512 - stagedBytes_);
  stagedBytes_ = 0;
  return writeThroughRun(lba, count, staged);
}

TransferResult TransferEngine::copyPackedDiskToFile(ByteSink& file, uint64_t sectors, uint64_t& lba,
                                                    uint32_t fileSectorBytes, uint32_t dropBytes) {
  // 120 disk sectors and a carry of less than one stored sector fit the transfer buffer;
  // the sectors rebuilt from them fit the staging buffer.
  constexpr uint32_t kSectorsPerRead = 120;
  const uint32_t kept = fileSectorBytes - dropBytes;
  uint8_t* buffer = ctx_.buffers.transfer.data();
  uint8_t* out = ctx_.buffers.staging.data();
  // The stored length in bytes. Reads continue until it is covered, and a final partial sector's
  // padding is not rebuilt, because of the `rebuilt + j < sectors` bound.
  uint64_t remaining = sectors * kept;
  uint64_t rebuilt = 0;
  size_t carry = 0;
  while (remaining > 0) {
    uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>((remaining + 511) / 512, kSectorsPerRead));
    if (TransferResult limited = limitRead(lba, count); limited != TransferResult::Ok) {
      return limited;
    }
    // New sectors are read in behind the carry, the bytes left from the previous read that did not
    // yet fill a stored sector.
    if (!readSectors(lba, count, buffer + carry)) return TransferResult::Quiet;
    carry += size_t{count} * 512;
    size_t used = 0;
    size_t j = 0;
    // Example with 2336 kept bytes: 120 sectors give 61440 bytes, from which 26 file sectors are
    // rebuilt (60736 bytes), leaving 704 to carry.
    while (carry - used >= kept && rebuilt + j < sectors) {
      uint8_t* sector = out + j * fileSectorBytes;
      std::memset(sector, 0, dropBytes);
      std::memcpy(sector + dropBytes, buffer + used, kept);
      used += kept;
      ++j;
    }
    std::memmove(buffer, buffer + used, carry - used);
    carry -= used;
    if (!file.write(out, j * fileSectorBytes)) return TransferResult::FileError;
    // The min keeps the last read, which covers more than is left, from wrapping below zero.
    remaining -= std::min<uint64_t>(remaining, uint64_t{count} * 512);
    rebuilt += j;
    bytesMoved_ += j * fileSectorBytes;
    showProgress(static_cast<int64_t>(rebuilt));
    lba += count;
    // Unlike the other loops, this one steps lba itself instead of calling chunkDone, since
    // progress here is counted in rebuilt file sectors.
    if (hasRun_) lba = cursor_.afterChunk(lba);
    if (abortRequested()) return TransferResult::Aborted;
  }
  return TransferResult::Ok;
}

void TransferEngine::remainTimerTick() {
  const std::string text =
      remainingTimeText(ctx_.manager.layout.texts, ctx_.clock.nowSeconds() - startTime_, gauge_);
  // An empty text, before any progress, leaves the label as it was.
  if (!text.empty()) view().setText(catalogue::ui::Label_Remain, text);
}

std::string remainingTimeText(app::TextTable& texts, int64_t elapsed, const SectorGauge& gauge) {
  if (gauge.progress <= gauge.minimum) return {};
  const double e = static_cast<double>(elapsed);
  // The time per step scaled to the whole gauge, minus the time spent: 30 s elapsed at progress
  // 250 of 0..999 gives 30*1000/250-30 = 90 s, shown as 0 h 1 min 30 s.
  const double remaining = e * static_cast<double>(gauge.maximum - gauge.minimum + 1) /
                               static_cast<double>(gauge.progress - gauge.minimum) -
                           e;
  int hours = 0, minutes = 0, seconds = 0;
  app::splitSeconds(remaining, &hours, &minutes, &seconds, nullptr);
  char line[128];
  // The format comes from the text table. The output is cut to 127 characters by snprintf.
  std::snprintf(line, sizeof line, texts.messageText(kTextRemain).c_str(), hours, minutes, seconds);
  return line;
}

void showError(catalogue::ManagerContext& ctx, int text) {
  app::TextTable& texts = ctx.layout.texts;
  ctx.view.showMessage(texts.messageText(text), texts.messageText(kTextError), kBoxError);
}

void abortClicked(catalogue::ManagerContext& ctx) {
  app::TextTable& texts = ctx.layout.texts;
  if (ctx.view.showMessage(texts.messageText(kTextAbortQuestion), texts.messageText(kTextQuestion),
                           kBoxYesNo) == kResultYes) {
    // Only the flag is set here; a copy loop sees it at its next abortRequested call, after the
    // current chunk.
    ctx.manager.abortRequested = true;
  }
}

namespace {

// The closing box of a transfer: loads and exports differ only in their success and file
// texts. A load finds a file unusable; an export, a header its file cannot hold.
void showResult(catalogue::ManagerContext& ctx, TransferResult result, const std::string& path,
                bool load) {
  app::TextTable& texts = ctx.layout.texts;
  const std::string error = texts.messageText(kTextError);
  switch (result) {
    case TransferResult::Ok:
      ctx.view.showMessage(texts.messageText(load ? kTextImported : kTextExported),
                           texts.messageText(kTextInformation), kBoxInformation);
      break;
    case TransferResult::FileError:
      ctx.view.showMessage(fileProblem(texts, load ? kTextCantRead : kTextCantWrite, path), error,
                           kBoxError);
      break;
    case TransferResult::Aborted:
      ctx.view.showMessage(texts.messageText(kTextAborted), error, kBoxError);
      break;
    case TransferResult::BadFile:
      ctx.view.showMessage(texts.messageText(kTextBadFile), error, kBoxError);
      break;
    // The LSI load's own refusals, each found before anything was written.
    case TransferResult::NoSpace:
      if (load) ctx.view.showMessage(texts.messageText(kTextNoSpace), error, kBoxPlain);
      break;
    case TransferResult::TableFull:
      if (load) ctx.view.showMessage(texts.messageText(kTextTableFull), error, kBoxPlain);
      break;
    case TransferResult::NotLsi:
      if (load) ctx.view.showMessage(texts.messageText(kTextNotLsi), error, kBoxPlain);
      break;
    case TransferResult::Quiet:
    // Both show nothing here, since their own box was shown where they arose.
    case TransferResult::NoUnits:
      break;
  }
}

}  // namespace

void showLoadResult(catalogue::ManagerContext& ctx, TransferResult result,
                    const std::string& path) {
  showResult(ctx, result, path, true);
}

void showExportResult(catalogue::ManagerContext& ctx, TransferResult result,
                      const std::string& path) {
  showResult(ctx, result, path, false);
}

}  // namespace dv::transfer
