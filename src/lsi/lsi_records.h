// The LSI file table at the front of an LSI partition: a 64-byte header and 31 slots of
// 64 bytes in the partition's first four sectors. The copier reads these same bytes, so
// each record is encoded and decoded field by field, big-endian; bytes we do not interpret
// are carried through so a re-encode writes back what was read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dv::lsi {

inline constexpr uint32_t kLsiSectorBytes = 512;
inline constexpr size_t kLsiRecordBytes = 64;
inline constexpr uint32_t kLsiTableSectors = 4;
inline constexpr size_t kLsiTableBytes = kLsiTableSectors * kLsiSectorBytes;  // 2048
inline constexpr uint32_t kLsiMaxSlots = 31;                                  // slots 1..31
inline constexpr uint32_t kLsiSlotsPerSector = kLsiSectorBytes / kLsiRecordBytes;
// The first file's data starts this far into the partition (the table, then unused room).
inline constexpr uint32_t kLsiDataOffsetSectors = 2048;
inline constexpr size_t kLsiFileNameBytes = 31;

inline constexpr const char* kLsiSignature = "KORVACOPIER";  // and a NUL
inline constexpr const char* kLsiFormatTag = "186";
inline constexpr const char* kLsiMediaTag = "LSI";

using LsiTable = std::array<uint8_t, kLsiTableBytes>;

struct LsiHeader {
  std::array<uint8_t, 12> signature{};
  std::array<uint8_t, 4> formatTag{};
  std::array<uint8_t, 4> mediaTag{};
  uint32_t chainLength = 0;
  uint32_t partitionNumber = 0;
  uint32_t previousPartition = 0;
  uint32_t partitionNumberCopy = 0;
  uint32_t nextPartition = 0;
  uint32_t activeFileCount = 0;
  uint32_t tableFlag = 0;
  uint32_t entryCount = 0;
  std::array<uint8_t, 12> reserved{};  // bytes 52..63
};

LsiHeader decodeLsiHeader(const uint8_t* bytes);              // reads 64 bytes
void encodeLsiHeader(const LsiHeader& header, uint8_t* out);  // writes 64 bytes
// A header with the signature and both tags set, every number zero.
LsiHeader newLsiHeader();

// The three counters never pass 31, so the copier only ever changes their last byte;
// writers patch that byte alone and leave the other three as the disk has them.
enum class LsiCounter : size_t {
  ActiveFileCount = 43,
  TableFlag = 47,
  EntryCount = 51,
};
void setLsiCounter(uint8_t* header, LsiCounter counter, uint8_t value);
uint8_t lsiCounter(const uint8_t* header, LsiCounter counter);

// "KORVACOPIER" and a NUL at 0, "LSI" at 16, letter case ignored as with every image
// header signature.
bool hasLsiSignature(const uint8_t* header);

struct LsiEntry {
  uint32_t entryNumber = 0;
  uint64_t fileLba = 0;
  uint32_t fileSectors = 0;                           // file bytes / 512, rounded down
  uint8_t inUse = 0;                                  // 1: present; anything else: deleted
  std::array<uint8_t, kLsiFileNameBytes> fileName{};  // no NUL when all 31 bytes are used
  std::array<uint8_t, 4> reserved48{};
  uint8_t hasCapacity = 0;  // 1: capacitySectors holds the slot's reserved length
  uint32_t capacitySectors = 0;
  std::array<uint8_t, 7> reserved57{};

  bool present() const { return inUse == 1; }
  std::string name() const;            // up to the first NUL, at most 31 bytes
  void setName(const std::string& n);  // cut to 31 bytes, zero-padded
  // Sectors the slot keeps from fileLba: the reserved length when it has one, else the
  // file's own; always one more than the count, as the copier writes a partial last sector.
  uint64_t occupiedSectors() const;
  // What counts towards the partition's space in use (the listing's size column).
  uint32_t usedSectors() const { return hasCapacity == 1 ? capacitySectors : fileSectors; }
};

LsiEntry decodeLsiEntry(const uint8_t* bytes);             // reads 64 bytes
void encodeLsiEntry(const LsiEntry& entry, uint8_t* out);  // writes 64 bytes

// Where slot i (1..31) lies: table sector i / 8 (0-based) at byte (i % 8) * 64.
inline uint32_t lsiSlotSector(uint32_t slot) {
  return slot / kLsiSlotsPerSector;
}
inline uint32_t lsiSlotOffset(uint32_t slot) {
  return (slot % kLsiSlotsPerSector) * static_cast<uint32_t>(kLsiRecordBytes);
}

}  // namespace dv::lsi
