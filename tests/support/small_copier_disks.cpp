/*
 * Builds small copier disks in sparse files by writing only chosen sectors: a header sector with
 * signature, entry count and partition size, and an entry table at sector 1. It also makes image
 * headers, LSI tables and title blocks for tests to place. ImageFile opens the file anew for each
 * read or write, so a test's writes can interleave with the code under test.
 */
#include "support/small_copier_disks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/byte_order.h"
#include "support/temp_dir.h"

namespace dv::test {

namespace {

Sector diskHeaderSector(const char* signature, uint16_t partitionCount, uint32_t partitionSize) {
  Sector s{};
  // The signature goes in without its terminator; count and size are stored big-endian at bytes 25
  // and 27.
  std::memcpy(s.data(), signature, std::strlen(signature));
  putBe16(s.data() + 25, partitionCount);
  putBe32(s.data() + 27, partitionSize);
  return s;
}

}  // namespace

ImageFile::ImageFile(std::string path, uint64_t sectors) : path_(std::move(path)) {
  ok_ = makeSparseFile(path_, sectors * 512);
}

bool ImageFile::write(uint64_t lba, const uint8_t* bytes, size_t length) {
  int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as failure, and the descriptor is closed either way.
  bool ok =
      ::pwrite(fd, bytes, length, static_cast<off_t>(lba * 512)) == static_cast<ssize_t>(length);
  ::close(fd);
  return ok;
}

Sector ImageFile::read(uint64_t lba) const {
  Sector s{};
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  // A short read, as past the end of the file, yields a sector of 0xEE; a file that cannot be
  // opened yields zeros.
  if (::pread(fd, s.data(), s.size(), static_cast<off_t>(lba * 512)) != 512) s.fill(0xEE);
  ::close(fd);
  return s;
}

bool writeSmallCdCopier(ImageFile& file) {
  // Four 16-byte entries, entry 0 left zero; entry i has its size at +1 and its first sector at
  // +5, e.g. entry 2 starts at 8192 + 4096 = 12288.
  std::array<uint8_t, 64> entries{};
  for (uint32_t i = 1; i <= 3; ++i) {
    putBe32(entries.data() + 16 * i + 1, kSmallPartitionSectors);
    putBe32(entries.data() + 16 * i + 5, static_cast<uint32_t>(smallPartitionFirst(i)));
  }
  return file.write(0, diskHeaderSector("KORVACOPIER", 4, kSmallPartitionSectors)) &&
         file.write(1, entries.data(), entries.size());
}

bool writeSmallSimpleFs(ImageFile& file, uint16_t partitionCount) {
  std::array<uint8_t, 128> entries{};
  std::memcpy(entries.data(), "KORVA SimpleFS", 14);
  for (uint32_t i = 1; i <= 7; ++i) {
    putBe32(entries.data() + 16 * i + 1, catalogue::kSimpleFsUnitSectors);
  }
  // Entries 3 to 5 hold 3 at +10 and at byte 12 and their place 1 to 3 in byte 13; entries 3 and 4
  // give the next entry, 4 then 5, at +14, and entry 5's stays 0.
  for (uint32_t i = 3; i <= 5; ++i) {
    uint8_t* e = entries.data() + 16 * i;
    putBe16(e + 10, 3);
    e[12] = 3;
    e[13] = static_cast<uint8_t>(i - 2);
    if (i < 5) putBe16(e + 14, static_cast<uint16_t>(i + 1));
  }
  return file.write(0, diskHeaderSector("KORVAVIZADOZOD", partitionCount,
                                        catalogue::kSimpleFsUnitSectors)) &&
         file.write(1, entries.data(), entries.size());
}

std::vector<uint8_t> cdImageHeader(catalogue::ImageKind kind, uint32_t sectors) {
  catalogue::CdImageHeader h;
  std::memcpy(h.signature.data(), "KORVACOPIER", 12);
  std::memcpy(h.formatTag.data(), kind == catalogue::ImageKind::Iso ? "ISO" : "100", 4);
  h.sessionCount = 1;
  h.trackCount = 1;
  h.sessionFirstTrack[0] = 1;
  h.sessionLastTrack[0] = 1;
  h.trackMode[0] = 1;
  h.sessionLeadOut[0] = sectors + 150;
  // sectors must be at least 1, since 0 wraps the end to 4294967295; e.g. 1000 sectors give
  // lead-out 1150 and track end 999.
  h.trackEnd[0] = sectors - 1;
  std::vector<uint8_t> bytes(catalogue::kImageHeaderBytes, 0);
  catalogue::encodeCdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> dvdImageHeader(uint32_t sectors, uint8_t bookType) {
  catalogue::DvdImageHeader h;
  std::memcpy(h.signature.data(), "KORVACOPIER", 12);
  std::memcpy(h.mediaTag.data(), "DVD", 3);
  h.sectorCount = sectors;
  h.extentCount = 1;
  h.extentEnd[0] = sectors - 1;
  h.bookType = bookType;
  std::vector<uint8_t> bytes(catalogue::kImageHeaderBytes, 0);
  catalogue::encodeDvdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> lsiTableOneFile(uint64_t partitionFirst) {
  std::vector<uint8_t> table(2048, 0);
  std::memcpy(table.data(), "KORVACOPIER", 12);
  std::memcpy(table.data() + 12, "186", 4);
  std::memcpy(table.data() + 16, "LSI", 4);
  putBe32(table.data() + 20, 1);  // chain of one
  putBe32(table.data() + 40, 1);  // one file present
  putBe32(table.data() + 48, 1);  // one slot used
  uint8_t* slot = table.data() + 64;
  putBe32(slot, 1);
  // The file starts 2048 sectors into the partition and is 2048 sectors long; for a partition at
  // 8192 it starts at 10240.
  putBe64(slot + 4, partitionFirst + 2048);
  putBe32(slot + 12, 2048);
  slot[16] = 1;
  std::memcpy(slot + 17, "GAME.LSI", 8);
  return table;
}

Sector titleBlock(const char* title1, const char* title2, const char* title3, const char* comment) {
  Sector s{};
  std::memcpy(s.data(), "KORVACOPIER", 12);
  // No lengths are checked: title1 must fit in 14 bytes and title2 in 17, and title3 must end
  // before byte 256, or each runs into the next field.
  std::memcpy(s.data() + 12, title1, std::strlen(title1));
  std::memcpy(s.data() + 26, title2, std::strlen(title2));
  std::memcpy(s.data() + 43, title3, std::strlen(title3));
  std::memcpy(s.data() + 256, comment, std::strlen(comment));
  return s;
}

}  // namespace dv::test
