// Disk-image files (regular, sparse, or block devices) answered as direct-access disks by
// our own small SBC target. Used for working on a dump of a copier disk, for the demo and
// as the test device, with fault injection and a record of every write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scsi/platform_ops.h"

namespace dv::scsi {

struct SenseCode {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  friend bool operator==(const SenseCode&, const SenseCode&) = default;
};

// Faults a test can inject. Defaults inject nothing.
struct FaultPlan {
  int failWriteNumber = 0;  // the n-th WRITE command (1-based) fails; 0 = none
  SenseCode writeFailSense{0x03, 0x0C, 0x00};
  uint64_t failReadFirst = 0;  // READs touching [first, first + count) fail
  uint64_t failReadCount = 0;
  SenseCode readFailSense{0x03, 0x11, 0x00};
  bool refuse16ByteCommands = false;  // READ/WRITE(16), READ CAPACITY(16): 05/20/00
  bool capacity10AllOnes = false;     // READ CAPACITY(10) answers last LBA 0xFFFFFFFF
  bool failCapacity = false;          // both capacity commands fail with 03/11/00
  bool vanished = false;              // every call fails at the transport (device gone)
  // Requests carrying more bytes than this fail at the adapter (system error 87), as a host
  // adapter refuses a transfer above its limit; 0 = no limit.
  uint32_t maxTransferBytes = 0;
};

enum class ImageAccess {
  ReadWriteOrReadOnly,  // read-write when the file allows it, else read-only
  ReadOnly,             // never written: writes answer 07/27/00
};

struct WriteRecord {
  uint64_t lba = 0;
  uint32_t count = 0;
  friend bool operator==(const WriteRecord&, const WriteRecord&) = default;
};

class ImageTarget : public ScsiDevice {
 public:
  // Opens read-write, falling back to read-only. nullptr with `error` set on failure.
  // `sectorSize` other than 512 is for checking that such disks are left alone.
  static std::shared_ptr<ImageTarget> open(const std::string& path, std::string* error,
                                           uint32_t sectorSize = 512,
                                           ImageAccess access = ImageAccess::ReadWriteOrReadOnly);
  ~ImageTarget() override;

  bool execute(PassThroughRecord& record, int& systemError) override;

  FaultPlan& faults() { return faults_; }
  const std::vector<WriteRecord>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  uint64_t sectorCount() const { return sectorCount_; }
  uint32_t sectorSize() const { return sectorSize_; }
  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }

 private:
  ImageTarget() = default;
  void answer(PassThroughRecord& record);
  void checkCondition(PassThroughRecord& record, SenseCode sense);
  bool sendData(PassThroughRecord& record, const uint8_t* data, size_t length, size_t allocation);
  void inquiry(PassThroughRecord& record);
  void readCapacity10(PassThroughRecord& record);
  void readCapacity16(PassThroughRecord& record);
  void readWrite(PassThroughRecord& record, bool write, uint64_t lba, uint32_t count);
  void synchronizeCache(PassThroughRecord& record);

  int fd_ = -1;
  bool readOnly_ = false;
  uint32_t sectorSize_ = 512;
  uint64_t sectorCount_ = 0;
  int writeCommands_ = 0;
  uint64_t identifier_ = 0;  // tells images apart in the device identification page
  std::string path_;
  FaultPlan faults_;
  std::vector<WriteRecord> writes_;
};

}  // namespace dv::scsi
