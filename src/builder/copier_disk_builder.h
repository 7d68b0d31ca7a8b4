// Builds copier disks as sparse image files from a short description: which copier wrote
// the disk, its partitions, and the images, titles, runs and LSI files they hold. The demo
// disk and the test disks come from here; every record is written with the same encoders
// the program reads them with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/copier_format.h"
#include "catalogue/records.h"

namespace dv::builder {

using catalogue::DiskKind;
using catalogue::ImageKind;

// Which copier formatted the disk. A DVD copier's disk is a VizAdozod CD-partition disk
// when its partitionSize is at most 1 GiB.
enum class CopierLayout {
  CdCopier,       // "KORVACOPIER"
  DvdCopier,      // "KORVAVIZADOZOD"
  AutoPartition,  // "AUTOPARTKORVACOPIER"
  SimpleFs,       // "KORVAVIZADOZOD" and the Simple FS marker, 1 GiB units
};

struct BuiltTitles {
  std::string title1, title2, title3, comment;
};

struct BuiltTrack {
  uint8_t mode = 1;  // 0 audio, 1 mode 1, 2 CD-ROM XA
  uint32_t start = 0;
  uint32_t end = 0;  // 2048-byte sectors, inclusive
};

struct BuiltSession {
  std::vector<BuiltTrack> tracks;
  uint32_t leadOut = 0;
};

enum class LsiSlotState {
  Present,  // a file loaded into a fresh slot
  Deleted,  // deleted: reserved length kept, file gone
  Reused,   // deleted once, then loaded again: present with a reserved length
};

struct BuiltLsiFile {
  std::string name;
  uint32_t bytes = 0;
  LsiSlotState state = LsiSlotState::Present;
  // Reused slots: the length reserved at the first delete (at least the new file's count).
  uint32_t reservedSectors = 0;
};

struct BuiltImage {
  ImageKind kind = ImageKind::None;
  // Image size in 2048-byte sectors (CD / ISO without sessions: one data track of this size).
  uint32_t sectors = 0;
  std::vector<BuiltSession> sessions;  // CD and ISO; empty: one session, one track
  uint8_t discType = 0;                // CD and ISO
  uint8_t bookType = 0;                // DVD 0x00..; Blu-ray 0xD0, 0xD1 or 0xD4
  uint8_t extentCount = 1;             // DVD and Blu-ray layers
  std::optional<BuiltTitles> titles;   // a title block at the extent's last sector
  std::vector<BuiltLsiFile> lsiFiles;  // LSI: slot 1 onwards
};

struct BuiltPartition {
  uint32_t index = 0;  // table entry; on Simple FS disks the run's first unit
  BuiltImage image;
  // AutoPartition: units of the run (runLength n, n-1, ... 1 in both table copies).
  uint32_t runUnits = 1;
  // Simple FS: the run's further units in run order (adjacent, apart, or wrapping round).
  std::vector<uint32_t> moreUnits;
  // Simple FS: the title block 112 sectors before the run's end, where older copiers put
  // it (written even without titles, so the reader can find the older end).
  bool olderRunEnd = false;
};

struct CopierDiskDescription {
  CopierLayout layout = CopierLayout::CdCopier;
  uint16_t partitionCount = 0;  // Simple FS: units 1 .. partitionCount - 1
  uint32_t partitionSize = 0;   // header value; size of every entry unless set below
  bool autoSize = false;        // entry 0 of 10 GiB: images spread over following entries
  uint32_t mbrSectors = 0;      // > 0: a PC partition of that size in front ("FAT32 + ...")
  uint64_t minimumSectors = 0;  // the file is at least this long (a 3 TiB disk, say)
  std::vector<BuiltPartition> partitions;
};

// Where each built image landed, for a reader to be checked against.
struct BuiltPlacement {
  uint32_t index = 0;
  ImageKind kind = ImageKind::None;
  uint32_t imageSectors = 0;          // 2048-byte sectors as the header gives them
  uint64_t firstSector = 0;           // of the image header, layoutBase included
  uint64_t lastSector = 0;            // of the extent: the title block
  uint32_t entries = 1;               // table entries the row spans (AutoPartition: the run)
  std::vector<uint64_t> lsiFileLbas;  // LSI: fileLba of slot 1, 2, ...
};

struct BuiltDisk {
  uint64_t sectors = 0;
  uint64_t layoutBase = 0;
  DiskKind diskKind = DiskKind::VeRevuve;
  std::vector<BuiltPlacement> placements;  // in description order
};

inline constexpr uint32_t kBuiltFirstPartitionLba = 128;  // behind the 128-sector table read

// Writes the disk into `path` (created or truncated, sparse). Tables of more than 224
// entries are kept near the end of partition 0, as the copier keeps them. False with `error`
// set when the description does not make a disk: entries out of range, a unit or entry used
// twice, an image larger than its extent, titles longer than their fields, more than 480
// entries, starts past 32 bits.
bool buildCopierDisk(const CopierDiskDescription& description, const std::string& path,
                     BuiltDisk& built, std::string& error);

// The recognisable 2048 bytes the builder writes as disc sector 0 and 16 of an image.
// Sector 16 of ISO, DVD and Blu-ray images starts like a primary volume descriptor.
std::vector<uint8_t> builtDataSector(uint32_t index, ImageKind kind, uint32_t discSector);
// Where disc sector `discSector` (0 or 16) of an image whose header is at `firstSector` lies.
inline uint64_t builtDataLba(uint64_t firstSector, uint32_t discSector) {
  return firstSector + catalogue::kImageHeaderSectors + uint64_t{discSector} * 4;
}
// The first 512 bytes of a built LSI file: its five magic bytes, then its name.
std::vector<uint8_t> builtLsiFileSector(const std::string& name);

// Ready-made disks of every kind, by the names the tool takes.
struct SampleDisk {
  const char* name;
  const char* summary;
  CopierDiskDescription (*describe)();
};
const std::vector<SampleDisk>& sampleDisks();
const SampleDisk* findSampleDisk(const std::string& name);

}  // namespace dv::builder
