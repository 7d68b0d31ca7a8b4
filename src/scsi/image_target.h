// Disk-image files (regular, sparse, or block devices) answered as direct-access disks by
// our own small SBC target. Used for working on a dump of a copier disk, for the demo and
// under the tests' fault-injecting wrapper.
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

enum class ImageAccess {
  ReadWriteOrReadOnly,  // read-write when the file allows it, else read-only
  ReadOnly,             // never written: writes answer 07/27/00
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
  uint64_t identifier_ = 0;  // tells images apart in the device identification page
  std::string path_;
};

}  // namespace dv::scsi
