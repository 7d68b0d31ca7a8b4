/*
 * Produces .iso and .dvm test content from one byte pattern that depends on position, and writes
 * it out. isoImage fills sectors and plants a descriptor, and dvmData and dvmRecord build a DVM
 * image's data and header. writeDvmVolumes splits a header-plus-data stream into numbered volume
 * files through writeBytes, and writeSparseFile makes large files that hold only a head.
 */
#include "support/disc_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace dv::test {

namespace {

uint8_t patternByte(uint64_t sector, uint64_t offset) {
  // The offset >> 8 term changes the byte once every 256 offsets, so even a shift by a whole
  // multiple of 256 gives different bytes.
  return static_cast<uint8_t>((sector * 131 + offset * 7 + (offset >> 8)) & 0xFF);
}

}  // namespace

std::vector<uint8_t> isoImage(bool raw, uint32_t sectors, uint8_t type, const char* id) {
  const size_t size = raw ? 2352 : 2048;
  std::vector<uint8_t> out(size * sectors);
  for (uint64_t s = 0; s < sectors; ++s) {
    for (size_t i = 0; i < size; ++i) out[s * size + i] = patternByte(s, i);
  }
  // Images of 16 sectors or fewer have no sector 16 and get no descriptor; `id` must hold at least
  // 5 bytes.
  if (sectors > 16) {
    uint8_t* descriptor = out.data() + 16 * size + (raw ? 24 : 0);
    descriptor[0] = type;
    std::memcpy(descriptor + 1, id, 5);
  }
  return out;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool writeSparseFile(const std::string& path, uint64_t bytes, const std::vector<uint8_t>& head) {
  if (!writeBytes(path, head)) return false;
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  bool ok = true;
  if (bytes > head.size()) {
    // One zero byte at bytes - 1 extends the file to its full length without writing the gap; a
    // size no larger than the head leaves the head alone.
    ok = std::fseek(f, static_cast<long>(bytes - 1), SEEK_SET) == 0 && std::fputc(0, f) == 0;
  }
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> dvmData(uint64_t sectors) {
  std::vector<uint8_t> out(sectors * 2048);
  for (uint64_t s = 0; s < sectors; ++s) {
    // Sector s takes the pattern of sector s + 7, so DVM data differs from ISO data at the same
    // sector.
    for (size_t i = 0; i < 2048; ++i) out[s * 2048 + i] = patternByte(s + 7, i);
  }
  return out;
}

catalogue::DvmFileRecord dvmRecord(uint32_t sectorCount,
                                   const std::vector<std::pair<uint32_t, uint32_t>>& extents,
                                   int32_t discTypeCode) {
  catalogue::DvmFileRecord r;
  std::memcpy(r.magic.data(), catalogue::kDvmMagic, std::strlen(catalogue::kDvmMagic));
  r.sectorCount = sectorCount;
  r.discTypeCode = discTypeCode;
  // extentCount counts every extent passed in, but only the first kDvmMaxExtents are stored.
  r.extentCount = static_cast<uint32_t>(extents.size());
  for (size_t k = 0; k < extents.size() && k < catalogue::kDvmMaxExtents; ++k) {
    r.extentStart[k] = extents[k].first;
    r.extentEnd[k] = extents[k].second;
  }
  return r;
}

std::vector<uint8_t> dvmRecordBytes(const catalogue::DvmFileRecord& record) {
  std::vector<uint8_t> out(catalogue::kDvmRecordBytes);
  catalogue::encodeDvmFileRecord(record, out.data());
  return out;
}

bool writeDvmVolumes(const std::string& path, const std::vector<uint8_t>& stream,
                     const std::vector<uint64_t>& cuts) {
  uint64_t from = 0;
  // Runs once more than there are cuts. With cuts {2048, 4096} over 5000 bytes, path gets bytes
  // 0–2047, path.001 gets 2048–4095 and path.002 gets 4096–4999. The first failed write stops the
  // loop.
  for (size_t v = 0; v <= cuts.size(); ++v) {
    const uint64_t to = v < cuts.size() ? cuts[v] : stream.size();
    char suffix[32] = "";
    if (v > 0) std::snprintf(suffix, sizeof suffix, ".%03zu", v);
    const std::vector<uint8_t> part(stream.begin() + static_cast<std::ptrdiff_t>(from),
                                    stream.begin() + static_cast<std::ptrdiff_t>(to));
    if (!writeBytes(path + suffix, part)) return false;
    from = to;
  }
  return true;
}

}  // namespace dv::test
