// Loading an .lsi file into an LSI partition of a Simple FS disk. The file goes into the first
// deleted slot whose reserved room holds it, else after the last used slot, and into an
// empty partition as its first file, the partition then joining the disk's LSI chain. The
// data goes down first and the file table last, so a load torn at any point leaves the
// partition's file list as it was; a new partition's chain links are put back on failure.
#pragma once

#include <cstdint>
#include <string>

#include "app/code_page.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_result.h"

namespace dv::transfer {

// The table counts a file's size in 32 bits.
inline constexpr uint64_t kLsiFileLimitBytes = uint64_t{1} << 31;
// What the copier lets one LSI partition hold, counted in whole megabytes.
inline constexpr uint64_t kLsiBudgetMegabytes = 1024;

// Sectors a file of `bytes` bytes occupies: one more than its whole sectors, even when the
// size is a multiple of 512.
inline uint64_t lsiOccupiedSectors(uint64_t bytes) {
  return bytes / 512 + 1;
}
// The copier's append rule: the file's whole megabytes must stay below what is left of
// 1024 after the whole megabytes of `usedSectors`.
bool lsiBudgetAllows(uint64_t fileBytes, uint64_t usedSectors);
// The first five bytes of an .lsi file (letter case of the two letters among them ignored).
bool hasLsiFileMagic(const uint8_t* bytes);
// The name the table stores: the path's last component in the code page, cut to 31 bytes
// at a character's end. False when the name holds a character the code page lacks.
bool lsiStoredName(const std::string& path, app::CodePage page, std::string& bytes);

// BTN_Load_LSIClick for the selected row. `path` stands for the file dialog when not empty.
TransferResult loadLsiClicked(TransferContext& ctx, const std::string& path = {});

}  // namespace dv::transfer
