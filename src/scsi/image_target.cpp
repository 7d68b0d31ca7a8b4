/*
 * Answers SCSI commands for a disk backed by a regular file or block device. `open` checks the
 * sector size and file type, opens the path and measures it; sizes of whole sectors only are
 * exposed. `execute` passes each pass-through record to `answer`, which checks the CDB length and
 * dispatches on the opcode. Each handler either moves data through the record's buffer or sets
 * fixed-format sense with CHECK CONDITION. Command failures are thus reported in the record, and
 * `execute` itself fails only when a transfer has no buffer.
 */
#include "scsi/image_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"

namespace dv::scsi {

namespace {

constexpr SenseCode kLbaOutOfRange{0x05, 0x21, 0x00};
constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
constexpr SenseCode kInvalidField{0x05, 0x24, 0x00};
constexpr SenseCode kWriteProtected{0x07, 0x27, 0x00};
constexpr SenseCode kReadError{0x03, 0x11, 0x00};
constexpr SenseCode kWriteError{0x03, 0x0C, 0x00};

constexpr uint8_t kCheckCondition = 2;

// Opcodes answered.
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kSynchronizeCache10 = 0x35;
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kSynchronizeCache16 = 0x91;
constexpr uint8_t kServiceActionIn16 = 0x9E;
constexpr uint8_t kReadCapacity16Action = 0x10;

constexpr char kVendor[] = "DISCVLT ";
constexpr char kProduct[] = "Disk Image      ";
constexpr char kRevision[] = "1.0 ";

// The CDB length the opcode's group calls for.
size_t cdbLengthOf(uint8_t opcode) {
  // The top three opcode bits pick the group. READ(10) 0x28 >> 5 = 1 gives 10 bytes, READ(16) 0x88
  // >> 5 = 4 gives 16, and unlisted groups fall back to 6.
  switch (opcode >> 5) {
    case 0:
      return 6;
    case 1:
    case 2:
      return 10;
    case 4:
      return 16;
    case 5:
      return 12;
    default:
      return 6;
  }
}

// A short read is continued at the advanced offset. EINTR is retried, and a zero return means end
// of file, so a file that shrank fails instead of looping.
bool readAll(int fd, uint8_t* buffer, uint64_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = ::pread(fd, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file got shorter under us
    buffer += n;
    length -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* buffer, uint64_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = ::pwrite(fd, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    length -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

std::shared_ptr<ImageTarget> ImageTarget::open(const std::string& path, std::string* error,
                                               uint32_t sectorSize, ImageAccess access) {
  // Power-of-two test: 4096 & 4095 is 0 and passes, while 1000 & 999 is not and is refused.
  if (sectorSize < 512 || sectorSize > 65536 || (sectorSize & (sectorSize - 1)) != 0) {
    setError(error, "unsupported sector size " + std::to_string(sectorSize));
    return nullptr;
  }
  // Refuse anything but files and block devices before opening: a FIFO would block the open.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    setError(error, std::string("cannot open the image (") + std::strerror(errno) + ")");
    return nullptr;
  }
  if (!S_ISREG(before.st_mode) && !S_ISBLK(before.st_mode)) {
    setError(error, "not a disk image file or block device");
    return nullptr;
  }

  int fd = -1;
  bool readOnly = access == ImageAccess::ReadOnly;
  if (!readOnly) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Only these permission-style errors downgrade to read-only. Any other failure, such as
    // ENOENT, skips the retry and is reported with that errno.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
      readOnly = true;
    }
  }
  if (readOnly) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, std::string("cannot open the image (") + std::strerror(errno) + ")");
    return nullptr;
  }

  struct stat st {};
  uint64_t bytes = 0;
  // The size comes from the opened descriptor, not the earlier `stat`. A block device reports a
  // zero `st_size`, so its size is asked for with BLKGETSIZE64.
  bool sized = ::fstat(fd, &st) == 0;
  if (sized && S_ISREG(st.st_mode)) {
    bytes = static_cast<uint64_t>(st.st_size);
  } else if (sized && S_ISBLK(st.st_mode)) {
    sized = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
  } else {
    sized = false;
  }
  if (!sized) {
    ::close(fd);
    setError(error, "cannot tell the size of the image");
    return nullptr;
  }
  // For example, a 511-byte file with 512-byte sectors gives 0 and is refused. This keeps
  // `sectorCount_` at least 1, which the capacity answers rely on when they subtract 1.
  if (bytes / sectorSize == 0) {
    ::close(fd);
    setError(error, "the image is smaller than one sector");
    return nullptr;
  }

  std::shared_ptr<ImageTarget> target(new ImageTarget);
  target->fd_ = fd;
  target->readOnly_ = readOnly;
  target->sectorSize_ = sectorSize;
  target->sectorCount_ = bytes / sectorSize;  // a partial last sector is not addressable
  target->path_ = path;
  // The device number shifted above the inode, mixed with XOR. Page 0x83 prints it as 16 hex
  // digits.
  target->identifier_ = (static_cast<uint64_t>(st.st_dev) << 40) ^ static_cast<uint64_t>(st.st_ino);
  return target;
}

ImageTarget::~ImageTarget() {
  if (fd_ >= 0) ::close(fd_);
}

bool ImageTarget::execute(PassThroughRecord& record, int& systemError) {
  // A nonzero length with no buffer is the only case `execute` rejects. Every SCSI outcome, check
  // conditions included, returns true with status and sense in the record.
  if (record.transferLength > 0 && record.dataBuffer == nullptr) {
    systemError = kSystemErrorInvalidParameter;
    return false;
  }
  systemError = kSystemErrorNone;
  record.scsiStatus = 0;
  record.sense.fill(0);
  answer(record);
  return true;
}

void ImageTarget::checkCondition(PassThroughRecord& record, SenseCode sense) {
  record.scsiStatus = kCheckCondition;
  record.sense.fill(0);
  record.sense[0] = 0x70;  // current error, fixed format
  record.sense[2] = sense.key;
  record.sense[7] = 10;  // additional length: bytes 8..17
  record.sense[12] = sense.asc;
  record.sense[13] = sense.ascq;
}

bool ImageTarget::sendData(PassThroughRecord& record, const uint8_t* data, size_t length,
                           size_t allocation) {
  // Data may only be sent when the record moves data in. A zero-length record passes and copies
  // nothing.
  if (record.transferLength > 0 && !record.dataIn) {
    checkCondition(record, kInvalidField);
    return false;
  }
  // The answer is cut to the shortest of what exists, what the CDB allows and what the buffer
  // holds. A 36-byte standard INQUIRY with allocation 248 copies 36.
  size_t n = std::min({length, allocation, static_cast<size_t>(record.transferLength)});
  std::memcpy(record.dataBuffer, data, n);
  return true;
}

void ImageTarget::answer(PassThroughRecord& record) {
  const std::array<uint8_t, 16>& cdb = record.cdb;
  uint8_t opcode = cdb[0];
  // A CDB shorter than its opcode's group is refused before any field past its end is read.
  if (record.cdbLength < cdbLengthOf(opcode)) {
    checkCondition(record, kInvalidField);
    return;
  }
  switch (opcode) {
    case kTestUnitReady:
      return;
    case kInquiry:
      inquiry(record);
      return;
    case kReadCapacity10:
      readCapacity10(record);
      return;
    case kSynchronizeCache10:
    case kSynchronizeCache16:
      synchronizeCache(record);
      return;
    case kRead10:
    case kWrite10:
      // Bits 5-7 of byte 1 are RDPROTECT / WRPROTECT: this disk has no protection information.
      if ((cdb[1] & 0xE0) != 0) {
        checkCondition(record, kInvalidField);
        return;
      }
      // READ(10)/WRITE(10) carry a 32-bit LBA at byte 2 and a 16-bit count at byte 7. The 16-byte
      // forms read a 64-bit LBA and a 32-bit count at byte 10.
      readWrite(record, opcode == kWrite10, getBe32(&cdb[2]), getBe16(&cdb[7]));
      return;
    case kRead16:
    case kWrite16:
      if ((cdb[1] & 0xE0) != 0) {
        checkCondition(record, kInvalidField);
        return;
      }
      readWrite(record, opcode == kWrite16, getBe64(&cdb[2]), getBe32(&cdb[10]));
      return;
    case kServiceActionIn16:
      // The service action is the low five bits of byte 1; only READ CAPACITY(16) is answered.
      if ((cdb[1] & 0x1F) != kReadCapacity16Action) {
        checkCondition(record, kInvalidField);
        return;
      }
      readCapacity16(record);
      return;
    default:
      break;
  }
  checkCondition(record, kInvalidOpcode);
}

void ImageTarget::inquiry(PassThroughRecord& record) {
  const std::array<uint8_t, 16>& cdb = record.cdb;
  bool vitalProductData = (cdb[1] & 0x01) != 0;
  uint8_t page = cdb[2];
  // Bytes 3-4 of the 6-byte CDB. A CDB with byte 3 = 0 and byte 4 = 248 allows 248 bytes.
  size_t allocation = getBe16(&cdb[3]);
  // Bits 5-7 once carried the LUN; CmdDt (bit 1) is obsolete. Current targets refuse both.
  if ((cdb[1] & 0xE2) != 0 || (!vitalProductData && page != 0)) {
    checkCondition(record, kInvalidField);
    return;
  }
  std::array<uint8_t, 64> data{};
  size_t length = 0;
  if (!vitalProductData) {
    data[0] = 0x00;  // connected direct-access block device
    data[2] = 0x05;  // SPC-3
    data[3] = 0x02;  // response data format
    std::memcpy(&data[8], kVendor, 8);
    std::memcpy(&data[16], kProduct, 16);
    std::memcpy(&data[32], kRevision, 4);
    length = 36;
    // Additional length counts the bytes after byte 4: 36 - 5 = 31.
    data[4] = static_cast<uint8_t>(length - 5);
  } else if (page == 0x00) {
    const uint8_t pages[] = {0x00, 0x83};
    data[1] = 0x00;
    // The supported-pages list holds only 0x00 and 0x83, 6 bytes in all.
    data[3] = sizeof pages;
    std::memcpy(&data[4], pages, sizeof pages);
    length = 4 + sizeof pages;
  } else if (page == 0x83) {
    // One T10 vendor ID designator: our vendor text and a number that tells images apart.
    char unique[17];
    std::snprintf(unique, sizeof unique, "%016llX", static_cast<unsigned long long>(identifier_));
    data[1] = 0x83;
    data[4] = 0x02;  // ASCII
    data[5] = 0x01;  // associated with the logical unit, T10 vendor ID
    // Designator length 24: 8 vendor bytes plus 16 hex digits. The page is 32 bytes, so its page
    // length field gets 28.
    data[7] = 8 + 16;
    std::memcpy(&data[8], kVendor, 8);
    std::memcpy(&data[16], unique, 16);
    length = 8 + 8 + 16;
    putBe16(&data[2], static_cast<uint16_t>(length - 4));
  } else {
    checkCondition(record, kInvalidField);
    return;
  }
  sendData(record, data.data(), length, allocation);
}

void ImageTarget::readCapacity10(PassThroughRecord& record) {
  uint64_t lastLba = sectorCount_ - 1;
  std::array<uint8_t, 8> data{};
  // A disk with more blocks than 32 bits can address says so with all ones.
  uint32_t answered = lastLba >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(lastLba);
  putBe32(&data[0], answered);
  putBe32(&data[4], sectorSize_);
  sendData(record, data.data(), data.size(), data.size());
}

void ImageTarget::readCapacity16(PassThroughRecord& record) {
  std::array<uint8_t, 32> data{};
  putBe64(&data[0], sectorCount_ - 1);
  putBe32(&data[8], sectorSize_);
  // The allocation length is in bytes 10-13. A 12-byte buffer receives only the LBA, the block
  // size and two zero bytes of the 32.
  sendData(record, data.data(), data.size(), getBe32(&record.cdb[10]));
}

void ImageTarget::readWrite(PassThroughRecord& record, bool write, uint64_t lba, uint32_t count) {
  // Written so that `lba + count` is never formed and cannot wrap. With 100 sectors, LBA 98 count
  // 2 passes and count 3 fails, and LBA 100 with count 0 is accepted.
  if (lba > sectorCount_ || count > sectorCount_ - lba) {
    checkCondition(record, kLbaOutOfRange);
    return;
  }
  uint64_t bytes = uint64_t{count} * sectorSize_;
  // The buffer must hold the whole transfer, in the direction the command moves data.
  if (bytes > record.transferLength || (bytes > 0 && record.dataIn == write)) {
    checkCondition(record, kInvalidField);
    return;
  }
  uint64_t offset = lba * sectorSize_;
  if (write) {
    // Tested after the range and buffer checks, so an out-of-range write to a read-only image
    // reports the LBA sense, not write-protect.
    if (readOnly_) {
      checkCondition(record, kWriteProtected);
      return;
    }
    if (!writeAll(fd_, record.dataBuffer, bytes, offset)) checkCondition(record, kWriteError);
    return;
  }
  if (!readAll(fd_, record.dataBuffer, bytes, offset)) checkCondition(record, kReadError);
}

void ImageTarget::synchronizeCache(PassThroughRecord& record) {
  // A read-only image skips the fsync and reports success.
  if (!readOnly_ && ::fsync(fd_) != 0) checkCondition(record, kWriteError);
}

}  // namespace dv::scsi
