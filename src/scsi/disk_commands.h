// The disk command set: the only place where SCSI commands are built. Sector reads and
// writes, identity and capacity questions and the adapter queries become request blocks,
// go through the transport and come back as plain success or failure.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "base/message_port.h"
#include "scsi/device_address.h"
#include "scsi/request_block.h"
#include "scsi/sector_commands.h"
#include "scsi/transport.h"

namespace dv::scsi {

struct DeviceIdentity {
  int deviceType = -1;  // INQUIRY byte 0 & 0x1F, -1 when the inquiry failed
  int bridgeKind = 0;   // > 0 when a bridge board record was found
  int scsiVersion = 0;  // INQUIRY byte 2 & 7
  std::string model;    // bridge model (raw bytes, trailing blanks kept)
  std::string vendor;
  std::string product;
  std::string revision;
};

// Sends every command it is asked for; it keeps nothing it has read.
class DiskCommands : public SectorCommands {
 public:
  DiskCommands(Transport& transport, MessagePort& messages);

  int adapterCount();
  std::string adapterName(int adapter);

  // `identity` keeps product, revision and model when the inquiry fails (as the caller's
  // buffers did); vendor becomes empty and the type -1.
  void inquiryDevice(DeviceAddress address, DeviceIdentity& identity);
  void inquiryBridge(DeviceAddress address, int& bridgeKind, std::string& model);

  void readCapacity10(DeviceAddress address, uint32_t* sectorCount, uint32_t* sectorSize) override;
  void readCapacity16(DeviceAddress address, uint64_t* sectorCount, uint32_t* sectorSize) override;

  int readSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba, uint16_t count,
                    uint8_t* buffer, bool report) override;
  int writeSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba, uint16_t count,
                     const uint8_t* buffer) override;
  int readSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                  uint8_t* buffer, bool report, bool shortCommand) override;
  int writeSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                   const uint8_t* buffer, bool shortCommand) override;
  // The reads go to the transport together (see Transport::sendRequests), each traced as
  // sent; one the CDB could not carry is refused without being sent, as readSectors
  // refuses it, but never with an error box.
  void readBatch(DeviceAddress address, uint32_t sectorSize, std::span<BatchRead> reads,
                 bool shortCommand) override;

  // Shows the command error box for a failed request. `operation` may be null.
  void reportCommandError(const ExecRequest& request, const char* operation);
  // How many command error boxes were shown: a script's exit status reports them even
  // where the flow carried on.
  uint64_t reportedFailures() const { return reportedFailures_; }

  // The text the error box shows for the given sense bytes (used by the box and the CLI).
  static std::string commandErrorText(uint8_t key, uint8_t code, uint8_t qualifier,
                                      const char* operation);

  // INQUIRY version (byte 2 & 7) of the last successful inquiryDevice on the address; -1
  // when none is known.
  int scsiVersion(DeviceAddress address) const;

  static constexpr uint8_t kInquiryLength = 248;
  static constexpr const char* kReadOperation = "ReadDiskSector";
  static constexpr const char* kWriteOperation = "WriteDiskSector";

 private:
  enum class Wait { Sleep, Yield };

  uint8_t lunBits(DeviceAddress address) const;
  static void prepare(ExecRequest& request, DeviceAddress address, uint8_t flags, uint8_t* buffer,
                      uint32_t length, uint8_t cdbLength);
  bool execute(ExecRequest& request, Wait wait);
  // Waits while the transport has the request pending; true when it completed.
  static bool finished(ExecRequest& request, Wait wait);
  // Fills `request` with the sector command; false, with our own sense data in it, when the
  // CDB cannot carry the count or the LBA.
  bool buildTransfer(ExecRequest& request, DeviceAddress address, bool write, uint32_t sectorSize,
                     uint64_t lba, uint32_t count, uint8_t* buffer, bool longForm) const;
  // Sector I/O common to all four forms. `count` and `lba` are checked here.
  int transfer(ExecRequest& request, DeviceAddress address, bool write, uint32_t sectorSize,
               uint64_t lba, uint32_t count, uint8_t* buffer, bool longForm, bool report);

  Transport& transport_;
  MessagePort& messages_;
  // INQUIRY version per address: the LUN goes into CDB byte 1 only for SCSI-2 and older.
  std::map<uint32_t, int> scsiVersions_;
  // One request block per operation, as the command set has always kept them.
  ExecRequest inquiryBlock_, bridgeBlock_, capacity10Block_, capacity16Block_;
  ExecRequest read10Block_, write10Block_, readBlock_, writeBlock_;
  AdapterInquiryRequest adapterBlock_;
  uint64_t reportedFailures_ = 0;
  // The inquiry and capacity answers land in buffers of the operation's own.
  std::array<uint8_t, kInquiryLength> inquiryData_{}, bridgeData_{};
  std::array<uint8_t, 8> capacity10Data_{};
  std::array<uint8_t, 12> capacity16Data_{};
};

}  // namespace dv::scsi
