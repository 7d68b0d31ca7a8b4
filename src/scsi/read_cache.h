// A read cache for one flow (a list build, an information report, a title edit): within the
// flow a sector is read from the disk once, and a write through the cache puts its bytes in
// place of what the cache held. Every answer is the one the disk gave or would give now; a
// failed read is never kept. Make one per flow and let it go when the flow ends: the copier
// may change the disk between flows. The command trace shows only what reaches the disk.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "scsi/sector_commands.h"

namespace dv::scsi {

class ReadCache : public SectorCommands {
 public:
  // Kept sectors are dropped, all at once, when they would pass this many bytes: a flow
  // that streams an image through the cache keeps a bounded amount of memory.
  static constexpr uint64_t kDefaultLimitBytes = uint64_t{32} << 20;

  explicit ReadCache(SectorCommands& device, uint64_t limitBytes = kDefaultLimitBytes);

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
  int readSectorsFromDevice(DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                            uint32_t count, uint8_t* buffer, bool report,
                            bool shortCommand) override;
  bool readHeld(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                uint8_t* buffer) override;
  bool cachesReads() const override { return true; }

  // A failed prefetch keeps nothing: the flow's own reads then go to the disk as they would
  // have, error boxes and all.
  void prefetch(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                bool shortCommand) override;
  // The missing stretches of all the extents go to the device as one batch (readBatch);
  // a sector two extents share is asked for once. What a failed member would have brought
  // is not kept.
  void prefetch(DeviceAddress address, uint32_t sectorSize, std::span<const SectorExtent> extents,
                bool shortCommand) override;

  // Sectors held now.
  uint64_t sectorsHeld() const { return held_.size(); }
  void clear();

 private:
  // One sector of one disk, in that disk's sector size.
  struct Key {
    uint32_t address = 0;
    uint32_t sectorSize = 0;
    uint64_t lba = 0;
    auto operator<=>(const Key&) const = default;
  };
  struct Capacity {
    bool known = false;
    uint64_t count = 0;
    uint32_t size = 0;
  };
  enum class Form { Ten, Wide };

  int read(Form form, DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
           uint8_t* buffer, bool report, bool shortCommand, bool fromDevice);
  void keep(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
            const uint8_t* data);
  // A write replaces what it covers; sectors of the same disk held in another sector size
  // are dropped (their bytes overlap in ways not worth tracking).
  void written(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
               const uint8_t* data, bool worked);

  SectorCommands& device_;
  uint64_t limitBytes_;
  uint64_t bytesHeld_ = 0;
  std::map<Key, std::vector<uint8_t>> held_;
  std::map<uint32_t, Capacity> capacity10_, capacity16_;
};

}  // namespace dv::scsi
