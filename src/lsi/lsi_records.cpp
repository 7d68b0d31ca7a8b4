/*
 * Converts between the 64-byte LSI header and slot records and their structs. Each decode reads
 * fixed big-endian offsets into fields, and each encode writes the same offsets back, so a decode
 * followed by an encode reproduces all 64 bytes, reserved runs included. newLsiHeader starts a
 * blank header. The counter helpers patch single bytes of a raw header in place, and
 * hasLsiSignature tests raw bytes before a decode is relied on.
 */
#include "lsi/lsi_records.h"

#include <algorithm>
#include <cstring>

#include "base/ascii_text.h"
#include "base/byte_order.h"

namespace dv::lsi {

namespace {

// LsiHeader offsets.
constexpr size_t kSignature = 0;
// The offsets tile the header with no gaps: signature 0..11, format tag 12..15, media tag 16..19,
// eight 32-bit numbers 20..51, reserved 52..63.
constexpr size_t kFormatTag = 12;
constexpr size_t kMediaTag = 16;
constexpr size_t kChainLength = 20;
constexpr size_t kPartitionNumber = 24;
constexpr size_t kPreviousPartition = 28;
constexpr size_t kPartitionNumberCopy = 32;
constexpr size_t kNextPartition = 36;
constexpr size_t kActiveFileCount = 40;
constexpr size_t kTableFlag = 44;
constexpr size_t kEntryCount = 48;
constexpr size_t kHeaderReserved = 52;

// LsiEntry offsets.
constexpr size_t kEntryNumber = 0;
// fileLba is 64-bit, so fileSectors starts at 12. The name runs 17..47, the capacity 53..56 and
// the last reserved run 57..63.
constexpr size_t kFileLba = 4;
constexpr size_t kFileSectors = 12;
constexpr size_t kInUse = 16;
constexpr size_t kFileName = 17;
constexpr size_t kEntryReserved48 = 48;
constexpr size_t kHasCapacity = 52;
constexpr size_t kCapacitySectors = 53;
constexpr size_t kEntryReserved57 = 57;

// Zero-fills first and copies at most N-1 bytes, so the field always ends in a NUL. The 11-letter
// signature in its 12-byte field leaves byte 11 zero.
template <size_t N>
void setTag(std::array<uint8_t, N>& field, const char* text) {
  field.fill(0);
  std::memcpy(field.data(), text, std::min(std::strlen(text), N - 1));
}

}  // namespace

LsiHeader decodeLsiHeader(const uint8_t* bytes) {
  LsiHeader h;
  copyIn(h.signature, bytes + kSignature);
  copyIn(h.formatTag, bytes + kFormatTag);
  copyIn(h.mediaTag, bytes + kMediaTag);
  h.chainLength = getBe32(bytes + kChainLength);
  h.partitionNumber = getBe32(bytes + kPartitionNumber);
  h.previousPartition = getBe32(bytes + kPreviousPartition);
  h.partitionNumberCopy = getBe32(bytes + kPartitionNumberCopy);
  h.nextPartition = getBe32(bytes + kNextPartition);
  h.activeFileCount = getBe32(bytes + kActiveFileCount);
  h.tableFlag = getBe32(bytes + kTableFlag);
  h.entryCount = getBe32(bytes + kEntryCount);
  copyIn(h.reserved, bytes + kHeaderReserved);
  return h;
}

void encodeLsiHeader(const LsiHeader& h, uint8_t* out) {
  copyOut(h.signature, out + kSignature);
  copyOut(h.formatTag, out + kFormatTag);
  copyOut(h.mediaTag, out + kMediaTag);
  putBe32(out + kChainLength, h.chainLength);
  putBe32(out + kPartitionNumber, h.partitionNumber);
  putBe32(out + kPreviousPartition, h.previousPartition);
  putBe32(out + kPartitionNumberCopy, h.partitionNumberCopy);
  putBe32(out + kNextPartition, h.nextPartition);
  putBe32(out + kActiveFileCount, h.activeFileCount);
  putBe32(out + kTableFlag, h.tableFlag);
  putBe32(out + kEntryCount, h.entryCount);
  copyOut(h.reserved, out + kHeaderReserved);
}

LsiHeader newLsiHeader() {
  LsiHeader h;
  setTag(h.signature, kLsiSignature);
  setTag(h.formatTag, kLsiFormatTag);
  setTag(h.mediaTag, kLsiMediaTag);
  return h;
}

// The enum values are byte offsets: 43, 47 and 51 are the low bytes of the big-endian fields at
// 40, 44 and 48.
void setLsiCounter(uint8_t* header, LsiCounter counter, uint8_t value) {
  header[static_cast<size_t>(counter)] = value;
}

uint8_t lsiCounter(const uint8_t* header, LsiCounter counter) {
  return header[static_cast<size_t>(counter)];
}

bool hasLsiSignature(const uint8_t* header) {
  // Byte 11 must be the NUL after the signature, so a longer word with the same start is rejected.
  // The format tag at 12 is not checked.
  return startsWithIgnoreCase(header + kSignature, kLsiSignature) && header[11] == 0 &&
         startsWithIgnoreCase(header + kMediaTag, kLsiMediaTag);
}

std::string LsiEntry::name() const {
  // With no NUL among the 31 bytes, find returns end and all 31 bytes become the name.
  const auto end = std::find(fileName.begin(), fileName.end(), uint8_t{0});
  return std::string(fileName.begin(), end);
}

void LsiEntry::setName(const std::string& n) {
  fileName.fill(0);
  // A name of 31 bytes or more fills the field with no NUL; a longer name loses its tail.
  std::memcpy(fileName.data(), n.data(), std::min(n.size(), fileName.size()));
}

uint64_t LsiEntry::occupiedSectors() const {
  // The count is widened to 64 bits before adding one, so 0xFFFFFFFF does not wrap. For example,
  // hasCapacity 1 with capacitySectors 100 gives 101, while any other hasCapacity with fileSectors
  // 7 gives 8.
  return uint64_t{hasCapacity == 1 ? capacitySectors : fileSectors} + 1;
}

// Nothing is validated here: inUse, hasCapacity and the counts are taken as they stand.
LsiEntry decodeLsiEntry(const uint8_t* bytes) {
  LsiEntry e;
  e.entryNumber = getBe32(bytes + kEntryNumber);
  e.fileLba = getBe64(bytes + kFileLba);
  e.fileSectors = getBe32(bytes + kFileSectors);
  e.inUse = bytes[kInUse];
  copyIn(e.fileName, bytes + kFileName);
  copyIn(e.reserved48, bytes + kEntryReserved48);
  e.hasCapacity = bytes[kHasCapacity];
  e.capacitySectors = getBe32(bytes + kCapacitySectors);
  copyIn(e.reserved57, bytes + kEntryReserved57);
  return e;
}

void encodeLsiEntry(const LsiEntry& e, uint8_t* out) {
  putBe32(out + kEntryNumber, e.entryNumber);
  putBe64(out + kFileLba, e.fileLba);
  putBe32(out + kFileSectors, e.fileSectors);
  out[kInUse] = e.inUse;
  copyOut(e.fileName, out + kFileName);
  copyOut(e.reserved48, out + kEntryReserved48);
  out[kHasCapacity] = e.hasCapacity;
  putBe32(out + kCapacitySectors, e.capacitySectors);
  copyOut(e.reserved57, out + kEntryReserved57);
}

}  // namespace dv::lsi
