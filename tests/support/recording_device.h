// A SCSI device for command tests: it records every command it is sent and answers from
// what the test gave it, so a test can check CDB bytes, data lengths and directions, and
// feed INQUIRY pages that no image target would ever produce (bridge boards, old versions).
// RecordingPlatform puts such devices at any target and LUN of a system adapter, which
// attached adapters (LUN 0 only) cannot.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "scsi/image_target.h"
#include "scsi/platform_ops.h"

namespace dv::test {

struct RecordedCommand {
  std::vector<uint8_t> cdb;  // cdbLength bytes
  uint32_t transferLength = 0;
  bool dataIn = false;
  uint8_t lun = 0;
};

class RecordingDevice : public scsi::ScsiDevice {
 public:
  // A direct-access disk of the given INQUIRY version with vendor "RECORDER", product
  // "Recording Disk", revision "0001".
  explicit RecordingDevice(uint8_t version = 5);

  bool execute(scsi::PassThroughRecord& record, int& systemError) override;
  // Records the batch's size, then runs its commands one after another.
  void executeBatch(std::span<scsi::BatchCommand> batch) override;

  // Standard INQUIRY answer (248 bytes, zero past what was set).
  std::array<uint8_t, 248>& inquiryData() { return inquiry_; }
  // Writes `text` into the standard INQUIRY answer at `offset`.
  void putInquiryText(size_t offset, const char* text);
  // Vital product data pages; a page not set answers 05/24/00.
  std::map<uint8_t, std::vector<uint8_t>> pages;
  // READ CAPACITY answers as the device sends them; empty answers 05/20/00.
  std::vector<uint8_t> capacity10;
  std::vector<uint8_t> capacity16;
  // Every READ / WRITE fails with this sense (key 0 = succeed). With `partialData`, the
  // failing read first fills the buffer with 0xEE, as a device that moved some data.
  scsi::SenseCode failSectors{};
  bool partialData = false;

  std::vector<RecordedCommand> commands;
  std::vector<size_t> batches;  // the size of every batch received, in order

 private:
  static void checkCondition(scsi::PassThroughRecord& record, scsi::SenseCode sense);
  static void send(scsi::PassThroughRecord& record, const uint8_t* data, size_t length);

  std::array<uint8_t, 248> inquiry_{};
};

// A system with one SCSI port (port 0, bus 0) whose devices are recording devices at the
// addresses given, of any device type. At most 16 devices.
class RecordingPlatform : public scsi::PlatformOps {
 public:
  static constexpr size_t kDevicesPerKind = 8;
  void addDevice(uint8_t target, uint8_t lun, std::shared_ptr<RecordingDevice> device);

  scsi::PlatformHandle openDevice(scsi::DevicePathKind kind, int number) override;
  int scsiAddress(scsi::PlatformHandle handle, scsi::ScsiAddress& address) override;
  bool passThrough(scsi::PlatformHandle handle, scsi::PassThroughRecord& record,
                   int& systemError) override;
  void closeDevice(scsi::PlatformHandle /*handle*/) override {}
  std::string adapterDriverName(int port) override;

 private:
  struct Entry {
    scsi::ScsiAddress address;
    std::shared_ptr<RecordingDevice> device;
  };
  std::vector<Entry> entries_;
};

}  // namespace dv::test
