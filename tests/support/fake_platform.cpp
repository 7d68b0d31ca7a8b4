/*
 * Implements the fake platform's device model: the add* calls fill tables of devices, drive
 * letters, numbered device paths and SCSI ports. openDevice turns a path into a handle that
 * remembers either a device index or a port number. Every later call looks the handle up in open_,
 * so only handles that openDevice returned and closeDevice has not released get an answer. Port
 * inquiry records are built from the port's entries unless a fixed one was stored. Pass-through
 * calls reach a device directly or, on a port, by path, target and LUN, and all but the type probe
 * are logged.
 */
#include "support/fake_platform.h"

#include "base/byte_order.h"

namespace dv::test {

using scsi::DevicePathKind;
using scsi::PlatformHandle;

namespace {

// Each entry is 20 bytes, so with the 12-byte head a 256-byte record holds 12 entries: the 12th
// ends at 12 + 12 * 20 = 252.
constexpr int kEntrySize = 12 + 8;  // entry header and 8 bytes of INQUIRY data
constexpr int kFirstEntry = 12;     // after the bus count and one bus descriptor

// Gives the device registered at that position; a negative or too-large number gives -1, which
// openDevice treats as no device.
int deviceAt(const std::vector<int>& list, int number) {
  if (number < 0 || static_cast<size_t>(number) >= list.size()) return -1;
  return list[static_cast<size_t>(number)];
}

}  // namespace

int FakePlatform::addDevice(const FakeDevice& device) {
  devices_.push_back(device);
  return static_cast<int>(devices_.size()) - 1;
}

void FakePlatform::addDriveLetter(char letter, int device, int driveType) {
  // Letters are keyed by their index from 'a', so 'c' is 2; a second call for the same letter
  // replaces the first.
  letters_[letter - 'a'] = {device, driveType};
}

void FakePlatform::addPhysicalDrive(int device) {
  physicalDrives_.push_back(device);
}
void FakePlatform::addScanner(int device) {
  scanners_.push_back(device);
}
void FakePlatform::addTape(int device) {
  tapes_.push_back(device);
}

bool FakePlatform::addPortEntry(int port, const FakePortEntry& entry) {
  Port& p = ports_[port];
  // With 12 entries already, (12 + 1) * 20 + 12 = 272 > 256, so the entry is refused; ports_[port]
  // has still created the port.
  if ((p.entries.size() + 1) * kEntrySize + kFirstEntry > 256) return false;
  p.entries.push_back(entry);
  return true;
}

void FakePlatform::setPortRecord(int port, const std::array<uint8_t, 256>& record) {
  ports_[port].record = record;
}

uint32_t FakePlatform::logicalDriveMask() {
  uint32_t mask = 0;
  // Bit n is set for each registered letter index n, so letters 'a' and 'c' give 0b101.
  for (const auto& [letter, unused] : letters_) mask |= 1u << letter;
  return mask;
}

int FakePlatform::driveType(int letterIndex) {
  auto it = letters_.find(letterIndex);
  // An unregistered letter reports drive type 1.
  return it == letters_.end() ? 1 : it->second.driveType;
}

PlatformHandle FakePlatform::openDevice(DevicePathKind kind, int number) {
  Opened opened;
  switch (kind) {
    case DevicePathKind::DriveLetter: {
      auto it = letters_.find(number);
      if (it != letters_.end()) opened.device = it->second.device;
      break;
    }
    case DevicePathKind::PhysicalDrive:
      opened.device = deviceAt(physicalDrives_, number);
      break;
    case DevicePathKind::Scanner:
      opened.device = deviceAt(scanners_, number);
      break;
    case DevicePathKind::Tape:
      opened.device = deviceAt(tapes_, number);
      break;
    case DevicePathKind::ScsiPort:
      if (ports_.count(number) != 0) opened.port = number;
      break;
  }
  // A path with nothing behind it fails without using a handle number or counting as opened.
  if (opened.device < 0 && opened.port < 0) return scsi::kNoHandle;
  // Handle numbers only grow, so a closed handle is never reissued and a late close of it counts
  // as a bad close.
  PlatformHandle handle = nextHandle_++;
  open_[handle] = opened;
  ++opened_;
  return handle;
}

int FakePlatform::scsiAddress(PlatformHandle handle, scsi::ScsiAddress& address) {
  auto it = open_.find(handle);
  // Port handles, unknown handles and devices with addressed cleared answer 0 and leave address
  // untouched.
  if (it == open_.end() || it->second.device < 0) return 0;
  const FakeDevice& d = devices_[static_cast<size_t>(it->second.device)];
  if (!d.addressed) return 0;
  address = d.address;
  return 1;
}

bool FakePlatform::portInquiryData(PlatformHandle handle, std::array<uint8_t, 256>& record) {
  auto it = open_.find(handle);
  if (it == open_.end() || it->second.port < 0) return false;
  const Port& port = ports_[it->second.port];
  // A record stored by setPortRecord is returned as it is, damaged or not.
  if (port.record) {
    record = *port.record;
    return true;
  }
  record.fill(0);
  if (port.entries.empty()) return true;  // no buses
  // Head layout: byte 0 bus count, byte 4 entry count, byte 5 initiator ID, bytes 8 to 11 the
  // little-endian offset of the first entry.
  record[0] = 1;                          // one bus
  record[4] = static_cast<uint8_t>(port.entries.size());
  record[5] = 7;  // initiator ID
  putLe32(&record[8], kFirstEntry);
  for (size_t i = 0; i < port.entries.size(); ++i) {
    const FakePortEntry& e = port.entries[i];
    // Entry i starts at 12 + 20 * i and holds path, target, LUN, claimed flag, an 8 at offset 4,
    // the next entry's offset at 8 (0 ends the chain) and the type at 12; entry 0 links to 32,
    // entry 1 to 52.
    uint8_t* p = &record[kFirstEntry + i * kEntrySize];
    p[0] = e.path;
    p[1] = e.target;
    p[2] = e.lun;
    p[3] = e.claimed ? 1 : 0;
    putLe32(p + 4, 8);
    bool last = i + 1 == port.entries.size();
    putLe32(p + 8, last ? 0 : static_cast<uint32_t>(kFirstEntry + (i + 1) * kEntrySize));
    // An address with no device gets type 0x1F; only the low five bits of probeType are kept.
    int type = e.device >= 0 ? devices_[static_cast<size_t>(e.device)].probeType : 0x1F;
    p[12] = static_cast<uint8_t>(type & 0x1F);
  }
  return true;
}

bool FakePlatform::isProbe(const scsi::PassThroughRecord& record) {
  // Matches only a 6-byte INQUIRY with allocation length 0x38 sent to path, target and LUN 0.
  return record.cdbLength == 6 && record.cdb[0] == 0x12 && record.cdb[4] == 0x38 &&
         record.pathId == 0 && record.targetId == 0 && record.lun == 0 &&
         record.transferLength == 0x38;
}

int FakePlatform::deviceOnPort(int port, const scsi::PassThroughRecord& record) const {
  auto it = ports_.find(port);
  if (it == ports_.end()) return -1;
  for (const FakePortEntry& e : it->second.entries) {
    // The first entry with matching path, target and LUN wins; its device may itself be -1.
    if (e.path == record.pathId && e.target == record.targetId && e.lun == record.lun) {
      return e.device;
    }
  }
  return -1;
}

bool FakePlatform::passThrough(PlatformHandle handle, scsi::PassThroughRecord& record,
                               int& systemError) {
  auto it = open_.find(handle);
  if (it == open_.end()) {
    systemError = 6;  // invalid handle
    return false;
  }
  // On a device path the handle's own device answers, whatever address the command carries.
  int id = it->second.port >= 0 ? deviceOnPort(it->second.port, record) : it->second.device;
  // The probe is answered only on device handles and is not logged; a probe sent through a port
  // handle is logged like any other command.
  if (it->second.device >= 0 && isProbe(record)) {
    const FakeDevice& d = devices_[static_cast<size_t>(id)];
    if (d.probeType < 0) {
      systemError = scsi::kSystemErrorIo;
      return false;
    }
    record.dataBuffer[0] = static_cast<uint8_t>(d.probeType);
    record.scsiStatus = 0;
    return true;
  }
  // Logged before any failure check, so calls() also lists failed calls, with device -1 where the
  // port has no device.
  calls_.push_back({id, record});
  if (id < 0) {
    systemError = scsi::kSystemErrorIo;
    return false;
  }
  const FakeDevice& d = devices_[static_cast<size_t>(id)];
  if (d.failWithSystemError != 0) {
    systemError = d.failWithSystemError;
    return false;
  }
  // A device's own system error wins over the transfer-length check.
  if (record.transferLength > d.maxTransfer) {
    systemError = scsi::kSystemErrorInvalidParameter;
    return false;
  }
  // Only status and sense come from the device; the data buffer is left as sent.
  record.scsiStatus = d.scsiStatus;
  record.sense = d.sense;
  return true;
}

void FakePlatform::closeDevice(PlatformHandle handle) {
  // Closing an unknown or already closed handle only raises the bad-close count.
  if (open_.erase(handle) == 0) ++badCloses_;
}

std::string FakePlatform::adapterDriverName(int port) {
  auto it = driverNames_.find(port);
  return it == driverNames_.end() ? std::string() : it->second;
}

}  // namespace dv::test
