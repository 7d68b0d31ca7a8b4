/*
 * Implements the fault-injecting wrapper: execute checks each command against the fault plan in a
 * fixed order and hands it to the image target only when no fault applies, then may alter what the
 * target returned. Injected SCSI failures come back as a successful call carrying CHECK CONDITION
 * and fixed-format sense. A vanished device and oversized transfers fail the call itself with a
 * system error. The write guard keeps its allowed spans sorted and merged, so one containment test
 * per span decides a write.
 */
#include "support/faulty_disk.h"

#include <algorithm>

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

// Returns true because the transport call succeeded and the failure lies in the SCSI status; byte
// 7 is the additional length 10, so the sense ends after byte 17.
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

// Half-open ranges: lba 10, count 4 covers 10 to 13 and touches first 13, span 2; an empty range
// touches nothing.
bool touches(uint64_t lba, uint64_t count, uint64_t first, uint64_t span) {
  return span != 0 && count != 0 && lba < first + span && first < lba + count;
}

}  // namespace

void FaultyDisk::guardWrites(std::vector<SectorRange> allowed) {
  std::sort(allowed.begin(), allowed.end(),
            [](const SectorRange& a, const SectorRange& b) { return a.lba < b.lba; });
  allowed_.clear();
  for (const SectorRange& span : allowed) {
    if (span.count == 0) continue;
    // Merge touching spans so that a write across two adjacent spans is allowed.
    if (!allowed_.empty() && span.lba <= allowed_.back().lba + allowed_.back().count) {
      SectorRange& last = allowed_.back();
      // Overlapping [0, 10) and [5, 10) become [0, 15); touching [0, 8) and [8, 4) become [0, 12).
      last.count = std::max(last.lba + last.count, span.lba + span.count) - last.lba;
    } else {
      allowed_.push_back(span);
    }
  }
  // Starting a guard forgets stray writes of an earlier one.
  strayWrites_.clear();
  guarding_ = true;
}

void FaultyDisk::stopGuarding() {
  guarding_ = false;
  allowed_.clear();
}

bool FaultyDisk::allowedByGuard(uint64_t lba, uint64_t count) const {
  for (const SectorRange& span : allowed_) {
    // A write must lie wholly inside one merged span; a write reaching past it is refused.
    if (lba >= span.lba && lba + count <= span.lba + span.count) return true;
  }
  return false;
}

void FaultyDisk::executeBatch(std::span<scsi::BatchCommand> commands) {
  batches_.push_back(commands.size());
  ScsiDevice::executeBatch(commands);
}

bool FaultyDisk::execute(scsi::PassThroughRecord& record, int& systemError) {
  // A vanished device and an oversized transfer fail before the command is counted, so they do not
  // shift failCommandNumber.
  if (faults_.vanished) {
    systemError = scsi::kSystemErrorIo;
    return false;
  }
  if (faults_.maxTransferBytes != 0 && record.transferLength > faults_.maxTransferBytes) {
    systemError = scsi::kSystemErrorInvalidParameter;
    return false;
  }
  ++commands_;
  const bool failThis =
      (faults_.failCommandNumber != 0 && commands_ == faults_.failCommandNumber) ||
      (faults_.failFromCommandNumber != 0 && commands_ >= faults_.failFromCommandNumber);
  const uint8_t opcode = record.cdb[0];
  const bool longForm = opcode == kRead16 || opcode == kWrite16;
  // This refusal comes before every other fault, so a refused WRITE(16) is neither recorded nor
  // guarded.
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
    // The 10-byte forms carry a 32-bit LBA at bytes 2 to 5 and a 16-bit count at 7 and 8; the
    // 16-byte forms a 64-bit LBA at 2 to 9 and a 32-bit count at 10 to 13.
    lba = longForm ? getBe64(&record.cdb[2]) : getBe32(&record.cdb[2]);
    count = longForm ? getBe32(&record.cdb[10]) : getBe16(&record.cdb[7]);
  }
  if (write) {
    // Recorded before any failure, so writes() includes refused writes.
    if (recording_) writes_.push_back({lba, count});
    ++writeCommands_;
    if ((faults_.failWriteNumber != 0 && writeCommands_ == faults_.failWriteNumber) || failThis) {
      systemError = scsi::kSystemErrorNone;
      return checkCondition(record, faults_.writeFailSense);
    }
    // Checked after the plan's failures, so a write the plan already failed is not also listed as
    // stray.
    if (guarding_ && !allowedByGuard(lba, count)) {
      strayWrites_.push_back({lba, count});
      systemError = scsi::kSystemErrorNone;
      return checkCondition(record, faults_.writeFailSense);
    }
  } else if (failThis) {
    systemError = scsi::kSystemErrorNone;
    return checkCondition(record, kReadError);
  }
  if (read && touches(lba, count, faults_.failReadFirst, faults_.failReadCount)) {
    systemError = scsi::kSystemErrorNone;
    return checkCondition(record, faults_.readFailSense);
  }
  // A transport failure of the image target is passed on unchanged.
  if (!target_->execute(record, systemError)) return false;
  if (opcode == kReadCapacity10 && faults_.capacity10AllOnes && record.scsiStatus == 0 &&
      record.transferLength >= 4) {
    // Overwrites only the first four bytes, the returned last LBA, and only after the target
    // answered successfully.
    putBe32(record.dataBuffer, 0xFFFFFFFFu);
  }
  if (read && record.scsiStatus == 0 &&
      touches(lba, count, faults_.corruptReadFirst, faults_.corruptReadCount)) {
    const uint32_t size = target_->sectorSize();
    // Flips byte 0 of each sector inside the corrupt range: lba 100, count 4 with corruption from
    // 101 for 2 flips the bytes at size and 2 * size.
    for (uint32_t i = 0; i < count; ++i) {
      if (touches(lba + i, 1, faults_.corruptReadFirst, faults_.corruptReadCount)) {
        record.dataBuffer[size_t{i} * size] ^= 0xFF;
      }
    }
  }
  return true;
}

}  // namespace dv::test
