// The test device: an image target behind a wrapper that injects faults and records every
// write, so a test can fail the n-th write, fail reads in a range, make a disk lie about
// what it stored, refuse 16-byte commands, vanish, and check afterwards exactly which
// sectors an action wrote. The product's image target keeps no such record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scsi/image_target.h"
#include "scsi/platform_ops.h"

namespace dv::test {

// Faults a test can inject. Defaults inject nothing.
struct FaultPlan {
  int failWriteNumber = 0;  // the n-th WRITE command (1-based) fails; 0 = none
  // The n-th command of any kind (1-based, counted from the last resetCommandCount) fails
  // with a medium error, as a disk that gives up at any point of an action; 0 = none.
  int failCommandNumber = 0;
  // From the n-th command on (1-based, same count) every command fails, as a disk that
  // loses power or its cable part way through an action; 0 = none.
  int failFromCommandNumber = 0;
  scsi::SenseCode writeFailSense{0x03, 0x0C, 0x00};
  uint64_t failReadFirst = 0;  // READs touching [first, first + count) fail
  uint64_t failReadCount = 0;
  scsi::SenseCode readFailSense{0x03, 0x11, 0x00};
  // READs of sectors in [first, first + count) succeed but return their first byte flipped,
  // as a disk that did not store what it was sent.
  uint64_t corruptReadFirst = 0;
  uint64_t corruptReadCount = 0;
  bool refuse16ByteCommands = false;  // READ/WRITE(16), READ CAPACITY(16): 05/20/00
  bool capacity10AllOnes = false;     // READ CAPACITY(10) answers last LBA 0xFFFFFFFF
  bool failCapacity = false;          // both capacity commands fail with 03/11/00
  bool vanished = false;              // every call fails at the transport (device gone)
  // Requests carrying more bytes than this fail at the adapter (system error 87), as a host
  // adapter refuses a transfer above its limit; 0 = no limit.
  uint32_t maxTransferBytes = 0;
};

struct WriteRecord {
  uint64_t lba = 0;
  uint32_t count = 0;
  friend bool operator==(const WriteRecord&, const WriteRecord&) = default;
};

// Sectors [lba, lba + count).
struct SectorRange {
  uint64_t lba = 0;
  uint64_t count = 0;
  friend bool operator==(const SectorRange&, const SectorRange&) = default;
};

class FaultyDisk : public scsi::ScsiDevice {
 public:
  explicit FaultyDisk(std::shared_ptr<scsi::ImageTarget> target) : target_(std::move(target)) {}

  bool execute(scsi::PassThroughRecord& record, int& systemError) override;
  // Runs the commands one after another, as an image file does, and keeps the batch's size.
  void executeBatch(std::span<scsi::BatchCommand> commands) override;

  FaultPlan& faults() { return faults_; }
  // The size of every batch received, in order.
  const std::vector<size_t>& batches() const { return batches_; }
  // Every WRITE command received, in order, whether it succeeded or not.
  const std::vector<WriteRecord>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  // Commands received since the last reset, of every kind, failed ones included.
  int commandCount() const { return commands_; }
  void resetCommandCount() { commands_ = 0; }

  // The write guard: from now on a WRITE touching any sector outside `allowed` is refused
  // (medium error, nothing written) and kept in strayWrites(), so a test can say which
  // sectors an action may touch and fail on any other.
  void guardWrites(std::vector<SectorRange> allowed);
  void stopGuarding();
  bool allowedByGuard(uint64_t lba, uint64_t count) const;
  const std::vector<WriteRecord>& strayWrites() const { return strayWrites_; }
  // A benchmark moving gigabytes keeps no record: its memory must not grow with the image.
  void setRecording(bool on) { recording_ = on; }
  uint64_t sectorCount() const { return target_->sectorCount(); }
  uint32_t sectorSize() const { return target_->sectorSize(); }
  bool readOnly() const { return target_->readOnly(); }
  const std::string& path() const { return target_->path(); }
  scsi::ImageTarget& image() { return *target_; }

 private:
  std::shared_ptr<scsi::ImageTarget> target_;
  FaultPlan faults_;
  std::vector<WriteRecord> writes_;
  int writeCommands_ = 0;
  int commands_ = 0;
  bool recording_ = true;
  bool guarding_ = false;
  std::vector<SectorRange> allowed_;  // sorted, merged
  std::vector<WriteRecord> strayWrites_;
  std::vector<size_t> batches_;
};

}  // namespace dv::test
