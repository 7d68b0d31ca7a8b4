// Sector commands that count what reaches the disk: put it under a flow (or under a read
// cache) and every command the flow really sends is recorded, in order. A batch's reads are
// recorded one by one as they are passed on, and the batch's size besides; with
// `failBatches` a batch sends nothing and every read in it fails, as a disk that answers
// none of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "scsi/sector_commands.h"

namespace dv::test {

struct SentCommand {
  enum Kind { Capacity10, Capacity16, Read, Write } kind;
  uint64_t lba = 0;
  uint32_t count = 0;
  bool operator==(const SentCommand&) const = default;
  auto operator<=>(const SentCommand&) const = default;
};

class CountingCommands : public scsi::SectorCommands {
 public:
  explicit CountingCommands(scsi::SectorCommands& disk) : disk_(disk) {}

  std::vector<SentCommand> sent;
  std::vector<size_t> batches;
  bool failBatches = false;
  size_t reads() const { return count(SentCommand::Read); }
  size_t count(SentCommand::Kind kind) const {
    size_t n = 0;
    for (const SentCommand& c : sent) n += c.kind == kind ? 1 : 0;
    return n;
  }

  void readCapacity10(scsi::DeviceAddress a, uint32_t* n, uint32_t* size) override {
    sent.push_back({SentCommand::Capacity10});
    disk_.readCapacity10(a, n, size);
  }
  void readCapacity16(scsi::DeviceAddress a, uint64_t* n, uint32_t* size) override {
    sent.push_back({SentCommand::Capacity16});
    disk_.readCapacity16(a, n, size);
  }
  int readSectors10(scsi::DeviceAddress a, uint32_t size, uint32_t lba, uint16_t n, uint8_t* b,
                    bool report) override {
    sent.push_back({SentCommand::Read, lba, n});
    return disk_.readSectors10(a, size, lba, n, b, report);
  }
  int writeSectors10(scsi::DeviceAddress a, uint32_t size, uint32_t lba, uint16_t n,
                     const uint8_t* b) override {
    sent.push_back({SentCommand::Write, lba, n});
    return disk_.writeSectors10(a, size, lba, n, b);
  }
  int readSectors(scsi::DeviceAddress a, uint32_t size, uint64_t lba, uint32_t n, uint8_t* b,
                  bool report, bool shortCommand) override {
    sent.push_back({SentCommand::Read, lba, n});
    return disk_.readSectors(a, size, lba, n, b, report, shortCommand);
  }
  int writeSectors(scsi::DeviceAddress a, uint32_t size, uint64_t lba, uint32_t n, const uint8_t* b,
                   bool shortCommand) override {
    sent.push_back({SentCommand::Write, lba, n});
    return disk_.writeSectors(a, size, lba, n, b, shortCommand);
  }
  void readBatch(scsi::DeviceAddress a, uint32_t size, std::span<scsi::BatchRead> reads,
                 bool shortCommand) override {
    if (failBatches) {
      for (scsi::BatchRead& read : reads) {
        if (read.buffer != nullptr) std::memset(read.buffer, 0, size_t{read.count} * size);
        read.result = -1;
      }
      return;
    }
    batches.push_back(reads.size());
    for (const scsi::BatchRead& read : reads)
      sent.push_back({SentCommand::Read, read.lba, read.count});
    disk_.readBatch(a, size, reads, shortCommand);
  }

 private:
  scsi::SectorCommands& disk_;
};

}  // namespace dv::test
