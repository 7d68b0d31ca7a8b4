// The disk command set: the only place where SCSI commands are built. Sector reads and
// writes, identity and capacity questions and the adapter queries become request blocks,
// go through the transport and come back as plain success or failure.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/message_port.h"
#include "scsi/device_address.h"
#include "scsi/request_block.h"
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

class DiskCommands {
 public:
  DiskCommands(Transport& transport, MessagePort& messages);

  int adapterCount();
  std::string adapterName(int adapter);

  // `identity` keeps product, revision and model when the inquiry fails (as the caller's
  // buffers did); vendor becomes empty and the type -1.
  void inquiryDevice(DeviceAddress address, DeviceIdentity& identity);
  void inquiryBridge(DeviceAddress address, int& bridgeKind, std::string& model);

  // Either out-parameter may be null. Count 0 means "no answer" or "ask the 16-byte form".
  void readCapacity10(DeviceAddress address, uint32_t* sectorCount, uint32_t* sectorSize);
  void readCapacity16(DeviceAddress address, uint64_t* sectorCount, uint32_t* sectorSize);

  // 0 on success, -1 on failure. Reads zero the buffer first, so a failed read leaves zeros.
  int readSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba, uint16_t count,
                    uint8_t* buffer, bool report);
  int writeSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba, uint16_t count,
                     const uint8_t* buffer);
  int readSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                  uint8_t* buffer, bool report, bool shortCommand);
  int writeSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                   const uint8_t* buffer, bool shortCommand);

  // Shows the command error box for a failed request. `operation` may be null.
  void reportCommandError(const ExecRequest& request, const char* operation);

  // The text the error box shows for the given sense bytes (used by the box and the CLI).
  static std::string commandErrorText(uint8_t key, uint8_t code, uint8_t qualifier,
                                      const char* operation);

 private:
  uint8_t lunBits(DeviceAddress address) const;
  uint8_t execute(ExecRequest& request);

  Transport& transport_;
  MessagePort& messages_;
  // INQUIRY version per address: the LUN goes into CDB byte 1 only for SCSI-2 and older.
  std::map<uint32_t, int> scsiVersions_;
  // One request block per operation, as the command set has always kept them.
  ExecRequest inquiryBlock_, bridgeBlock_, capacity10Block_, capacity16Block_;
  ExecRequest read10Block_, write10Block_, readBlock_, writeBlock_;
  AdapterInquiryRequest adapterBlock_;
};

}  // namespace dv::scsi
