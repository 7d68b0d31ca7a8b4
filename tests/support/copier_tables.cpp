/*
 * Builds copier partition tables as raw bytes and writes them at offset 0 of an ImageFile.
 * partitionEntry and diskHeader make the records, evenPartitions spaces entries evenly, and
 * tableAreaBytes encodes a header and entries into the table area that writeTable writes.
 * writeSimpleFsTable does the same for a Simple FS unit table, and putImage places an image header
 * and a title block.
 */
#include "support/copier_tables.h"

#include <algorithm>
#include <cstring>

namespace dv::test {

using namespace catalogue;

PartitionEntry partitionEntry(uint32_t start, uint32_t size, int8_t runLength) {
  PartitionEntry e;
  e.startLba = start;
  e.sizeSectors = size;
  e.runLength = runLength;
  return e;
}

DiskHeader diskHeader(const char* signature, uint16_t count, uint32_t partitionSize) {
  DiskHeader h;
  // Copies at most the field's size and adds no terminator, so a longer signature is cut short.
  std::memcpy(h.signature.data(), signature, std::min(std::strlen(signature), h.signature.size()));
  h.partitionCount = count;
  h.partitionSize = partitionSize;
  return h;
}

std::vector<PartitionEntry> evenPartitions(uint16_t count, uint32_t size, uint32_t entry0) {
  // Entry 0 is always present, so a count of 0 or 1 gives that entry alone; for count 3 and size
  // 1000 the starts are 0, 8192 and 9192.
  std::vector<PartitionEntry> entries{partitionEntry(0, entry0)};
  for (uint32_t i = 1; i < count; ++i) {
    entries.push_back(partitionEntry(static_cast<uint32_t>(evenPartitionFirst(i, size)), size));
  }
  return entries;
}

std::vector<uint8_t> tableAreaBytes(const DiskHeader& header,
                                    const std::vector<PartitionEntry>& entries) {
  std::vector<uint8_t> area(kTableAreaBytes, 0);
  encodeDiskHeader(header, area.data());
  for (size_t i = 0; i < entries.size() && i < kCopiedEntries; ++i) {
    encodePartitionEntry(entries[i],
                         area.data() + kTableCopyOffset + kTableOffset + kEntryBytes * i);
  }
  // A longer table has no room for a copy of its later entries: they overlay it.
  for (size_t i = 0; i < entries.size() && i < kTableAreaEntries; ++i) {
    // This loop must run after the copy's, so the main table's entries win where they overlay the
    // copy; entries past kTableAreaEntries are dropped.
    encodePartitionEntry(entries[i], area.data() + kTableOffset + kEntryBytes * i);
  }
  return area;
}

bool writeTable(ImageFile& file, const DiskHeader& header,
                const std::vector<PartitionEntry>& entries) {
  return file.write(0, tableAreaBytes(header, entries));
}

SimpleFsEntry simpleFsUnit(uint16_t owner, uint8_t runUnits, uint8_t position) {
  SimpleFsEntry e;
  e.byte0 = runUnits != 0 ? 1 : 0;
  e.sizeSectors = kSimpleFsUnitSectors;
  e.ownerIndex = owner;
  e.runUnits = runUnits;
  e.unitPosition = position;
  return e;
}

bool writeSimpleFsTable(ImageFile& file, uint16_t count, const std::vector<SimpleFsEntry>& units) {
  std::vector<uint8_t> area(kSimpleFsAreaBytes, 0);
  encodeDiskHeader(diskHeader(kDvdCopierSignature, count, kSimpleFsUnitSectors), area.data());
  std::memcpy(area.data() + kTableOffset, kSimpleFsMarker, 14);
  // Starts at 1 because the marker takes entry 0's place, so units[0] is never encoded.
  for (size_t j = 1; j < units.size() && j < kSimpleFsAreaEntries; ++j) {
    encodeSimpleFsEntry(units[j], area.data() + kTableOffset + kEntryBytes * j);
  }
  return file.write(0, area);
}

bool putImage(ImageFile& file, uint64_t first, const std::vector<uint8_t>& header, uint64_t last,
              const char* title1) {
  // The title block is not written when the header write fails.
  return file.write(first, header) &&
         file.write(last, titleBlock(title1, "Sub A", "Sub B", "Note"));
}

}  // namespace dv::test
