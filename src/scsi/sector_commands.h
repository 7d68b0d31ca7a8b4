// The sector and capacity commands the flows reach a disk through. DiskCommands sends each
// one to the device; a ReadCache answers a flow's repeated reads from what it has read.
#pragma once

#include <cstdint>
#include <span>

#include "scsi/device_address.h"

namespace dv::scsi {

// What READ CAPACITY said, in the disk's own sector size.
struct DiskCapacity {
  uint64_t sectorCount = 0;  // 0: no answer
  uint32_t sectorSize = 0;   // as reported; anything but 512 is not a copier disk
  bool longForm = false;     // the count came from READ CAPACITY(16)
};

// Sectors [lba, lba + count) of a disk.
struct SectorExtent {
  uint64_t lba = 0;
  uint32_t count = 0;
};

// One read of a batch: where from, into where, and (set by the batch) how it went, 0 or -1
// as readSectors returns it.
struct BatchRead {
  uint64_t lba = 0;
  uint32_t count = 0;
  uint8_t* buffer = nullptr;
  int result = -1;
};

class SectorCommands {
 public:
  virtual ~SectorCommands() = default;

  // Either out-parameter may be null. Count 0 means "no answer" or "ask the 16-byte form".
  virtual void readCapacity10(DeviceAddress address, uint32_t* sectorCount,
                              uint32_t* sectorSize) = 0;
  virtual void readCapacity16(DeviceAddress address, uint64_t* sectorCount,
                              uint32_t* sectorSize) = 0;
  // READ CAPACITY(10), and (16) when the 10-byte form gives no count.
  DiskCapacity readCapacity(DeviceAddress address);

  // 0 on success, -1 on failure. Reads zero the buffer first, so a failed read leaves zeros.
  // Counts above 65535, and with the short form LBAs above 32 bits, are refused without
  // sending anything: the command could not carry them and would touch other sectors.
  virtual int readSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba,
                            uint16_t count, uint8_t* buffer, bool report) = 0;
  virtual int writeSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba,
                             uint16_t count, const uint8_t* buffer) = 0;
  virtual int readSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                          uint8_t* buffer, bool report, bool shortCommand) = 0;
  virtual int writeSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                           const uint8_t* buffer, bool shortCommand) = 0;

  // As readSectors, but the command is always sent, even where a cache holds the sectors:
  // for a read that asks the device a question (does it take this command form?). A cache
  // keeps what it brings back.
  virtual int readSectorsFromDevice(DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                                    uint32_t count, uint8_t* buffer, bool report,
                                    bool shortCommand) {
    return readSectors(address, sectorSize, lba, count, buffer, report, shortCommand);
  }

  // A hint that the flow is about to read sectors in [lba, lba + count): a read cache reads
  // the ones it lacks in one command, without an error box, so that the flow's reads of
  // parts of the stretch cost nothing more. The disk itself is sent nothing.
  virtual void prefetch(DeviceAddress /*address*/, uint32_t /*sectorSize*/, uint64_t /*lba*/,
                        uint32_t /*count*/, bool /*shortCommand*/) {}
  // The same hint for several stretches at once: a read cache reads the sectors it lacks
  // with as few round trips as the device allows (see readBatch). Nothing is sent otherwise.
  virtual void prefetch(DeviceAddress /*address*/, uint32_t /*sectorSize*/,
                        std::span<const SectorExtent> /*extents*/, bool /*shortCommand*/) {}

  // Reads that do not depend on one another, never with an error box: each gets its
  // result as readSectors (report off) would give it, and a failed one leaves zeros. A
  // device that can have several commands in flight sends them all before it waits for the
  // first answer; by default they are sent one after another.
  virtual void readBatch(DeviceAddress address, uint32_t sectorSize, std::span<BatchRead> reads,
                         bool shortCommand) {
    for (BatchRead& read : reads) {
      read.result =
          readSectors(address, sectorSize, read.lba, read.count, read.buffer, false, shortCommand);
    }
  }

  // Copies the sectors into `buffer` when all of them are held from an earlier read, and
  // says so; sends nothing either way. Commands without a cache hold nothing.
  virtual bool readHeld(DeviceAddress /*address*/, uint32_t /*sectorSize*/, uint64_t /*lba*/,
                        uint32_t /*count*/, uint8_t* /*buffer*/) {
    return false;
  }

  // True when these commands answer repeated reads from a flow's read cache.
  virtual bool cachesReads() const { return false; }
};

inline DiskCapacity SectorCommands::readCapacity(DeviceAddress address) {
  DiskCapacity capacity;
  uint32_t count10 = 0;
  uint32_t size10 = 0;
  readCapacity10(address, &count10, &size10);
  if (count10 != 0) {
    capacity.sectorCount = count10;
    capacity.sectorSize = size10;
    return capacity;
  }
  readCapacity16(address, &capacity.sectorCount, &capacity.sectorSize);
  capacity.longForm = capacity.sectorCount != 0;
  return capacity;
}

}  // namespace dv::scsi
