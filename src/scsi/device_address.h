#pragma once

#include <cstdint>

namespace dv::scsi {

// Host adapter as the transport numbers them, SCSI target and LUN.
struct DeviceAddress {
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  friend bool operator==(const DeviceAddress&, const DeviceAddress&) = default;
};

// The disk the user chose and how commands must be sent to it. One per process, owned by
// the application and passed by reference.
struct DeviceSelection {
  DeviceAddress address;
  bool useShortCommands = false;  // the disk refused 16-byte READ: send 10-byte commands
  bool largeDisk = false;         // READ CAPACITY(10) said 0 and (16) gave a count
};

}  // namespace dv::scsi
