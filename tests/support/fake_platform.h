// A Windows-like system for transport tests: drive letters, physical drives, scanners,
// tapes and SCSI ports with their inquiry records, devices with or without a SCSI address.
// It answers the scan's type probe, records every other pass-through call and every handle
// opened and closed, so a test can check where each device ended up and that nothing leaks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scsi/platform_ops.h"

namespace dv::test {

struct FakeDevice {
  int probeType = 0;      // byte 0 of the probe's INQUIRY answer; -1: the probe call fails
  bool addressed = true;  // the address query answers 1
  scsi::ScsiAddress address;
  // How a command other than the probe ends.
  int failWithSystemError = 0;     // non-zero: the call fails with this system error
  uint32_t maxTransfer = 0x40000;  // larger transfers fail with system error 87
  uint8_t scsiStatus = 0;
  std::array<uint8_t, 32> sense{};
};

struct FakePortEntry {
  uint8_t path = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  bool claimed = false;
  int device = -1;  // the device answering at that address on the port
};

struct PassThroughCall {
  int device = -1;  // -1 when no device answers at that address
  scsi::PassThroughRecord record;
};

class FakePlatform : public scsi::PlatformOps {
 public:
  // Returns the device's number, used by the add* calls below and in `calls`.
  int addDevice(const FakeDevice& device);
  void addDriveLetter(char letter, int device, int driveType = 3);
  void addPhysicalDrive(int device);  // numbered 0, 1, 2 ... in call order
  void addScanner(int device);
  void addTape(int device);
  // Builds the port's inquiry record; false when the 256-byte record has no room left.
  bool addPortEntry(int port, const FakePortEntry& entry);
  // An opened port with an empty record (no buses).
  void addEmptyPort(int port) { ports_[port]; }
  // Replaces the port's inquiry record (for damaged records).
  void setPortRecord(int port, const std::array<uint8_t, 256>& record);
  void setDriverName(int port, const std::string& name) { driverNames_[port] = name; }

  FakeDevice& device(int id) { return devices_.at(static_cast<size_t>(id)); }
  // Pass-through calls other than the scan's type probe, oldest first.
  const std::vector<PassThroughCall>& calls() const { return calls_; }
  int openHandles() const { return static_cast<int>(open_.size()); }
  int handlesOpened() const { return opened_; }
  // Closes of handles that were not open (closed twice, or never opened).
  int badCloses() const { return badCloses_; }
  bool privilegeRequested() const { return privilegeRequested_; }

  void enableDriverPrivilege() override { privilegeRequested_ = true; }
  uint32_t logicalDriveMask() override;
  int driveType(int letterIndex) override;
  scsi::PlatformHandle openDevice(scsi::DevicePathKind kind, int number) override;
  int scsiAddress(scsi::PlatformHandle handle, scsi::ScsiAddress& address) override;
  bool portInquiryData(scsi::PlatformHandle handle, std::array<uint8_t, 256>& record) override;
  bool passThrough(scsi::PlatformHandle handle, scsi::PassThroughRecord& record,
                   int& systemError) override;
  void closeDevice(scsi::PlatformHandle handle) override;
  std::string adapterDriverName(int port) override;

 private:
  struct Opened {
    int device = -1;  // for device paths
    int port = -1;    // for SCSI ports
  };
  struct Letter {
    int device = -1;
    int driveType = 0;
  };
  struct Port {
    std::vector<FakePortEntry> entries;
    std::optional<std::array<uint8_t, 256>> record;  // set by setPortRecord
  };
  static bool isProbe(const scsi::PassThroughRecord& record);
  int deviceOnPort(int port, const scsi::PassThroughRecord& record) const;

  std::vector<FakeDevice> devices_;
  std::map<int, Letter> letters_;
  std::vector<int> physicalDrives_, scanners_, tapes_;
  std::map<int, Port> ports_;
  std::map<int, std::string> driverNames_;
  std::map<scsi::PlatformHandle, Opened> open_;
  std::vector<PassThroughCall> calls_;
  scsi::PlatformHandle nextHandle_ = 100;
  int opened_ = 0;
  int badCloses_ = 0;
  bool privilegeRequested_ = false;
};

}  // namespace dv::test
