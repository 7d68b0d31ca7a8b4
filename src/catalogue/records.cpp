/*
 * Converts the copier's on-disk binary records to and from plain structs. It covers the disk
 * header, the two partition entry layouts, the CD and DVD image headers and the title block, and
 * it converts image headers to and from the .cpm and .dvm file records. Disk, entry and image
 * header fields are big-endian at fixed offsets, while the file records hold little-endian 32-bit
 * values. Each format has a decode/encode pair that walks the same offsets. headerToFileRecord and
 * fileRecordToHeader chain decode, convert and encode, picking the CD or DVD path from the
 * ImageKind that imageKindOf reports.
 */
#include "catalogue/records.h"

#include <algorithm>
#include <cstring>

#include "base/ascii_text.h"
#include "base/byte_order.h"

namespace dv::catalogue {

namespace {

// Offsets of the CD image header.
constexpr size_t kCdDiscType = 16;
constexpr size_t kCdSessionCount = 17;
constexpr size_t kCdTrackCount = 18;
constexpr size_t kCdByte19 = 19;
constexpr size_t kCdSessionFirstTrack = 20;
// The single-byte arrays sit 101 bytes apart (20, 121, 222, 323) and the 32-bit arrays 404 bytes
// apart (323, 727, 1131), so each array starts where the previous one ends.
constexpr size_t kCdSessionLastTrack = 121;
constexpr size_t kCdTrackMode = 222;
constexpr size_t kCdSessionLeadOut = 323;
constexpr size_t kCdTrackStart = 727;
constexpr size_t kCdTrackEnd = 1131;

// Offsets of the DVD image header.
constexpr size_t kDvdMediaTag = 16;
constexpr size_t kDvdSectorCount = 19;
constexpr size_t kDvdExtentCount = 23;
constexpr size_t kDvdByte24 = 24;
constexpr size_t kDvdByte25 = 25;
constexpr size_t kDvdByte26 = 26;
// The sector count fills bytes 19..22 unaligned and the extent count is the single byte at 23. The
// per-extent byte arrays then follow 101 bytes apart and the 32-bit arrays 404 bytes apart, up to
// the book type at 1138.
constexpr size_t kDvdExtentNumbers = 27;
constexpr size_t kDvdExtentLayers = 128;
constexpr size_t kDvdExtentFlags = 229;
constexpr size_t kDvdExtentStart = 330;
constexpr size_t kDvdExtentEnd = 734;
constexpr size_t kDvdBookType = 1138;

// Offsets of the title block.
constexpr size_t kTitle1 = 12;
constexpr size_t kTitle2 = 26;
constexpr size_t kTitle3 = 43;
constexpr size_t kComment = 256;

// Offsets of the .cpm record.
constexpr size_t kCpmDiscType = 16;
// Each single byte of the CD header gets its own 4-byte little-endian slot here (16, 20, 24, 28).
// Each byte array becomes a 404-byte run of 32-bit values, which doubles the header's width.
constexpr size_t kCpmSessionCount = 20;
constexpr size_t kCpmTrackCount = 24;
constexpr size_t kCpmByte19 = 28;
constexpr size_t kCpmSessionFirstTrack = 32;
constexpr size_t kCpmSessionLastTrack = 436;
constexpr size_t kCpmTrackMode = 840;
constexpr size_t kCpmSessionLeadOut = 1244;
constexpr size_t kCpmTrackStart = 1648;
constexpr size_t kCpmTrackEnd = 2052;

// Offsets of the .dvm record.
constexpr size_t kDvmSectorCount = 24;
// Starts and ends are 396 bytes apart, room for 99 four-byte values each.
constexpr size_t kDvmDiscTypeCode = 28;
constexpr size_t kDvmExtentCount = 32;
constexpr size_t kDvmExtentStart = 36;
constexpr size_t kDvmExtentEnd = 432;

// Reads N consecutive 4-byte words, so `from` must hold 4 * N readable bytes; the put/Le variants
// keep the same stride.
template <size_t N>
void getBe32Array(std::array<uint32_t, N>& to, const uint8_t* from) {
  for (size_t k = 0; k < N; ++k) to[k] = getBe32(from + 4 * k);
}
template <size_t N>
void putBe32Array(const std::array<uint32_t, N>& from, uint8_t* to) {
  for (size_t k = 0; k < N; ++k) putBe32(to + 4 * k, from[k]);
}
template <size_t N>
void getLe32Array(std::array<int32_t, N>& to, const uint8_t* from) {
  for (size_t k = 0; k < N; ++k) to[k] = static_cast<int32_t>(getLe32(from + 4 * k));
}
template <size_t N>
void putLe32Array(const std::array<int32_t, N>& from, uint8_t* to) {
  for (size_t k = 0; k < N; ++k) putLe32(to + 4 * k, static_cast<uint32_t>(from[k]));
}

// The .cpm record holds the header's single bytes as signed 32-bit values: a byte of 0x80
// or more becomes negative, as the copier's own export tool has always written them.
int32_t widenSigned(uint8_t b) {
  return static_cast<int32_t>(static_cast<int8_t>(b));
}
// Keeps only the low 8 bits: -56 (0xFFFFFFC8) gives 0xC8, so lowByte(widenSigned(b)) == b for
// every byte. A value above 255, such as 300, comes back as 44.
uint8_t lowByte(int32_t v) {
  return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
}

// Zeroes all 12 bytes before copying 11, so byte 11 stays NUL, which the width-12 comparison in
// hasImageSignature needs to match.
void writeImageSignature(std::array<uint8_t, 12>& signature) {
  signature.fill(0);
  std::memcpy(signature.data(), kImageSignature, 11);
}

}  // namespace

// ---- Text helpers ------------------------------------------------------------------------

bool textEqualsIgnoreCase(const uint8_t* field, size_t width, const char* text) {
  // Walks the field until its width or its first NUL, failing as soon as the text ends early or a
  // letter differs. Afterwards the text must end exactly there: field "DVD\0" matches "dvd", but
  // not "dv" or "dvdx". A field with no NUL must match all `width` characters.
  size_t i = 0;
  for (; i < width && field[i] != 0; ++i) {
    if (text[i] == '\0') return false;
    if (upperAscii(field[i]) != upperAscii(static_cast<uint8_t>(text[i]))) return false;
  }
  return text[i] == '\0';
}

// Stops at the first NUL, or takes all `width` bytes when there is none.
std::string fieldText(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Copies at most width - 1 bytes after zeroing, so the field always ends in a NUL. For example,
// width 4 with "ABCDE" stores "ABC\0". Width 0 writes nothing at all.
void setFieldText(uint8_t* field, size_t width, const std::string& text) {
  if (width == 0) return;
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// ---- Disk header -------------------------------------------------------------------------

DiskHeader decodeDiskHeader(const uint8_t* bytes) {
  // Signature starts at 0 and reserved at 20. The 16-bit partition count sits at 25..26 and the
  // 32-bit partition size at 27..30, both big-endian and unaligned.
  DiskHeader h;
  copyIn(h.signature, bytes);
  copyIn(h.reserved, bytes + 20);
  h.partitionCount = getBe16(bytes + 25);
  h.partitionSize = getBe32(bytes + 27);
  return h;
}

void encodeDiskHeader(const DiskHeader& header, uint8_t* out) {
  copyOut(header.signature, out);
  copyOut(header.reserved, out + 20);
  putBe16(out + 25, header.partitionCount);
  putBe32(out + 27, header.partitionSize);
}

// Tested in this order and the first match is returned; a signature matching none of the three is
// Unknown.
DiskSignature diskSignatureOf(const DiskHeader& header) {
  const uint8_t* s = header.signature.data();
  const size_t w = header.signature.size();
  if (textEqualsIgnoreCase(s, w, kCdCopierSignature)) return DiskSignature::CdCopier;
  if (textEqualsIgnoreCase(s, w, kDvdCopierSignature)) return DiskSignature::DvdCopier;
  if (textEqualsIgnoreCase(s, w, kAutoPartSignature)) return DiskSignature::AutoPartition;
  return DiskSignature::Unknown;
}

// An exact, case-sensitive compare of 14 bytes, unlike the case-folding signature checks above.
bool hasSimpleFsMarker(const uint8_t* sector) {
  return std::memcmp(sector, kSimpleFsMarker, 14) == 0;
}

// ---- Partition entries -------------------------------------------------------------------

PartitionEntry decodePartitionEntry(const uint8_t* bytes) {
  // Each partition entry spans 16 bytes: a flag byte, size at 1..4, start LBA at 5..8, reserved
  // from 9, and the run length in byte 15.
  PartitionEntry e;
  e.byte0 = bytes[0];
  e.sizeSectors = getBe32(bytes + 1);
  e.startLba = getBe32(bytes + 5);
  copyIn(e.reserved, bytes + 9);
  // Read as signed, so a stored byte of 0xFF yields -1; encodePartitionEntry casts it back to the
  // same byte.
  e.runLength = static_cast<int8_t>(bytes[15]);
  return e;
}

void encodePartitionEntry(const PartitionEntry& entry, uint8_t* out) {
  out[0] = entry.byte0;
  putBe32(out + 1, entry.sizeSectors);
  putBe32(out + 5, entry.startLba);
  copyOut(entry.reserved, out + 9);
  out[15] = static_cast<uint8_t>(entry.runLength);
}

// Same 16-byte span as a partition entry, but with no start LBA. It holds the owning entry index
// at 10..11, the run's unit count and this unit's position at 12 and 13, and the next index at
// 14..15.
SimpleFsEntry decodeSimpleFsEntry(const uint8_t* bytes) {
  SimpleFsEntry e;
  e.byte0 = bytes[0];
  e.sizeSectors = getBe32(bytes + 1);
  copyIn(e.reserved, bytes + 5);
  e.ownerIndex = getBe16(bytes + 10);
  e.runUnits = bytes[12];
  e.unitPosition = bytes[13];
  e.nextIndex = getBe16(bytes + 14);
  return e;
}

void encodeSimpleFsEntry(const SimpleFsEntry& entry, uint8_t* out) {
  out[0] = entry.byte0;
  putBe32(out + 1, entry.sizeSectors);
  copyOut(entry.reserved, out + 5);
  putBe16(out + 10, entry.ownerIndex);
  out[12] = entry.runUnits;
  out[13] = entry.unitPosition;
  putBe16(out + 14, entry.nextIndex);
}

// ---- Image header ------------------------------------------------------------------------

bool hasImageSignature(const uint8_t* header) {
  // Compared up to the NUL: "KORVACOPIER" must be followed by a NUL at byte 11.
  return textEqualsIgnoreCase(header, 12, kImageSignature);
}

// Maps a track mode to its bytes per sector: 0 gives 2352, 1 gives 2048, 2 gives 2336. Any other
// mode gives 0, so a size computed from it comes out 0.
uint32_t trackSectorBytes(int32_t mode) {
  switch (mode) {
    case 0:
      return 2352;
    case 1:
      return 2048;
    case 2:
      return 2336;
    default:
      return 0;
  }
}

// A header without the signature is None whatever its tags say; one with the signature but no
// recognised tag is Cd.
ImageKind imageKindOf(const uint8_t* header) {
  if (!hasImageSignature(header)) return ImageKind::None;
  // The copier tests in this order and the last match wins, so a header tagged both
  // "ISO" at 12 and "LSI" at 16 is an LSI partition.
  ImageKind kind = ImageKind::Cd;
  if (startsWithIgnoreCase(header + 16, "DVD")) {
    const uint8_t book = header[kDvdBookType];
    // Only book types 0xD0, 0xD1 and 0xD4 turn a "DVD"-tagged header into BluRay; any other book
    // byte keeps it Dvd.
    kind = (book == 0xD0 || book == 0xD1 || book == 0xD4) ? ImageKind::BluRay : ImageKind::Dvd;
  }
  if (startsWithIgnoreCase(header + 12, "ISO")) kind = ImageKind::Iso;
  if (startsWithIgnoreCase(header + 16, "LSI")) kind = ImageKind::Lsi;
  return kind;
}

// None has no header, so callers get 0 bytes for it.
size_t imageHeaderBytes(ImageKind kind) {
  switch (kind) {
    case ImageKind::Cd:
    case ImageKind::Iso:
      return kCdHeaderBytes;
    case ImageKind::Dvd:
    case ImageKind::BluRay:
      return kDvdHeaderBytes;
    case ImageKind::Lsi:
      return kLsiHeaderBytes;
    case ImageKind::None:
      break;
  }
  return 0;
}

// LSI and None report 0 sectors because no size field is decoded for them. CD and ISO take the
// last session's lead-out; DVD and BluRay take the stored sector count.
int32_t imageSizeOf(ImageKind kind, const uint8_t* header) {
  switch (kind) {
    case ImageKind::Cd:
    case ImageKind::Iso:
      return static_cast<int32_t>(decodeCdImageHeader(header).imageSectors());
    case ImageKind::Dvd:
    case ImageKind::BluRay:
      return static_cast<int32_t>(decodeDvdImageHeader(header).sectorCount);
    case ImageKind::Lsi:
    case ImageKind::None:
      break;
  }
  return 0;
}

uint32_t CdImageHeader::imageSectors() const {
  // sessionCount indexes the lead-out array, so 0 or a count past the array gives 0. A count of 2,
  // for example, returns sessionLeadOut[1].
  if (sessionCount == 0 || sessionCount > kHeaderArray) return 0;
  return sessionLeadOut[sessionCount - 1];
}

// The format tag at 12 and the media tag at 16 share bytes 16..18 with the DVD layout, which is
// why imageKindOf can test the same header as both kinds.
CdImageHeader decodeCdImageHeader(const uint8_t* bytes) {
  CdImageHeader h;
  copyIn(h.signature, bytes);
  copyIn(h.formatTag, bytes + 12);
  h.discType = bytes[kCdDiscType];
  h.sessionCount = bytes[kCdSessionCount];
  h.trackCount = bytes[kCdTrackCount];
  h.byte19 = bytes[kCdByte19];
  copyIn(h.sessionFirstTrack, bytes + kCdSessionFirstTrack);
  copyIn(h.sessionLastTrack, bytes + kCdSessionLastTrack);
  copyIn(h.trackMode, bytes + kCdTrackMode);
  getBe32Array(h.sessionLeadOut, bytes + kCdSessionLeadOut);
  getBe32Array(h.trackStart, bytes + kCdTrackStart);
  getBe32Array(h.trackEnd, bytes + kCdTrackEnd);
  return h;
}

void encodeCdImageHeader(const CdImageHeader& header, uint8_t* out) {
  copyOut(header.signature, out);
  copyOut(header.formatTag, out + 12);
  out[kCdDiscType] = header.discType;
  out[kCdSessionCount] = header.sessionCount;
  out[kCdTrackCount] = header.trackCount;
  out[kCdByte19] = header.byte19;
  copyOut(header.sessionFirstTrack, out + kCdSessionFirstTrack);
  copyOut(header.sessionLastTrack, out + kCdSessionLastTrack);
  copyOut(header.trackMode, out + kCdTrackMode);
  putBe32Array(header.sessionLeadOut, out + kCdSessionLeadOut);
  putBe32Array(header.trackStart, out + kCdTrackStart);
  putBe32Array(header.trackEnd, out + kCdTrackEnd);
}

// Decodes every field whatever extentCount says, so the arrays always hold the full stored width,
// including unused slots.
DvdImageHeader decodeDvdImageHeader(const uint8_t* bytes) {
  DvdImageHeader h;
  copyIn(h.signature, bytes);
  copyIn(h.formatTag, bytes + 12);
  copyIn(h.mediaTag, bytes + kDvdMediaTag);
  h.sectorCount = getBe32(bytes + kDvdSectorCount);
  h.extentCount = bytes[kDvdExtentCount];
  h.byte24 = bytes[kDvdByte24];
  h.byte25 = bytes[kDvdByte25];
  h.byte26 = bytes[kDvdByte26];
  copyIn(h.extentNumbers, bytes + kDvdExtentNumbers);
  copyIn(h.extentLayers, bytes + kDvdExtentLayers);
  copyIn(h.extentFlags, bytes + kDvdExtentFlags);
  getBe32Array(h.extentStart, bytes + kDvdExtentStart);
  getBe32Array(h.extentEnd, bytes + kDvdExtentEnd);
  h.bookType = bytes[kDvdBookType];
  return h;
}

void encodeDvdImageHeader(const DvdImageHeader& header, uint8_t* out) {
  copyOut(header.signature, out);
  copyOut(header.formatTag, out + 12);
  copyOut(header.mediaTag, out + kDvdMediaTag);
  putBe32(out + kDvdSectorCount, header.sectorCount);
  out[kDvdExtentCount] = header.extentCount;
  out[kDvdByte24] = header.byte24;
  out[kDvdByte25] = header.byte25;
  out[kDvdByte26] = header.byte26;
  copyOut(header.extentNumbers, out + kDvdExtentNumbers);
  copyOut(header.extentLayers, out + kDvdExtentLayers);
  copyOut(header.extentFlags, out + kDvdExtentFlags);
  putBe32Array(header.extentStart, out + kDvdExtentStart);
  putBe32Array(header.extentEnd, out + kDvdExtentEnd);
  out[kDvdBookType] = header.bookType;
}

// Book types outside the seven listed map to code 0.
int32_t discTypeCodeFromBookType(uint8_t bookType) {
  switch (bookType) {
    case 0x00:
      return 100;
    case 0x10:
      return 101;
    case 0x20:
      return 102;
    case 0x30:
      return 103;
    case 0xA0:
      return 104;
    case 0x90:
      return 105;
    case 0xE0:
      return 108;
    default:
      return 0;
  }
}

// Codes 102 and 106 both give 0x20, which maps back to 102, so a .dvm code of 106 does not survive
// a round trip. Unlisted codes give 0xFF.
uint8_t bookTypeFromDiscTypeCode(int32_t code) {
  switch (code) {
    case 100:
      return 0x00;
    case 101:
      return 0x10;
    case 102:
    case 106:
      return 0x20;
    case 103:
      return 0x30;
    case 104:
      return 0xA0;
    case 105:
      return 0x90;
    case 108:
      return 0xE0;
    default:
      return 0xFF;
  }
}

// ---- Title block -------------------------------------------------------------------------

bool isValidTitleBlock(const uint8_t* sector) {
  // A case-sensitive check of the first 11 bytes only; unlike hasImageSignature it ignores case
  // differences nowhere and does not look at byte 11.
  return std::memcmp(sector, kImageSignature, 11) == 0;
}

TitleBlock decodeTitleBlock(const uint8_t* bytes) {
  TitleBlock b;
  copyIn(b.signature, bytes);
  copyIn(b.title1, bytes + kTitle1);
  copyIn(b.title2, bytes + kTitle2);
  copyIn(b.title3, bytes + kTitle3);
  copyIn(b.comment, bytes + kComment);
  return b;
}

void encodeTitleBlock(const TitleBlock& block, uint8_t* out) {
  copyOut(block.signature, out);
  copyOut(block.title1, out + kTitle1);
  copyOut(block.title2, out + kTitle2);
  copyOut(block.title3, out + kTitle3);
  copyOut(block.comment, out + kComment);
}

// ---- File records ------------------------------------------------------------------------

CpmFileRecord decodeCpmFileRecord(const uint8_t* bytes) {
  CpmFileRecord r;
  copyIn(r.magic, bytes);
  r.discType = static_cast<int32_t>(getLe32(bytes + kCpmDiscType));
  r.sessionCount = static_cast<int32_t>(getLe32(bytes + kCpmSessionCount));
  r.trackCount = static_cast<int32_t>(getLe32(bytes + kCpmTrackCount));
  r.byte19 = static_cast<int32_t>(getLe32(bytes + kCpmByte19));
  getLe32Array(r.sessionFirstTrack, bytes + kCpmSessionFirstTrack);
  getLe32Array(r.sessionLastTrack, bytes + kCpmSessionLastTrack);
  getLe32Array(r.trackMode, bytes + kCpmTrackMode);
  getLe32Array(r.sessionLeadOut, bytes + kCpmSessionLeadOut);
  getLe32Array(r.trackStart, bytes + kCpmTrackStart);
  getLe32Array(r.trackEnd, bytes + kCpmTrackEnd);
  return r;
}

void encodeCpmFileRecord(const CpmFileRecord& record, uint8_t* out) {
  copyOut(record.magic, out);
  putLe32(out + kCpmDiscType, static_cast<uint32_t>(record.discType));
  putLe32(out + kCpmSessionCount, static_cast<uint32_t>(record.sessionCount));
  putLe32(out + kCpmTrackCount, static_cast<uint32_t>(record.trackCount));
  putLe32(out + kCpmByte19, static_cast<uint32_t>(record.byte19));
  putLe32Array(record.sessionFirstTrack, out + kCpmSessionFirstTrack);
  putLe32Array(record.sessionLastTrack, out + kCpmSessionLastTrack);
  putLe32Array(record.trackMode, out + kCpmTrackMode);
  putLe32Array(record.sessionLeadOut, out + kCpmSessionLeadOut);
  putLe32Array(record.trackStart, out + kCpmTrackStart);
  putLe32Array(record.trackEnd, out + kCpmTrackEnd);
}

DvmFileRecord decodeDvmFileRecord(const uint8_t* bytes) {
  DvmFileRecord r;
  copyIn(r.magic, bytes);
  r.sectorCount = getLe32(bytes + kDvmSectorCount);
  r.discTypeCode = static_cast<int32_t>(getLe32(bytes + kDvmDiscTypeCode));
  r.extentCount = getLe32(bytes + kDvmExtentCount);
  // Starts beyond 99 would run into the end array: the record has no room for them.
  const size_t n = std::min<size_t>(r.extentCount, kDvmMaxExtents);
  // Slots past the stored count keep the values DvmFileRecord starts with.
  for (size_t k = 0; k < n; ++k) {
    r.extentStart[k] = getLe32(bytes + kDvmExtentStart + 4 * k);
    r.extentEnd[k] = getLe32(bytes + kDvmExtentEnd + 4 * k);
  }
  return r;
}

void encodeDvmFileRecord(const DvmFileRecord& record, uint8_t* out) {
  // Zeroing the whole record first leaves unused extent slots and gaps between fields at 0. That
  // is why headerToFileRecord needs no fill of its own on the DVD path.
  std::memset(out, 0, kDvmRecordBytes);
  copyOut(record.magic, out);
  putLe32(out + kDvmSectorCount, record.sectorCount);
  putLe32(out + kDvmDiscTypeCode, static_cast<uint32_t>(record.discTypeCode));
  putLe32(out + kDvmExtentCount, record.extentCount);
  const size_t n = std::min<size_t>(record.extentCount, kDvmMaxExtents);
  for (size_t k = 0; k < n; ++k) {
    putLe32(out + kDvmExtentStart + 4 * k, record.extentStart[k]);
    putLe32(out + kDvmExtentEnd + 4 * k, record.extentEnd[k]);
  }
}

CpmFileRecord cdHeaderToCpmRecord(const CdImageHeader& header) {
  CpmFileRecord r;
  // Copies the full width of the magic array from kCpmMagic.
  std::memcpy(r.magic.data(), kCpmMagic, r.magic.size());
  r.discType = widenSigned(header.discType);
  r.sessionCount = widenSigned(header.sessionCount);
  r.trackCount = widenSigned(header.trackCount);
  r.byte19 = widenSigned(header.byte19);
  for (size_t k = 0; k < kHeaderArray; ++k) {
    r.sessionFirstTrack[k] = widenSigned(header.sessionFirstTrack[k]);
    r.sessionLastTrack[k] = widenSigned(header.sessionLastTrack[k]);
    r.trackMode[k] = widenSigned(header.trackMode[k]);
    r.sessionLeadOut[k] = static_cast<int32_t>(header.sessionLeadOut[k]);
    r.trackStart[k] = static_cast<int32_t>(header.trackStart[k]);
    r.trackEnd[k] = static_cast<int32_t>(header.trackEnd[k]);
  }
  return r;
}

CdImageHeader cpmRecordToCdHeader(const CpmFileRecord& record, ImageKind kind) {
  CdImageHeader h;
  writeImageSignature(h.signature);
  // Copies 4 bytes, the three letters and their NUL. An ISO image gets the "ISO" tag that
  // imageKindOf tests at offset 12, and any other kind gets "100".
  std::memcpy(h.formatTag.data(), kind == ImageKind::Iso ? "ISO" : "100", 4);
  h.discType = lowByte(record.discType);
  h.sessionCount = lowByte(record.sessionCount);
  h.trackCount = lowByte(record.trackCount);
  h.byte19 = lowByte(record.byte19);
  for (size_t k = 0; k < kHeaderArray; ++k) {
    h.sessionFirstTrack[k] = lowByte(record.sessionFirstTrack[k]);
    h.sessionLastTrack[k] = lowByte(record.sessionLastTrack[k]);
    h.trackMode[k] = lowByte(record.trackMode[k]);
    h.sessionLeadOut[k] = static_cast<uint32_t>(record.sessionLeadOut[k]);
    h.trackStart[k] = static_cast<uint32_t>(record.trackStart[k]);
    h.trackEnd[k] = static_cast<uint32_t>(record.trackEnd[k]);
  }
  return h;
}

DvmFileRecord dvdHeaderToDvmRecord(const DvdImageHeader& header) {
  DvmFileRecord r;
  // Copies only the text's characters, not a terminator; the rest of the magic array keeps its
  // starting contents.
  std::memcpy(r.magic.data(), kDvmMagic, std::strlen(kDvmMagic));
  r.sectorCount = header.sectorCount;
  r.discTypeCode = discTypeCodeFromBookType(header.bookType);
  // The count widens without sign; the record holds at most 99 extents.
  r.extentCount = std::min<uint32_t>(header.extentCount, kDvmMaxExtents);
  for (size_t k = 0; k < r.extentCount; ++k) {
    r.extentStart[k] = header.extentStart[k];
    r.extentEnd[k] = header.extentEnd[k];
  }
  return r;
}

DvdImageHeader dvmRecordToDvdHeader(const DvmFileRecord& record) {
  DvdImageHeader h;
  writeImageSignature(h.signature);
  std::memcpy(h.mediaTag.data(), "DVD", 3);
  h.sectorCount = record.sectorCount;
  h.bookType = bookTypeFromDiscTypeCode(record.discTypeCode);
  // The record's 32-bit count is clamped before narrowing, so a stored count of 300 becomes the
  // clamp limit rather than 300 mod 256.
  const uint8_t count =
      static_cast<uint8_t>(std::min<uint32_t>(record.extentCount, kDvmMaxExtents));
  h.extentCount = count;
  // byte24 repeats the extent count, and byte25 is 1 only for two or more extents. A one-extent
  // record gives 1, 0; a two-extent record gives 2, 1.
  h.byte24 = count;
  h.byte25 = count > 1 ? 1 : 0;
  h.byte26 = 0;
  for (size_t k = 0; k < count; ++k) {
    // Extent numbers and layers are rebuilt as 1..count, with every flag 1. A two-extent record
    // gets numbers {1, 2} and layers {1, 2}, whatever the original header held.
    h.extentNumbers[k] = static_cast<uint8_t>(k + 1);
    h.extentLayers[k] = static_cast<uint8_t>(k + 1);
    h.extentFlags[k] = 1;
    h.extentStart[k] = record.extentStart[k];
    h.extentEnd[k] = record.extentEnd[k];
  }
  return h;
}

bool headerToFileRecord(ImageKind kind, std::span<const uint8_t> header,
                        std::span<uint8_t> record) {
  switch (kind) {
    case ImageKind::Cd:
    case ImageKind::Iso:
      // Both spans must be at least full size, otherwise nothing is written and false is returned;
      // the kind only chooses between the CD and DVD layouts.
      if (header.size() < kCdHeaderBytes || record.size() < kCpmRecordBytes) return false;
      std::fill_n(record.begin(), kCpmRecordBytes, uint8_t{0});
      encodeCpmFileRecord(cdHeaderToCpmRecord(decodeCdImageHeader(header.data())), record.data());
      return true;
    case ImageKind::Dvd:
    case ImageKind::BluRay:
      // No fill here, because encodeDvmFileRecord zeroes the whole record itself.
      if (header.size() < kDvdHeaderBytes || record.size() < kDvmRecordBytes) return false;
      encodeDvmFileRecord(dvdHeaderToDvmRecord(decodeDvdImageHeader(header.data())), record.data());
      return true;
    default:
      return false;
  }
}

bool fileRecordToHeader(ImageKind kind, std::span<const uint8_t> record,
                        std::span<uint8_t> header) {
  switch (kind) {
    case ImageKind::Cd:
    case ImageKind::Iso:
      if (record.size() < kCpmRecordBytes || header.size() < kCdHeaderBytes) return false;
      // Zeroing the header first leaves every byte no field covers at 0, since encodeCdImageHeader
      // writes only its fields.
      std::fill_n(header.begin(), kCdHeaderBytes, uint8_t{0});
      encodeCdImageHeader(cpmRecordToCdHeader(decodeCpmFileRecord(record.data()), kind),
                          header.data());
      return true;
    case ImageKind::Dvd:
    case ImageKind::BluRay:
      if (record.size() < kDvmRecordBytes || header.size() < kDvdHeaderBytes) return false;
      std::fill_n(header.begin(), kDvdHeaderBytes, uint8_t{0});
      // Any ImageKind other than the four handled, such as Lsi or None, falls to the default and
      // returns false with both spans untouched.
      encodeDvdImageHeader(dvmRecordToDvdHeader(decodeDvmFileRecord(record.data())), header.data());
      return true;
    default:
      return false;
  }
}

}  // namespace dv::catalogue
