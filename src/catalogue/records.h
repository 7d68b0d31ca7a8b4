// The copier's on-disk records and the .cpm / .dvm header records they convert to.
// The copier reads and writes these same bytes, so every record is encoded and decoded
// field by field at its documented offset; bytes we do not interpret are carried through
// unchanged so that a re-encode writes back exactly what was read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dv::catalogue {

// ---- Sizes and fixed places -------------------------------------------------------------

inline constexpr uint32_t kSectorBytes = 512;
inline constexpr size_t kDiskHeaderBytes = 31;
inline constexpr size_t kEntryBytes = 16;
inline constexpr size_t kTableOffset = 512;       // entry 0 follows the header sector
inline constexpr size_t kTableCopyOffset = 4096;  // the second copy of the table
inline constexpr size_t kTableAreaBytes = 8192;   // 16 sectors at the layout origin
inline constexpr uint16_t kTableAreaSectors = 16;
inline constexpr size_t kSimpleFsAreaBytes = 65536;  // 128 sectors on Simple FS disks
inline constexpr uint16_t kSimpleFsAreaSectors = 128;
// Entries held by each area: (area - header sector) / 16.
inline constexpr uint32_t kTableAreaEntries = (kTableAreaBytes - kTableOffset) / kEntryBytes;
inline constexpr uint32_t kSimpleFsAreaEntries = (kSimpleFsAreaBytes - kTableOffset) / kEntryBytes;
// Entries whose second copy still lies inside the 16-sector area (copy of 223 ends at 8191).
inline constexpr uint32_t kCopiedEntries =
    (kTableAreaBytes - kTableCopyOffset - kTableOffset) / kEntryBytes;

inline constexpr size_t kImageHeaderBytes = 2048;  // 4 disk sectors
inline constexpr uint32_t kImageHeaderSectors = 4;
inline constexpr size_t kCdHeaderBytes = 1535;
inline constexpr size_t kDvdHeaderBytes = 1139;
inline constexpr size_t kLsiHeaderBytes = 55;
inline constexpr size_t kTitleBlockBytes = 512;
inline constexpr size_t kCpmRecordBytes = 2456;
inline constexpr size_t kDvmRecordBytes = 4124;
inline constexpr size_t kHeaderArray = 101;   // elements of every per-session/track/extent array
inline constexpr size_t kDvmMaxExtents = 99;  // extentStart room in the .dvm record

inline constexpr uint32_t kAutoSizeEntry0Sectors = 20971520;   // 10 GiB: auto-size mode
inline constexpr uint32_t kSimpleFsUnitSectors = 2097152;      // 1 GiB, fixed on Simple FS disks
inline constexpr uint32_t kSimpleFsFirstUnitOffset = 2097280;  // unit 1 starts 128 after 1 GiB

inline constexpr const char* kCdCopierSignature = "KORVACOPIER";
inline constexpr const char* kDvdCopierSignature = "KORVAVIZADOZOD";
inline constexpr const char* kAutoPartSignature = "AUTOPARTKORVACOPIER";
inline constexpr const char* kImageSignature = "KORVACOPIER";
inline constexpr const char* kSimpleFsMarker = "KORVA SimpleFS";  // 14 bytes, exact case
inline constexpr const char* kCpmMagic = "CPM Image V1.00 ";      // 16 bytes, no NUL
inline constexpr const char* kDvmMagic = "VIZADOZOD IMAGE 1.00";  // then NULs up to 24

// ---- Kinds -------------------------------------------------------------------------------

enum class DiskKind : int {
  VeRevuve = 0,
  AutoPartition = 1,
  SimpleFs = 2,
  VizAdozodCdPartitions = 3,
};

enum class ImageKind : int {
  None = -1,
  Cd = 0,
  Dvd = 1,
  Iso = 2,
  Lsi = 3,
  BluRay = 5,
};

// Which copier wrote the disk header.
enum class DiskSignature : int {
  Unknown = 0,
  CdCopier,       // "KORVACOPIER"
  DvdCopier,      // "KORVAVIZADOZOD"
  AutoPartition,  // "AUTOPARTKORVACOPIER"
};

// ---- Text helpers ------------------------------------------------------------------------

// True when the NUL-terminated text in `field` (at most `width` bytes) equals `text`,
// letter case ignored. Used for disk and image signatures.
bool textEqualsIgnoreCase(const uint8_t* field, size_t width, const char* text);
// The text in a fixed-width NUL-terminated field (stops at the first NUL or the width).
std::string fieldText(const uint8_t* field, size_t width);
// Writes `text` into a fixed-width field, NUL-padded; cut to width - 1 so a NUL always ends it.
void setFieldText(uint8_t* field, size_t width, const std::string& text);

// ---- Disk header (sector layoutBase + 0; 31 bytes interpreted) -----------------------------

struct DiskHeader {
  std::array<uint8_t, 20> signature{};
  std::array<uint8_t, 5> reserved{};  // bytes 20..24: kept, not interpreted
  uint16_t partitionCount = 0;
  uint32_t partitionSize = 0;
};

DiskHeader decodeDiskHeader(const uint8_t* bytes);              // reads 31 bytes
void encodeDiskHeader(const DiskHeader& header, uint8_t* out);  // writes 31 bytes
DiskSignature diskSignatureOf(const DiskHeader& header);
// The Simple FS marker at the start of sector layoutBase + 1.
bool hasSimpleFsMarker(const uint8_t* sector);

// ---- Partition entries (16 bytes) --------------------------------------------------------

// VeRevuve, AutoPartition and VizAdozod CD-partition disks.
struct PartitionEntry {
  uint8_t byte0 = 0;  // not interpreted
  uint32_t sizeSectors = 0;
  uint32_t startLba = 0;
  std::array<uint8_t, 6> reserved{};  // bytes 9..14
  int8_t runLength = 0;               // AutoPartition: units from here to the run's end
};

PartitionEntry decodePartitionEntry(const uint8_t* bytes);
void encodePartitionEntry(const PartitionEntry& entry, uint8_t* out);

// Simple FS disks: one entry per fixed 1 GiB unit, linked into runs.
struct SimpleFsEntry {
  uint8_t byte0 = 0;  // 0 in a free unit
  uint32_t sizeSectors = 0;
  std::array<uint8_t, 5> reserved{};  // bytes 5..9
  uint16_t ownerIndex = 0;
  uint8_t runUnits = 0;
  uint8_t unitPosition = 0;
  uint16_t nextIndex = 0;
};

SimpleFsEntry decodeSimpleFsEntry(const uint8_t* bytes);
void encodeSimpleFsEntry(const SimpleFsEntry& entry, uint8_t* out);

// ---- Image header (4 sectors at a used partition's first sector) ---------------------------

// "KORVACOPIER" and a NUL at the start, case ignored.
bool hasImageSignature(const uint8_t* header);
// The kind the header's tags give, tested in the copier's fixed order (see .cpp).
ImageKind imageKindOf(const uint8_t* header);

// Disc sector size of a CD track mode: 2352 audio, 2048 data, 2336 CD-ROM XA; 0 otherwise.
uint32_t trackSectorBytes(int32_t mode);
// How many header bytes a kind carries (1535, 1139, 55), 0 for other kinds.
size_t imageHeaderBytes(ImageKind kind);
// The image size (2048-byte sectors) the header of a `kind` image gives; 0 for kinds
// without one (LSI, none).
int32_t imageSizeOf(ImageKind kind, const uint8_t* header);

struct CdImageHeader {
  std::array<uint8_t, 12> signature{};
  std::array<uint8_t, 4> formatTag{};  // "100" or "ISO" and a NUL
  uint8_t discType = 0;
  uint8_t sessionCount = 0;
  uint8_t trackCount = 0;
  uint8_t byte19 = 0;
  std::array<uint8_t, kHeaderArray> sessionFirstTrack{};
  std::array<uint8_t, kHeaderArray> sessionLastTrack{};
  std::array<uint8_t, kHeaderArray> trackMode{};
  std::array<uint32_t, kHeaderArray> sessionLeadOut{};
  std::array<uint32_t, kHeaderArray> trackStart{};
  std::array<uint32_t, kHeaderArray> trackEnd{};

  // Image size in 2048-byte sectors: lead-out of the last session (0 without sessions).
  uint32_t imageSectors() const;
};

CdImageHeader decodeCdImageHeader(const uint8_t* bytes);              // reads 1535 bytes
void encodeCdImageHeader(const CdImageHeader& header, uint8_t* out);  // writes 1535 bytes

struct DvdImageHeader {
  std::array<uint8_t, 12> signature{};
  std::array<uint8_t, 4> formatTag{};  // zero
  std::array<uint8_t, 3> mediaTag{};   // "DVD"
  uint32_t sectorCount = 0;
  uint8_t extentCount = 0;
  uint8_t byte24 = 0;  // written equal to extentCount
  uint8_t byte25 = 0;  // written 1 when more than one extent
  uint8_t byte26 = 0;
  std::array<uint8_t, kHeaderArray> extentNumbers{};  // 27: i + 1
  std::array<uint8_t, kHeaderArray> extentLayers{};   // 128: i + 1
  std::array<uint8_t, kHeaderArray> extentFlags{};    // 229: 1
  std::array<uint32_t, kHeaderArray> extentStart{};
  std::array<uint32_t, kHeaderArray> extentEnd{};
  uint8_t bookType = 0;

  bool isBluRay() const { return bookType == 0xD0 || bookType == 0xD1 || bookType == 0xD4; }
};

DvdImageHeader decodeDvdImageHeader(const uint8_t* bytes);              // reads 1139 bytes
void encodeDvdImageHeader(const DvdImageHeader& header, uint8_t* out);  // writes 1139 bytes

// The disc-type code a .dvm file carries for a book type, and back.
int32_t discTypeCodeFromBookType(uint8_t bookType);
uint8_t bookTypeFromDiscTypeCode(int32_t code);

// ---- Title block (the last sector of a used partition) ------------------------------------

struct TitleBlock {
  std::array<uint8_t, 12> signature{};
  std::array<uint8_t, 14> title1{};
  std::array<uint8_t, 17> title2{};
  std::array<uint8_t, 213> title3{};
  std::array<uint8_t, 256> comment{};
};

// The first 11 bytes are "KORVACOPIER", exact case.
bool isValidTitleBlock(const uint8_t* sector);
TitleBlock decodeTitleBlock(const uint8_t* bytes);             // reads 512 bytes
void encodeTitleBlock(const TitleBlock& block, uint8_t* out);  // writes 512 bytes

// ---- File header records (.cpm and .dvm; little-endian 32-bit) ----------------------------

struct CpmFileRecord {
  std::array<uint8_t, 16> magic{};
  int32_t discType = 0;
  int32_t sessionCount = 0;
  int32_t trackCount = 0;
  int32_t byte19 = 0;
  std::array<int32_t, kHeaderArray> sessionFirstTrack{};
  std::array<int32_t, kHeaderArray> sessionLastTrack{};
  std::array<int32_t, kHeaderArray> trackMode{};
  std::array<int32_t, kHeaderArray> sessionLeadOut{};
  std::array<int32_t, kHeaderArray> trackStart{};
  std::array<int32_t, kHeaderArray> trackEnd{};
};

CpmFileRecord decodeCpmFileRecord(const uint8_t* bytes);              // reads 2456 bytes
void encodeCpmFileRecord(const CpmFileRecord& record, uint8_t* out);  // writes 2456 bytes

struct DvmFileRecord {
  std::array<uint8_t, 24> magic{};
  uint32_t sectorCount = 0;
  int32_t discTypeCode = 0;
  uint32_t extentCount = 0;
  std::array<uint32_t, kDvmMaxExtents> extentStart{};
  std::array<uint32_t, kDvmMaxExtents> extentEnd{};
};

// Only the first min(extentCount, 99) extents are read and written; every other byte of
// the 4124 is zero on encode.
DvmFileRecord decodeDvmFileRecord(const uint8_t* bytes);              // reads 4124 bytes
void encodeDvmFileRecord(const DvmFileRecord& record, uint8_t* out);  // writes 4124 bytes

// Header <-> file record. Kinds Cd and Iso give a CPM record, Dvd and BluRay a DVM record.
CpmFileRecord cdHeaderToCpmRecord(const CdImageHeader& header);
CdImageHeader cpmRecordToCdHeader(const CpmFileRecord& record, ImageKind kind);
DvmFileRecord dvdHeaderToDvmRecord(const DvdImageHeader& header);
DvdImageHeader dvmRecordToDvdHeader(const DvmFileRecord& record);

// Byte-level forms used by the loaders and exporters. `header` is the 2048-byte image
// header buffer; `record` must hold 2456 (CPM) or 4124 (DVM) bytes. headerToFileRecord
// fills the whole record; fileRecordToHeader zero-fills the kind's 1535 / 1139 header bytes
// and writes them, leaving the rest of the buffer alone. Both return false (and touch
// nothing) for another kind or a buffer too small.
bool headerToFileRecord(ImageKind kind, std::span<const uint8_t> header, std::span<uint8_t> record);
bool fileRecordToHeader(ImageKind kind, std::span<const uint8_t> record, std::span<uint8_t> header);

}  // namespace dv::catalogue
