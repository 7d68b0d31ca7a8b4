// .cpm files for the transfer tests: a header record with the given tracks and data whose
// every 512-byte piece says which track and offset it came from, so a misplaced sector shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/records.h"

namespace dv::test {

struct CpmTrack {
  int32_t mode = 1;  // 0 audio 2352, 1 data 2048, 2 XA 2336
  uint32_t sectors = 1;
};

// The record of a one-session disc holding `tracks` back to back from disc sector 0.
catalogue::CpmFileRecord cpmRecord(const std::vector<CpmTrack>& tracks);
// The data bytes of track `i` (0-based) as cpmFile writes them.
std::vector<uint8_t> cpmTrackData(uint32_t i, uint64_t bytes);
// Writes record and data; `cutBytes` leaves that many bytes off the end.
bool writeCpmFile(const std::string& path, const catalogue::CpmFileRecord& record,
                  uint64_t cutBytes = 0);
std::vector<uint8_t> readWholeFile(const std::string& path);

}  // namespace dv::test
