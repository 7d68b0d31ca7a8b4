/*
 * Simulates a SCSI disk for command tests. execute records each command's CDB, transfer length,
 * direction and LUN, then answers INQUIRY, the two READ CAPACITY forms and READ / WRITE from
 * fields the test filled. Any other opcode fails with a check condition. RecordingPlatform offers
 * its devices as scanner and tape slots and routes each pass-through, by handle, to the device
 * behind it.
 */
#include "support/recording_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dv::test {

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kServiceActionIn16 = 0x9E;

// These four opcodes count as READ / WRITE; they move no data and succeed unless failSectors is
// set.
bool isSectorCommand(uint8_t opcode) {
  return opcode == 0x28 || opcode == 0x2A || opcode == 0x88 || opcode == 0x8A;
}

}  // namespace

RecordingDevice::RecordingDevice(uint8_t version) {
  // Byte 4 is the additional length, so the standard answer covers 36 bytes, with vendor, product
  // and revision at 8, 16 and 32.
  inquiry_[0] = 0x00;  // direct-access disk
  inquiry_[2] = version;
  inquiry_[3] = 0x02;
  inquiry_[4] = 31;
  putInquiryText(8, "RECORDER");
  putInquiryText(16, "Recording Disk  ");
  putInquiryText(32, "0001");
}

void RecordingDevice::putInquiryText(size_t offset, const char* text) {
  // The text goes in without a terminator and is clipped at the array's end; an offset of 248 or
  // more throws from at().
  std::memcpy(&inquiry_.at(offset), text, std::min(std::strlen(text), inquiry_.size() - offset));
}

void RecordingDevice::checkCondition(scsi::PassThroughRecord& record, scsi::SenseCode sense) {
  record.scsiStatus = 2;
  // Fixed-format sense: key at byte 2, ASC and ASCQ at 12 and 13, and additional length 10, for 18
  // bytes in all.
  record.sense.fill(0);
  record.sense[0] = 0x70;
  record.sense[2] = sense.key;
  record.sense[7] = 10;
  record.sense[12] = sense.asc;
  record.sense[13] = sense.ascq;
}

void RecordingDevice::send(scsi::PassThroughRecord& record, const uint8_t* data, size_t length) {
  // Copies at most transferLength bytes, and nothing without a buffer; a shorter answer leaves the
  // rest of the buffer untouched.
  if (record.dataBuffer != nullptr) {
    std::memcpy(record.dataBuffer, data, std::min<size_t>(length, record.transferLength));
  }
}

void RecordingDevice::executeBatch(std::span<scsi::BatchCommand> batch) {
  batches.push_back(batch.size());
  ScsiDevice::executeBatch(batch);
}

bool RecordingDevice::execute(scsi::PassThroughRecord& record, int& systemError) {
  systemError = scsi::kSystemErrorNone;
  RecordedCommand command;
  // Each command is recorded before it is answered, so failing ones appear in commands too.
  command.cdb.assign(record.cdb.begin(), record.cdb.begin() + record.cdbLength);
  command.transferLength = record.transferLength;
  command.dataIn = record.dataIn;
  command.lun = record.lun;
  commands.push_back(command);

  // Failures show only as SCSI status 2 with sense data; execute returns true with no system error
  // in every case.
  record.scsiStatus = 0;
  record.sense.fill(0);
  const uint8_t opcode = record.cdb[0];
  if (opcode == kInquiry) {
    // With the EVPD bit clear the standard answer is sent; with it set, cdb[2] picks the page.
    if ((record.cdb[1] & 0x01) == 0) {
      send(record, inquiry_.data(), inquiry_.size());
      return true;
    }
    auto page = pages.find(record.cdb[2]);
    if (page == pages.end()) {
      checkCondition(record, {0x05, 0x24, 0x00});
    } else {
      send(record, page->second.data(), page->second.size());
    }
    return true;
  }
  if (opcode == kReadCapacity10 || opcode == kServiceActionIn16) {
    const std::vector<uint8_t>& answer = opcode == kReadCapacity10 ? capacity10 : capacity16;
    if (answer.empty()) {
      checkCondition(record, {0x05, 0x20, 0x00});
    } else {
      send(record, answer.data(), answer.size());
    }
    return true;
  }
  if (isSectorCommand(opcode)) {
    if (failSectors.key != 0) {
      // Only reads that have a buffer get the 0xEE fill, and it covers the full transferLength.
      if (partialData && record.dataIn && record.dataBuffer != nullptr) {
        std::memset(record.dataBuffer, 0xEE, record.transferLength);
      }
      checkCondition(record, failSectors);
    }
    return true;
  }
  checkCondition(record, {0x05, 0x20, 0x00});
  return true;
}

void RecordingPlatform::addDevice(uint8_t target, uint8_t lun,
                                  std::shared_ptr<RecordingDevice> device) {
  // Only 16 entries can ever be opened: 8 scanner numbers and 8 tape numbers.
  if (entries_.size() >= 2 * kDevicesPerKind) std::abort();  // the scan would not find it
  entries_.push_back({{0, 0, target, lun}, std::move(device)});
}

// Devices are found as scanners, then tapes: the scan registers those without probing their
// type, so any device type gets in and no command is sent before the test's own.
// Handles are 1 + the index of the entry.
scsi::PlatformHandle RecordingPlatform::openDevice(scsi::DevicePathKind kind, int number) {
  // Example: tape number 2 maps to entry 10 and handle 11, and is refused unless at least 11
  // devices were added.
  size_t index = static_cast<size_t>(number);
  if (kind == scsi::DevicePathKind::Tape) {
    index += kDevicesPerKind;
  } else if (kind != scsi::DevicePathKind::Scanner) {
    return scsi::kNoHandle;
  }
  if (number < 0 || number >= static_cast<int>(kDevicesPerKind) || index >= entries_.size()) {
    return scsi::kNoHandle;
  }
  return static_cast<scsi::PlatformHandle>(index + 1);
}

int RecordingPlatform::scsiAddress(scsi::PlatformHandle handle, scsi::ScsiAddress& address) {
  // A handle outside 1..entries_.size() throws from at().
  address = entries_.at(static_cast<size_t>(handle - 1)).address;
  return 1;
}

bool RecordingPlatform::passThrough(scsi::PlatformHandle handle, scsi::PassThroughRecord& record,
                                    int& systemError) {
  return entries_.at(static_cast<size_t>(handle - 1)).device->execute(record, systemError);
}

std::string RecordingPlatform::adapterDriverName(int port) {
  return port == 0 ? "recording" : "";
}

}  // namespace dv::test
