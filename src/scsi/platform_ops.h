// What the transport needs of the operating system. The transport's own logic (device
// table, scan order, adapter numbering, request translation, made-up sense data) sits on
// top of this and never touches the system directly, so the same logic runs over Linux
// SG_IO, a Windows-like fake in the tests, or a Windows pass-through later.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace dv::scsi {

using PlatformHandle = int;
constexpr PlatformHandle kNoHandle = -1;

// The device name families the scan walks, in the order it walks them.
enum class DevicePathKind {
  DriveLetter,    // number = letter index, 2 ('c') .. 25 ('z')
  PhysicalDrive,  // number = 0, 1, 2 ...
  Scanner,        // number = 0 .. 7
  Tape,           // number = 0 .. 7
  ScsiPort,       // number = port 0 .. 7
};

// Address of an opened device as the system reports it.
struct ScsiAddress {
  uint8_t port = 0;
  uint8_t path = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
};

// One pass-through command, filled from an execute-command block.
struct PassThroughRecord {
  uint8_t pathId = 0;
  uint8_t targetId = 0;
  uint8_t lun = 0;
  uint8_t cdbLength = 0;
  uint8_t senseLength = 0;
  bool dataIn = false;
  uint32_t transferLength = 0;
  uint8_t* dataBuffer = nullptr;
  uint32_t timeoutSeconds = 65535;
  std::array<uint8_t, 16> cdb{};
  uint8_t scsiStatus = 0;  // read back: 0 good, 2 check condition
  std::array<uint8_t, 32> sense{};
};

// System error codes the transport tells apart.
constexpr int kSystemErrorNone = 0;
constexpr int kSystemErrorInvalidParameter = 87;  // request exceeds the adapter's limits
constexpr int kSystemErrorIo = 1117;

class PlatformOps {
 public:
  virtual ~PlatformOps() = default;

  virtual void enableDriverPrivilege() {}
  // Bit n set when drive letter n exists.
  virtual uint32_t logicalDriveMask() { return 0; }
  // 5 = optical drive.
  virtual int driveType(int /*letterIndex*/) { return 0; }

  // Opens a device by family and number; kNoHandle when there is none.
  virtual PlatformHandle openDevice(DevicePathKind kind, int number) = 0;
  // 1 when the device sits on a SCSI port and `address` was filled; anything else otherwise.
  virtual int scsiAddress(PlatformHandle handle, ScsiAddress& address) = 0;
  // The 256-byte bus information record of an opened SCSI port.
  virtual bool portInquiryData(PlatformHandle /*handle*/, std::array<uint8_t, 256>& /*record*/) {
    return false;
  }
  // Executes one command. false = the call itself failed; systemError says why.
  virtual bool passThrough(PlatformHandle handle, PassThroughRecord& record, int& systemError) = 0;
  virtual void closeDevice(PlatformHandle handle) = 0;

  // The adapter's driver name ("" when the system knows none).
  virtual std::string adapterDriverName(int /*port*/) { return {}; }
  // Devices that exist but could not be opened for lack of permission at the last scan, so
  // that "no devices" can say why. Back ends without such devices have none.
  virtual int permissionDeniedCount() const { return 0; }
};

// A device answered by the program itself or by a library rather than by the system's
// SCSI stack: a disk-image file, an iSCSI LUN. Attached devices sit on adapters of their
// own, numbered after every adapter the system has.
// One command of a batch and, once the batch is done, what execute would have said of it.
struct BatchCommand {
  PassThroughRecord* record = nullptr;
  bool called = false;
  int systemError = kSystemErrorNone;
};

class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;
  virtual bool execute(PassThroughRecord& record, int& systemError) = 0;
  // Commands that do not depend on one another. A device that can have several in flight
  // sends them all before it waits for an answer; this one runs them one after another.
  virtual void executeBatch(std::span<BatchCommand> commands) {
    for (BatchCommand& command : commands) {
      command.called = execute(*command.record, command.systemError);
    }
  }
};

}  // namespace dv::scsi
