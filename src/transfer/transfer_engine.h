// The one place where loads and exports move data: the chunked copy loops between a file
// and consecutive disk sectors with their optional read-back verification, the two gauges
// and the track label, the remaining time, the Abort button, and the closing messages.
// Formats (CPM, ISO, DVM) say what goes where; this engine says how.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/partition_list.h"
#include "catalogue/write_fence.h"
#include "transfer/image_file.h"
#include "transfer/simple_fs_runs.h"
#include "transfer/transfer_result.h"

namespace dv::transfer {

inline constexpr uint32_t kChunkBytes = 65536;  // 128 disk sectors
inline constexpr uint32_t kChunkSectors = kChunkBytes / catalogue::kSectorBytes;
// Simple FS data never lies below this sector; a cursor that ran off its run points here.
inline constexpr uint64_t kLowestSimpleFsDataSector = 0x7FFE0;

// The two fixed buffers every chunk travels through. Allocated once, with the session.
struct TransferBuffers {
  std::array<uint8_t, kChunkBytes> transfer{};
  std::array<uint8_t, kChunkBytes> verify{};
  // Packed copies: the staged disk block of a load, the rebuilt file sectors of an export.
  std::array<uint8_t, kChunkBytes> staging{};
};

// Wall-clock seconds for the remaining-time estimate; tests put their own clock in.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowSeconds() = 0;
};
Clock& systemClock();

class TransferEngine;

struct TransferContext {
  catalogue::ManagerContext& manager;
  TransferBuffers& buffers;
  Clock& clock;
  // The engine of the transfer that is running (the window's timer ticks it), or null.
  TransferEngine* running = nullptr;
  // A run of transfers (a backup, a restore) gives its flows a context of their own; this
  // names the window's, whose `running` then follows every engine of the run as well.
  TransferContext* outer = nullptr;
};

// The sector gauge as the engine last set it (the window's gauge mirrors it).
struct SectorGauge {
  int64_t minimum = 0;
  int64_t maximum = 0;
  int64_t progress = 0;
};

// One transfer's copy machinery. Every disk write goes through writeSectors, which asks the
// fence first: a write the fence does not allow is never sent.
class TransferEngine {
 public:
  explicit TransferEngine(TransferContext& ctx);
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  TransferContext& context() { return ctx_; }
  catalogue::ManagerView& view() { return ctx_.manager.view; }

  // The sectors this transfer may write (loads). Exports leave it empty: they write nothing.
  void setFence(catalogue::WriteFence fence) { fence_ = std::move(fence); }
  const catalogue::WriteFence& fence() const { return fence_; }
  // Simple FS: the run the copy walks, and the partition that owns it.
  void setRun(RunCursor cursor, uint32_t owner);
  RunCursor* run() { return hasRun_ ? &cursor_ : nullptr; }
  // The readable sectors of an export on other disks (reads past them are refused).
  void setReadLimit(uint64_t first, uint64_t count);

  // Once per transfer, before the first track: clears the abort flag, sets the track
  // gauge to 0 of `tracks` and shows the file name in the status bar.
  void beginTransfer(const std::string& fileName, int64_t tracks);
  // Before each track: "n/m Tracks", the sector gauge 0 of `discSectors`, the start time,
  // and the remaining-time timer on. `trackLabel` replaces the n/m text when not empty.
  void beginTrack(int64_t discSectors, const std::string& trackLabel = {});
  // The sector gauge 0 of `maximum`, the start time and the timer, without a track label
  // (the LSI copies, which have no tracks).
  void beginGauge(int64_t maximum);
  // Moves the sector gauge to `progress` after a chunk of `bytesMoved` bytes copied by a
  // loop of the caller's own (the LSI copies).
  void setProgress(int64_t progress, uint64_t bytesMoved);
  // After a track that completed without error.
  void endTrack();
  // Timer off (every transfer's end, on every path).
  void stopTimer();

  // Copies `bytes` bytes from the file's position to the disk from `lba` on, in chunks of
  // at most 64 KiB; each track starts on a fresh sector and the tail of its last sector is
  // zero. `lba` becomes the sector after the last one written.
  TransferResult copyFileToDisk(ByteSource& file, uint64_t bytes, uint64_t& lba,
                                uint32_t discSectorSize);
  // Appends `bytes` bytes read from the disk from `lba` on to the file.
  TransferResult copyDiskToFile(ByteSink& file, uint64_t bytes, uint64_t& lba,
                                uint32_t discSectorSize);

  // Packed sectors (raw CD sectors stored without their sync pattern and header): `sectors`
  // sectors of `fileSectorBytes` bytes in the file, each kept on the disk without its first
  // `dropBytes` bytes, back to back across disk sectors. The load reads 16 file sectors at
  // a time and writes full 128-sector blocks through the staging buffer; only the last
  // block is cut short and padded with zeros. A Simple FS run's unit limits split a block
  // between two units.
  TransferResult copyPackedFileToDisk(ByteSource& file, uint64_t sectors, uint64_t& lba,
                                      uint32_t fileSectorBytes, uint32_t dropBytes);
  // The export: the stored bytes of each sector, behind `dropBytes` zero bytes, reading at
  // most 120 disk sectors at a time.
  TransferResult copyPackedDiskToFile(ByteSink& file, uint64_t sectors, uint64_t& lba,
                                      uint32_t fileSectorBytes, uint32_t dropBytes);

  // Writes `count` sectors from `data` at `lba` if the fence allows it (message 159 and
  // Aborted otherwise), then reads them back and compares when verification is on.
  TransferResult writeSectors(uint64_t lba, uint32_t count, const uint8_t* data);
  // Writes the 2048-byte image header to its 4 sectors, blank (first 16 bytes zero) or whole.
  TransferResult writeImageHeader(uint64_t lba, const uint8_t* header, size_t headerBytes,
                                  bool blank);
  // Reads sectors with the command error box on failure.
  bool readSectors(uint64_t lba, uint32_t count, uint8_t* data);

  // Timer_RemainTimer: the remaining-time label from the sector gauge and the start time.
  void remainTimerTick();
  const SectorGauge& sectorGauge() const { return gauge_; }
  // Data bytes moved so far in this transfer.
  uint64_t bytesMoved() const { return bytesMoved_; }

  // Lets the window run (repaint, Abort) and says whether the user asked to abort.
  bool abortRequested();

 private:
  bool verifyOn();
  TransferResult guardLocation(uint64_t lba);
  // Writes `count` sectors at `lba` on: on a Simple FS run the block is split where a unit
  // ends and continued in the next unit. `lba` becomes the sector after the last written.
  TransferResult writeThroughRun(uint64_t& lba, uint32_t count, const uint8_t* data);
  // The staged writer of packed loads: appends to the staging buffer and writes it as one
  // 128-sector block at `lba` whenever it is full; flushStaged writes what is left, its
  // last sector padded with zeros. Both empty the buffer after every write.
  TransferResult stageSectors(const uint8_t* data, size_t length, uint64_t& lba);
  TransferResult flushStaged(uint64_t& lba);
  // Shortens a read of `sectors` at `lba` to the current unit; Ok, or message 159 and
  // Aborted when the read would leave the partition.
  TransferResult limitRead(uint64_t lba, uint32_t& sectors);
  void showProgress(int64_t discSectors);
  // Message 159 ("Load disk localation is not correct!!") and Aborted.
  // After a chunk of `bytes` moved `sectors` sectors: the count, the sector gauge at
  // `discSectorsDone`, `lba` on (to the next unit of a run), and the window's turn. True
  // when the user asked to abort.
  bool chunkDone(uint64_t bytes, uint64_t discSectorsDone, uint64_t& lba, uint32_t sectors);
  TransferResult refuseLocation();

  TransferContext& ctx_;
  catalogue::WriteFence fence_;
  RunCursor cursor_;
  bool hasRun_ = false;
  uint32_t runOwner_ = 0;
  uint64_t readFirst_ = 0, readCount_ = 0;
  bool readLimited_ = false;
  SectorGauge gauge_;
  int64_t tracks_ = 0, tracksDone_ = 0;
  int64_t startTime_ = 0;
  uint64_t bytesMoved_ = 0;
  size_t stagedBytes_ = 0;
};

// "Remain:hh:mm:ss" (in the user's language) for `elapsed` seconds at `progress` of a
// gauge from `minimum` to `maximum`; hours are not reduced modulo 24. Empty before the
// first chunk (progress not above minimum).
std::string remainingTimeText(app::TextTable& texts, int64_t elapsed, const SectorGauge& gauge);

// A stop box (caption "Error") with message `text`, as every transfer flow shows its refusals.
void showError(catalogue::ManagerContext& ctx, int text);

// BTN_AbortClick: asks whether to abort; Yes sets the manager's abort flag.
void abortClicked(catalogue::ManagerContext& ctx);

// The closing message of a load or an export for `result` (none for Quiet and NoUnits).
void showLoadResult(catalogue::ManagerContext& ctx, TransferResult result, const std::string& path);
void showExportResult(catalogue::ManagerContext& ctx, TransferResult result,
                      const std::string& path);

using catalogue::trackSectorBytes;

}  // namespace dv::transfer
