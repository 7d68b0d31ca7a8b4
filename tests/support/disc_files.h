// .iso and .dvm files for the transfer tests. Every data byte depends on its sector and
// offset, so a sector out of place, a dropped or a doubled byte shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/records.h"

namespace dv::test {

// An ISO image of `sectors` sectors of 2048 (cooked) or 2352 (raw) bytes; sector 16
// carries the descriptor `type` + `id` at its user data (behind 24 bytes in a raw sector).
std::vector<uint8_t> isoImage(bool raw, uint32_t sectors, uint8_t type = 1,
                              const char* id = "CD001");
// A file of `bytes` bytes that are all zero except `head` at its start (sparse on disk).
bool writeSparseFile(const std::string& path, uint64_t bytes, const std::vector<uint8_t>& head);
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The data bytes of a DVM image of `sectors` 2048-byte sectors.
std::vector<uint8_t> dvmData(uint64_t sectors);
// A record with the given extents (first, last) and `sectorCount`.
catalogue::DvmFileRecord dvmRecord(uint32_t sectorCount,
                                   const std::vector<std::pair<uint32_t, uint32_t>>& extents,
                                   int32_t discTypeCode = 101);
std::vector<uint8_t> dvmRecordBytes(const catalogue::DvmFileRecord& record);
// Header and data as one stream, cut into volumes at `cuts` (byte offsets of the stream):
// the first at `path`, the others at path.001, path.002, ...
bool writeDvmVolumes(const std::string& path, const std::vector<uint8_t>& stream,
                     const std::vector<uint64_t>& cuts = {});

}  // namespace dv::test
