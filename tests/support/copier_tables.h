// Partition tables written straight into image files, for tests that need copier disks of
// a given shape: any signature, count and entries, or a Simple FS table of units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "support/small_copier_disks.h"

namespace dv::test {

catalogue::PartitionEntry partitionEntry(uint32_t start, uint32_t size, int8_t runLength = 0);
catalogue::DiskHeader diskHeader(const char* signature, uint16_t count, uint32_t partitionSize);
// `count` entries: entry 0 of size `entry0` at 0, then partitions of `size` from sector 8192.
std::vector<catalogue::PartitionEntry> evenPartitions(uint16_t count, uint32_t size,
                                                      uint32_t entry0 = 0);
constexpr uint64_t evenPartitionFirst(uint32_t i, uint32_t size) {
  return 8192 + uint64_t{i - 1} * size;
}
// Header, entries and the second copy of the table, as the copier writes its 16 sectors
// (the copy only for the first 224 entries; later entries of a longer table overlay it).
std::vector<uint8_t> tableAreaBytes(const catalogue::DiskHeader& header,
                                    const std::vector<catalogue::PartitionEntry>& entries);
bool writeTable(ImageFile& file, const catalogue::DiskHeader& header,
                const std::vector<catalogue::PartitionEntry>& entries);
// A unit of a Simple FS run (runUnits 0: a free unit).
catalogue::SimpleFsEntry simpleFsUnit(uint16_t owner, uint8_t runUnits, uint8_t position);
// Header, the Simple FS marker over entry 0, and units 1 .. units.size() - 1.
bool writeSimpleFsTable(ImageFile& file, uint16_t count,
                        const std::vector<catalogue::SimpleFsEntry>& units);
// An image header at `first` and a title block (title1, "Sub A", "Sub B", "Note") at `last`.
bool putImage(ImageFile& file, uint64_t first, const std::vector<uint8_t>& header, uint64_t last,
              const char* title1 = "T1");

}  // namespace dv::test
