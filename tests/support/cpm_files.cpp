/*
 * Makes .cpm test files. cpmRecord lays tracks back to back in a one-session header record, and
 * cpmTrackData produces each track's recognisable bytes. writeCpmFile encodes the record, appends
 * each track's data in order and can truncate the result, and readWholeFile reads a file back for
 * comparison.
 */
#include "support/cpm_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dv::test {

namespace {

uint64_t trackBytes(const catalogue::CpmFileRecord& record, size_t i) {
  // Mode 0 uses 2352 bytes a sector, mode 2 uses 2336 and any other mode 2048; a mode 1 track over
  // sectors 0 to 9 is 10 × 2048 = 20480 bytes.
  const uint32_t size = record.trackMode[i] == 0 ? 2352 : record.trackMode[i] == 2 ? 2336 : 2048;
  return uint64_t{static_cast<uint32_t>(record.trackEnd[i]) -
                  static_cast<uint32_t>(record.trackStart[i]) + 1} *
         size;
}

}  // namespace

catalogue::CpmFileRecord cpmRecord(const std::vector<CpmTrack>& tracks) {
  catalogue::CpmFileRecord record;
  std::memcpy(record.magic.data(), catalogue::kCpmMagic, 16);
  record.discType = 0;
  record.sessionCount = 1;
  record.trackCount = static_cast<int32_t>(tracks.size());
  record.sessionFirstTrack[0] = 1;
  record.sessionLastTrack[0] = static_cast<int32_t>(tracks.size());
  int32_t start = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    record.trackMode[i] = tracks[i].mode;
    record.trackStart[i] = start;
    record.trackEnd[i] = start + static_cast<int32_t>(tracks[i].sectors) - 1;
    start += static_cast<int32_t>(tracks[i].sectors);
  }
  // The lead-out follows the last track: tracks of 10 and 5 sectors span 0–9 and 10–14, which puts
  // the lead-out at 15.
  record.sessionLeadOut[0] = start;
  return record;
}

std::vector<uint8_t> cpmTrackData(uint32_t i, uint64_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (uint64_t at = 0; at < bytes; ++at) {
    // Track number, then the offset's bytes: no two pieces of the image look alike.
    data[at] = at % 512 == 0 ? static_cast<uint8_t>(0xA0 + i)
                             : static_cast<uint8_t>((at / 512 * 7 + at * 13 + i) & 0xFF);
  }
  return data;
}

bool writeCpmFile(const std::string& path, const catalogue::CpmFileRecord& record,
                  uint64_t cutBytes) {
  std::vector<uint8_t> bytes(catalogue::kCpmRecordBytes);
  catalogue::encodeCpmFileRecord(record, bytes.data());
  // The track count is clamped to 0..101 before indexing, and a track whose end lies before its
  // start adds no data.
  const int32_t tracks = std::min<int32_t>(std::max<int32_t>(record.trackCount, 0), 101);
  for (int32_t t = 0; t < tracks; ++t) {
    const size_t i = static_cast<size_t>(t);
    if (record.trackEnd[i] < record.trackStart[i]) continue;
    std::vector<uint8_t> data = cpmTrackData(static_cast<uint32_t>(i), trackBytes(record, i));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  // A cut larger than the whole file leaves it empty rather than wrapping.
  bytes.resize(bytes.size() - std::min<uint64_t>(cutBytes, bytes.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace dv::test
