#include "support/faulty_disk.h"

#include "base/byte_order.h"

namespace dv::test {

namespace {

constexpr uint8_t kCheckCondition = 2;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kServiceActionIn16 = 0x9E;
constexpr scsi::SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
constexpr scsi::SenseCode kReadError{0x03, 0x11, 0x00};

bool checkCondition(scsi::PassThroughRecord& record, scsi::SenseCode sense) {
  record.scsiStatus = kCheckCondition;
  record.sense.fill(0);
  record.sense[0] = 0x70;  // current error, fixed format
  record.sense[2] = sense.key;
  record.sense[7] = 10;
  record.sense[12] = sense.asc;
  record.sense[13] = sense.ascq;
  return true;
}

bool touches(uint64_t lba, uint64_t count, uint64_t first, uint64_t span) {
  return span != 0 && count != 0 && lba < first + span && first < lba + count;
}

}  // namespace

bool FaultyDisk::execute(scsi::PassThroughRecord& record, int& systemError) {
  if (faults_.vanished) {
    systemError = scsi::kSystemErrorIo;
    return false;
  }
  if (faults_.maxTransferBytes != 0 && record.transferLength > faults_.maxTransferBytes) {
    systemError = scsi::kSystemErrorInvalidParameter;
    return false;
  }
  const uint8_t opcode = record.cdb[0];
  const bool longForm = opcode == kRead16 || opcode == kWrite16;
  if (faults_.refuse16ByteCommands && (longForm || opcode == kServiceActionIn16)) {
    systemError = scsi::kSystemErrorNone;
    return checkCondition(record, kInvalidOpcode);
  }
  if (faults_.failCapacity && (opcode == kReadCapacity10 || opcode == kServiceActionIn16)) {
    systemError = scsi::kSystemErrorNone;
    return checkCondition(record, kReadError);
  }
  const bool write = opcode == kWrite10 || opcode == kWrite16;
  const bool read = opcode == kRead10 || opcode == kRead16;
  uint64_t lba = 0;
  uint32_t count = 0;
  if (write || read) {
    lba = longForm ? getBe64(&record.cdb[2]) : getBe32(&record.cdb[2]);
    count = longForm ? getBe32(&record.cdb[10]) : getBe16(&record.cdb[7]);
  }
  if (write) {
    if (recording_) writes_.push_back({lba, count});
    ++writeCommands_;
    if (faults_.failWriteNumber != 0 && writeCommands_ == faults_.failWriteNumber) {
      systemError = scsi::kSystemErrorNone;
      return checkCondition(record, faults_.writeFailSense);
    }
  }
  if (read && touches(lba, count, faults_.failReadFirst, faults_.failReadCount)) {
    systemError = scsi::kSystemErrorNone;
    return checkCondition(record, faults_.readFailSense);
  }
  if (!target_->execute(record, systemError)) return false;
  if (opcode == kReadCapacity10 && faults_.capacity10AllOnes && record.scsiStatus == 0 &&
      record.transferLength >= 4) {
    putBe32(record.dataBuffer, 0xFFFFFFFFu);
  }
  if (read && record.scsiStatus == 0 &&
      touches(lba, count, faults_.corruptReadFirst, faults_.corruptReadCount)) {
    const uint32_t size = target_->sectorSize();
    for (uint32_t i = 0; i < count; ++i) {
      if (touches(lba + i, 1, faults_.corruptReadFirst, faults_.corruptReadCount)) {
        record.dataBuffer[size_t{i} * size] ^= 0xFF;
      }
    }
  }
  return true;
}

}  // namespace dv::test
