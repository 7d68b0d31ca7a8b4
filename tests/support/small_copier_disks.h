// Small copier disks written sector by sector for the title and information tests: a CD
// copier with three partitions and a Simple FS disk with one three-unit run. Only the
// records those tests read are written; everything else stays sparse zeros.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/records.h"

namespace dv::test {

using Sector = std::array<uint8_t, 512>;

// Raw sector access to an image file.
class ImageFile {
 public:
  // Creates (or truncates) a sparse file of `sectors` sectors.
  ImageFile(std::string path, uint64_t sectors);
  bool ok() const { return ok_; }
  bool write(uint64_t lba, const uint8_t* bytes, size_t length);
  bool write(uint64_t lba, const std::vector<uint8_t>& bytes) {
    return write(lba, bytes.data(), bytes.size());
  }
  bool write(uint64_t lba, const Sector& sector) { return write(lba, sector.data(), 512); }
  Sector read(uint64_t lba) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// CD copier: "KORVACOPIER", 4 entries, partitions 1..3 of 4096 sectors from sector 8192.
inline constexpr uint32_t kSmallPartitionSectors = 4096;
constexpr uint64_t smallPartitionFirst(uint32_t i) {
  return 8192 + uint64_t{i - 1} * kSmallPartitionSectors;
}
constexpr uint64_t smallPartitionLast(uint32_t i) {
  return smallPartitionFirst(i) + kSmallPartitionSectors - 1;
}
bool writeSmallCdCopier(ImageFile& file);
inline constexpr uint64_t kSmallCdCopierSectors = 8192 + 3 * kSmallPartitionSectors;

// Simple FS: 7 units of 1 GiB at their fixed places; entry 3's run is units 3, 4 and 5.
// `partitionCount` may reach past the units written (entries beyond stay free).
constexpr uint64_t unitFirst(uint32_t i) {
  return catalogue::kSimpleFsFirstUnitOffset + uint64_t{i - 1} * catalogue::kSimpleFsUnitSectors;
}
constexpr uint64_t unitLast(uint32_t i) {
  return unitFirst(i) + catalogue::kSimpleFsUnitSectors - 1;
}
bool writeSmallSimpleFs(ImageFile& file, uint16_t partitionCount = 8);

// Image headers (2048 bytes) and title blocks.
std::vector<uint8_t> cdImageHeader(catalogue::ImageKind kind, uint32_t sectors);
std::vector<uint8_t> dvdImageHeader(uint32_t sectors, uint8_t bookType = 0);
// An LSI table (4 sectors) with one present file "GAME.LSI" of 2048 sectors in slot 1.
std::vector<uint8_t> lsiTableOneFile(uint64_t partitionFirst);
Sector titleBlock(const char* title1, const char* title2, const char* title3, const char* comment);

}  // namespace dv::test
