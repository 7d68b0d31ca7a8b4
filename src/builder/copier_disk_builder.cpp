/*
 * Writes a test disk file laid out in one of the copier's formats from a CopierDiskDescription,
 * and keeps a set of named sample descriptions. buildCopierDisk first runs place on every
 * described partition, which claims table entries or Simple FS units and checks that images,
 * titles and runs fit. Only then does it create the file, write an optional PC boot record, the
 * table through writeTable, and for each partition an image header, up to two marker data sectors
 * and a title block. LSI partitions instead get a slot table linked into a chain. The BuiltDisk it
 * fills records the layout base, the disk kind and where each partition landed, in description
 * order, and placements and partitions are matched by that position throughout.
 */
#include "builder/copier_disk_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "base/byte_order.h"
#include "lsi/lsi_records.h"

namespace dv::builder {

using namespace catalogue;

namespace {

// Five bytes that builtLsiFileSector puts at the start of each present LSI file's first sector.
constexpr uint8_t kLsiMagic[5] = {0x84, 0x95, 0x59, 0x48, 0x01};

// Owns the output descriptor and closes it on destruction, so every early return in
// buildCopierDisk leaves no open file; offsets are sector numbers times kSectorBytes.
class DiskFile {
 public:
  ~DiskFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const std::string& path, uint64_t sectors, std::string& error) {
    // O_TRUNC followed by ftruncate gives a file of exactly the layout's size whose unwritten
    // sectors read back as zeros; only headers, tables, titles and marker sectors are written into
    // it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(sectors * kSectorBytes)) != 0) {
      // errno still holds the cause here; a descriptor opened before a failed ftruncate is closed
      // by the destructor.
      error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  bool write(uint64_t lba, const uint8_t* bytes, size_t count) {
    const off_t at = static_cast<off_t>(lba * kSectorBytes);
    // A short write counts as a failure, and the caller builds its message from errno.
    return ::pwrite(fd_, bytes, count, at) == static_cast<ssize_t>(count);
  }
  bool write(uint64_t lba, const std::vector<uint8_t>& bytes) {
    return write(lba, bytes.data(), bytes.size());
  }

 private:
  int fd_ = -1;
};

// Only these kinds can spread over more than one entry in place outside AutoPartition runs; a CD
// image always takes one entry there.
bool isSpreadKind(ImageKind kind) {
  return kind == ImageKind::Dvd || kind == ImageKind::BluRay || kind == ImageKind::Iso;
}

const char* signatureOf(CopierLayout layout) {
  // CdCopier and AutoPartition disks have their own signatures; DvdCopier and Simple FS disks both
  // carry the DVD copier's.
  switch (layout) {
    case CopierLayout::CdCopier:
      return kCdCopierSignature;
    case CopierLayout::AutoPartition:
      return kAutoPartSignature;
    case CopierLayout::DvdCopier:
    case CopierLayout::SimpleFs:
      break;
  }
  return kDvdCopierSignature;
}

DiskKind diskKindOf(const CopierDiskDescription& d) {
  switch (d.layout) {
    case CopierLayout::CdCopier:
      return DiskKind::VeRevuve;
    case CopierLayout::AutoPartition:
      return DiskKind::AutoPartition;
    case CopierLayout::SimpleFs:
      return DiskKind::SimpleFs;
    case CopierLayout::DvdCopier:
      break;
  }
  // A DVD copier disk is classed by its partition size: above kCdPartitionMaxSectors it counts as
  // VeRevuve, like a CD copier disk, otherwise as VizAdozodCdPartitions.
  return d.partitionSize > kCdPartitionMaxSectors ? DiskKind::VeRevuve
                                                  : DiskKind::VizAdozodCdPartitions;
}

uint32_t entrySize(const CopierDiskDescription& d, uint32_t index) {
  // Every Simple FS unit has the unit size, entry 0 of an auto-size disk has the auto-size size,
  // and every other entry has partitionSize.
  if (d.layout == CopierLayout::SimpleFs) return kSimpleFsUnitSectors;
  if (d.autoSize && index == 0) return kAutoSizeEntry0Sectors;
  return d.partitionSize;
}

// Relative start of a table entry (VeRevuve, VizAdozod, AutoPartition): one after another.
uint64_t entryStart(const CopierDiskDescription& d, uint32_t index) {
  // Sums the sizes of all earlier entries, so the cost grows with index; without auto-size, entry
  // 3 starts at kBuiltFirstPartitionLba + 3 × partitionSize. The result is relative to the layout
  // base.
  uint64_t start = kBuiltFirstPartitionLba;
  for (uint32_t i = 0; i < index; ++i) start += entrySize(d, i);
  return start;
}

// Where a table of more than 224 entries lives: 152 sectors before partition 0's end, read
// without layoutBase.
uint64_t relocatedTableLba(const CopierDiskDescription& d) {
  // No layout base is added, which is why buildCopierDisk refuses a relocated table behind a PC
  // partition.
  return entryStart(d, 0) + entrySize(d, 0) - kRelocatedTableBack;
}

uint64_t unitStart(uint64_t base, uint32_t unit) {
  // Units count from 1, and unit 1 starts kSimpleFsFirstUnitOffset after the base; callers never
  // pass 0, which place refuses and layoutEnd avoids.
  return base + kSimpleFsFirstUnitOffset + uint64_t{unit - 1} * kSimpleFsUnitSectors;
}

// ---- Image headers --------------------------------------------------------------------------

std::vector<BuiltSession> sessionsOf(const BuiltImage& image) {
  if (!image.sessions.empty()) return image.sessions;
  // Without explicit sessions the image is one session holding one track over all its sectors,
  // with the lead-out just past the last sector; an empty image gives track 0 to 0 and lead-out 0.
  BuiltSession s;
  s.tracks.push_back({1, 0, image.sectors == 0 ? 0 : image.sectors - 1});
  s.leadOut = image.sectors;
  return {s};
}

uint32_t imageSectorsOf(const BuiltImage& image) {
  if (image.kind == ImageKind::Cd || image.kind == ImageKind::Iso) {
    // CD and ISO sizes come from the last session's lead-out, so multiSessionCd, whose sectors
    // field is 0, still counts as 100000 sectors.
    return sessionsOf(image).back().leadOut;
  }
  return image.sectors;
}

std::vector<uint8_t> cdHeader(const BuiltImage& image) {
  CdImageHeader h;
  std::memcpy(h.signature.data(), kImageSignature, 11);
  // The format tag is the only thing that differs between the ISO and CD headers built here.
  std::memcpy(h.formatTag.data(), image.kind == ImageKind::Iso ? "ISO" : "100", 3);
  h.discType = image.discType;
  const std::vector<BuiltSession> sessions = sessionsOf(image);
  // Track numbers are 1-based and run on across sessions: multiSessionCd gives session 1 tracks 1
  // to 3 and session 2 track 4 alone, with lead-outs 60000 and 100000. Sessions and tracks past
  // kHeaderArray are left out.
  size_t track = 0;
  for (size_t s = 0; s < sessions.size() && s < kHeaderArray; ++s) {
    h.sessionFirstTrack[s] = static_cast<uint8_t>(track + 1);
    for (const BuiltTrack& t : sessions[s].tracks) {
      if (track >= kHeaderArray) break;
      h.trackMode[track] = t.mode;
      h.trackStart[track] = t.start;
      h.trackEnd[track] = t.end;
      ++track;
    }
    h.sessionLastTrack[s] = static_cast<uint8_t>(track);
    h.sessionLeadOut[s] = sessions[s].leadOut;
  }
  h.sessionCount = static_cast<uint8_t>(std::min(sessions.size(), kHeaderArray));
  h.trackCount = static_cast<uint8_t>(track);
  std::vector<uint8_t> bytes(kImageHeaderBytes, 0);
  encodeCdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> dvdHeader(const BuiltImage& image) {
  DvdImageHeader h;
  std::memcpy(h.signature.data(), kImageSignature, 11);
  std::memcpy(h.mediaTag.data(), "DVD", 3);
  h.sectorCount = image.sectors;
  // An extent count of 0 becomes 1, and anything above 2 becomes 2.
  const uint8_t n = std::clamp<uint8_t>(image.extentCount, 1, 2);
  h.extentCount = h.byte24 = n;
  h.byte25 = n > 1 ? 1 : 0;
  // Each extent gets a sectors / n share, and the last extent also takes the remainder: 4000001
  // sectors on two layers give 0–1999999 and 2000000–4000000.
  const uint32_t layer = image.sectors / n;
  for (uint8_t k = 0; k < n; ++k) {
    h.extentNumbers[k] = h.extentLayers[k] = static_cast<uint8_t>(k + 1);
    h.extentFlags[k] = 1;
    h.extentStart[k] = k * layer;
    h.extentEnd[k] = k + 1 == n ? image.sectors - 1 : (k + 1) * layer - 1;
  }
  h.bookType = image.bookType;
  std::vector<uint8_t> bytes(kImageHeaderBytes, 0);
  encodeDvdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> titleBlock(const BuiltTitles& titles) {
  TitleBlock b;
  std::memcpy(b.signature.data(), kImageSignature, 11);
  // place has already used titlesFit to refuse any title not shorter than its field.
  setFieldText(b.title1.data(), b.title1.size(), titles.title1);
  setFieldText(b.title2.data(), b.title2.size(), titles.title2);
  setFieldText(b.title3.data(), b.title3.size(), titles.title3);
  setFieldText(b.comment.data(), b.comment.size(), titles.comment);
  std::vector<uint8_t> bytes(kTitleBlockBytes, 0);
  encodeTitleBlock(b, bytes.data());
  return bytes;
}

// The LSI table and the first sector of every present file. Slot files follow each other
// from the data area on, each keeping its reserved length.
bool writeLsiPartition(DiskFile& file, const BuiltPartition& p, uint64_t first,
                       const lsi::LsiHeader& chain, BuiltPlacement& placed, std::string& error) {
  const std::vector<BuiltLsiFile>& files = p.image.lsiFiles;
  // Refused before anything is written for this partition.
  if (files.size() > lsi::kLsiMaxSlots) {
    error = "partition " + std::to_string(p.index) + ": more than 31 LSI files";
    return false;
  }
  // Record 0 of the zeroed table holds the header and record i + 1 the entry of file i; the header
  // is encoded last, once the active count is known.
  lsi::LsiTable table{};
  lsi::LsiHeader h = chain;
  // Slot files start kLsiDataOffsetSectors into the partition and lie back to back, each advancing
  // lba by its occupied sectors, deleted slots included.
  uint64_t lba = first + lsi::kLsiDataOffsetSectors;
  for (size_t i = 0; i < files.size(); ++i) {
    const BuiltLsiFile& f = files[i];
    lsi::LsiEntry e;
    e.entryNumber = static_cast<uint32_t>(i + 1);
    e.fileLba = lba;
    // Only whole LSI sectors are counted; bytes past the last full sector are dropped.
    e.fileSectors = f.bytes / lsi::kLsiSectorBytes;
    e.inUse = f.state == LsiSlotState::Deleted ? 0 : 1;
    e.setName(f.name);
    // Deleted and reused slots record a capacity. A deleted slot keeps exactly its file's size,
    // and a reused one keeps its reservedSectors, which must not be smaller than the file it now
    // holds.
    if (f.state != LsiSlotState::Present) {
      e.hasCapacity = 1;
      e.capacitySectors = f.state == LsiSlotState::Reused ? f.reservedSectors : e.fileSectors;
      if (e.capacitySectors < e.fileSectors) {
        error = "partition " + std::to_string(p.index) + ": " + f.name + " outgrows its slot";
        return false;
      }
    }
    encodeLsiEntry(e, table.data() + lsi::kLsiRecordBytes * (i + 1));
    // Only present files get a first sector written and count as active, but the LBA of every
    // slot, deleted ones too, goes into lsiFileLbas.
    if (e.present() && !file.write(lba, builtLsiFileSector(f.name))) return false;
    if (e.present()) ++h.activeFileCount;
    placed.lsiFileLbas.push_back(lba);
    lba += e.occupiedSectors();
  }
  h.tableFlag = files.empty() ? 0 : 1;
  h.entryCount = static_cast<uint32_t>(files.size());
  encodeLsiHeader(h, table.data());
  // lba is now one past the last slot sector, so this compares the last slot sector with the
  // partition end that place computed.
  if (lba - 1 > placed.lastSector) {
    error = "partition " + std::to_string(p.index) + ": LSI files outgrow the partition";
    return false;
  }
  return file.write(first, table.data(), table.size());
}

// ---- Placement ------------------------------------------------------------------------------

// Claims table entries for a partition, refusing any entry used twice.
bool take(std::set<uint32_t>& used, uint32_t index, uint32_t limit, std::string& error) {
  // An entry must lie below the table's entry count and must not already be claimed, whether by an
  // earlier partition or earlier in the same run.
  if (index >= limit) {
    error = "entry " + std::to_string(index) + " lies outside the table";
    return false;
  }
  if (!used.insert(index).second) {
    error = "entry " + std::to_string(index) + " is used twice";
    return false;
  }
  return true;
}

// Titles longer than their fields would come back cut; the description is wrong then.
bool titlesFit(const BuiltTitles& t) {
  // A default TitleBlock supplies the field widths. Each text must be at least one byte shorter
  // than its field, so a text exactly as wide as its field is refused.
  const TitleBlock b;
  return t.title1.size() < b.title1.size() && t.title2.size() < b.title2.size() &&
         t.title3.size() < b.title3.size() && t.comment.size() < b.comment.size();
}

// Fills placed with the partition's absolute sectors, layout base included, and claims its entries
// in used. Titles are checked first, so a bad title fails before any entry is claimed.
bool place(const CopierDiskDescription& d, uint64_t base, const BuiltPartition& p,
           std::set<uint32_t>& used, BuiltPlacement& placed, std::string& error) {
  if (p.image.titles && !titlesFit(*p.image.titles)) {
    error = "entry " + std::to_string(p.index) + ": a title is longer than its field";
    return false;
  }
  placed.index = p.index;
  placed.kind = p.image.kind;
  placed.imageSectors = imageSectorsOf(p.image);
  const uint32_t count = d.partitionCount;
  // Each image sector takes four disk sectors, the factor used by every size check below.
  const uint64_t imageDiskSectors = uint64_t{placed.imageSectors} * 4;

  if (d.layout == CopierLayout::SimpleFs) {
    // In Simple FS the table's slot 0 holds the marker, so no image may own unit 0.
    if (p.index == 0) {
      error = "unit 0 is the Simple FS marker";
      return false;
    }
    if (!take(used, p.index, count, error)) return false;
    uint32_t last = p.index;
    for (uint32_t u : p.moreUnits) {
      // A unit 0 in moreUnits skips take, so error is still empty and gets the marker message; a
      // failure inside take keeps its own text.
      if (u == 0 || !take(used, u, count, error)) {
        if (error.empty()) error = "unit 0 is the Simple FS marker";
        return false;
      }
      last = u;
    }
    // The run is taken in listed order, not sorted. For {10, 11, 6} the first sector is unit 10's
    // and the last is the end of unit 6, less kOlderRunEndBack for an older run end; a title block
    // goes at that last sector.
    placed.firstSector = unitStart(base, p.index);
    const uint64_t back = p.olderRunEnd ? kOlderRunEndBack : 0;
    placed.lastSector = unitStart(base, last) + kSimpleFsUnitSectors - 1 - back;
    placed.entries = 1;
    // A run gives its image all its units, less the header and title block.
    const uint64_t room = uint64_t{1 + p.moreUnits.size()} * kSimpleFsUnitSectors - 5 - back;
    // A 600000-sector DVD over units 2 and 3 needs 2400000 disk sectors, measured against two
    // units less 5.
    if (imageDiskSectors > room) {
      error = "unit " + std::to_string(p.index) + ": the image outgrows its run";
      return false;
    }
    return true;
  }

  if (p.olderRunEnd) {
    error = "entry " + std::to_string(p.index) + ": only Simple FS runs have an older end";
    return false;
  }
  uint32_t entries = 1;
  if (d.layout == CopierLayout::AutoPartition) {
    // AutoPartition runs claim runUnits consecutive entries, at least one, limited by kMaxRunUnits
    // and kLargeTableEntries; the check of each entry against partitionCount happens in take.
    entries = std::max<uint32_t>(p.runUnits, 1);
    if (entries > kMaxRunUnits || p.index + entries > kLargeTableEntries) {
      error = "entry " + std::to_string(p.index) + ": the run does not fit the table";
      return false;
    }
  } else if (isSpreadKind(p.image.kind) && d.autoSize) {
    // Adds following entries, each able to hold a quarter of its sectors as image sectors, until
    // they cover the image or the table ends. If the table ends first, the size check below fails.
    uint64_t covered = entrySize(d, p.index) / 4;
    while (covered < placed.imageSectors && p.index + entries < count) {
      covered += entrySize(d, p.index + entries) / 4;
      ++entries;
    }
  } else if (isSpreadKind(p.image.kind) &&
             placed.imageSectors > static_cast<uint32_t>(kDoubleLayerSectors) &&
             entrySize(d, p.index) < kDoubleLayerPartitionSectors && p.index + 1 < count) {
    // Outside auto-size mode this applies only when the image's own entry is smaller than
    // kDoubleLayerPartitionSectors and a next entry exists.
    entries = 2;  // a double-layer image continues into the next partition
  }
  // Entries are claimed only once their count is settled, and any entry already used fails the
  // whole partition.
  for (uint32_t k = 0; k < entries; ++k) {
    if (!take(used, p.index + k, count, error)) return false;
  }
  placed.entries = entries;
  // Both ends are absolute: the base plus relative entry starts, with the last sector ending the
  // last claimed entry.
  placed.firstSector = base + entryStart(d, p.index);
  placed.lastSector =
      base + entryStart(d, p.index + entries - 1) + entrySize(d, p.index + entries - 1) - 1;
  // Partition 0 of a relocated table keeps the table in its last 152 sectors.
  const uint64_t reserved =
      d.partitionCount > kLargeTableEntries && p.index == 0 ? kRelocatedTableBack : 1;
  // The span must hold the image, four more sectors and a reserved tail. The tail is 1 for the
  // last sector, where a title block is written, or kRelocatedTableBack for partition 0 under a
  // relocated table. cdCopier's partition 5 of 359999 sectors needs 1439996 + 4 + 1 = 1440001 of
  // its 1474560.
  if (imageDiskSectors + 4 + reserved > placed.lastSector - placed.firstSector + 1) {
    error = "entry " + std::to_string(p.index) + ": the image outgrows its partition";
    return false;
  }
  return true;
}

// Writes the entry table at base in the layout's format, using the placements for Simple FS
// ownership or AutoPartition run lengths; placed[k] must belong to d.partitions[k].
bool writeTable(DiskFile& file, const CopierDiskDescription& d, uint64_t base,
                const std::vector<BuiltPlacement>& placed, std::string& error) {
  DiskHeader header;
  // Only the signature's characters are copied, without a terminating zero.
  std::memcpy(header.signature.data(), signatureOf(d.layout), std::strlen(signatureOf(d.layout)));
  header.partitionCount = d.partitionCount;
  header.partitionSize = d.partitionSize;

  if (d.layout == CopierLayout::SimpleFs) {
    if (d.partitionCount > kSimpleFsAreaEntries) {
      error = "a Simple FS table holds at most 4064 entries";
      return false;
    }
    std::vector<uint8_t> area(kSimpleFsAreaBytes, 0);
    encodeDiskHeader(header, area.data());
    // The marker takes slot 0's place at kTableOffset, and unit entries are encoded from 1 on.
    std::memcpy(area.data() + kTableOffset, kSimpleFsMarker, std::strlen(kSimpleFsMarker));
    std::vector<SimpleFsEntry> entries(d.partitionCount);
    // Every unit gets the unit size; a unit that no partition owns keeps only that.
    for (uint32_t i = 1; i < d.partitionCount; ++i) entries[i].sizeSectors = kSimpleFsUnitSectors;
    for (size_t k = 0; k < placed.size(); ++k) {
      const BuiltPlacement& pl = placed[k];
      // Placements were pushed in description order, so placed[k] and d.partitions[k] describe the
      // same partition.
      const std::vector<uint32_t>& more = d.partitions[k].moreUnits;
      std::vector<uint32_t> run{pl.index};
      run.insert(run.end(), more.begin(), more.end());
      // Each unit of a run records the owner, the run length, its 1-based position and, for all
      // but the last, the next unit. For {10, 11, 6}, unit 10 is 1 of 3 with next 11, unit 11 is 2
      // of 3 with next 6, and unit 6 is 3 of 3.
      for (size_t j = 0; j < run.size(); ++j) {
        SimpleFsEntry& e = entries[run[j]];
        e.ownerIndex = static_cast<uint16_t>(pl.index);
        e.runUnits = static_cast<uint8_t>(run.size());
        e.unitPosition = static_cast<uint8_t>(j + 1);
        if (j + 1 < run.size()) e.nextIndex = static_cast<uint16_t>(run[j + 1]);
      }
    }
    for (uint32_t i = 1; i < d.partitionCount; ++i) {
      encodeSimpleFsEntry(entries[i], area.data() + kTableOffset + kEntryBytes * i);
    }
    return file.write(base, area);
  }

  if (d.partitionCount > kTableAreaEntries) {
    error = "a table holds at most 480 entries";
    return false;
  }
  // More than 224 entries leave no room for the second copy: the copier keeps the whole
  // table near the end of partition 0 instead, and only the header and entry 0 at the origin.
  const bool relocated = d.partitionCount > kLargeTableEntries;
  std::vector<uint8_t> area(kTableAreaBytes, 0);
  encodeDiskHeader(header, area.data());
  // Only AutoPartition runs record a length: each entry counts down the units left, so a 6-unit
  // run at entry 5 writes 6, 5, 4, 3, 2, 1 into entries 5 to 10. All other entries stay 0.
  std::vector<int8_t> runLength(d.partitionCount, 0);
  if (d.layout == CopierLayout::AutoPartition) {
    for (const BuiltPlacement& pl : placed) {
      for (uint32_t k = 0; k < pl.entries; ++k) {
        runLength[pl.index + k] = static_cast<int8_t>(pl.entries - k);
      }
    }
  }
  for (uint32_t i = 0; i < d.partitionCount; ++i) {
    PartitionEntry e;
    e.sizeSectors = entrySize(d, i);
    // buildCopierDisk has already checked that the end of the last entry fits 32 bits, so every
    // start does.
    e.startLba = static_cast<uint32_t>(entryStart(d, i));
    e.runLength = runLength[i];
    encodePartitionEntry(e, area.data() + kTableOffset + kEntryBytes * i);
    if (!relocated) {
      // The second copy lies kTableCopyOffset further on in the same area.
      encodePartitionEntry(e, area.data() + kTableCopyOffset + kTableOffset + kEntryBytes * i);
    }
  }
  if (!relocated) return file.write(base, area);
  std::vector<uint8_t> origin(kTableAreaBytes, 0);
  // The origin keeps the header and entry 0, with zeros for the rest. The full area goes to
  // relocatedTableLba, where place kept partition 0's last sectors free.
  std::copy_n(area.begin(), kTableOffset + kEntryBytes, origin.begin());
  return file.write(base, origin) && file.write(relocatedTableLba(d), area);
}

uint64_t layoutEnd(const CopierDiskDescription& d, uint64_t base) {
  // For Simple FS the layout ends where unit partitionCount would start, which is the end of the
  // last unit, or with the table area alone when there are no units. Other layouts end after their
  // last entry.
  if (d.layout == CopierLayout::SimpleFs) {
    return d.partitionCount > 1 ? unitStart(base, d.partitionCount) : base + kSimpleFsAreaSectors;
  }
  return base + entryStart(d, d.partitionCount);
}

}  // namespace

// Fills a 2048-byte image sector with text naming the partition, kind and disc sector, followed by
// a byte pattern that depends on both index and sector, so each written data sector differs from
// the others.
std::vector<uint8_t> builtDataSector(uint32_t index, ImageKind kind, uint32_t discSector) {
  std::vector<uint8_t> bytes(2048, 0);
  size_t at = 0;
  // Sector 16 of every non-CD kind starts with the seven descriptor bytes, which moves the text to
  // offset 8.
  if (discSector == 16 && kind != ImageKind::Cd) {
    const uint8_t descriptor[] = {0x01, 'C', 'D', '0', '0', '1', 0x01};
    std::memcpy(bytes.data(), descriptor, sizeof descriptor);
    at = 8;
  }
  const std::string text = "DISC VAULT TEST DATA partition " + std::to_string(index) + " kind " +
                           std::to_string(static_cast<int>(kind)) + " sector " +
                           std::to_string(discSector);
  std::memcpy(bytes.data() + at, text.data(), text.size());
  for (size_t i = 1024; i < bytes.size(); ++i) {
    // Byte values wrap modulo 256: for index 1 and sector 16, byte 1024 is 7168 + 13 + 16 = 7197,
    // stored as 29.
    bytes[i] = static_cast<uint8_t>(i * 7 + index * 13 + discSector);
  }
  return bytes;
}

std::vector<uint8_t> builtLsiFileSector(const std::string& name) {
  std::vector<uint8_t> bytes(lsi::kLsiSectorBytes, 0);
  std::memcpy(bytes.data(), kLsiMagic, sizeof kLsiMagic);
  // A name longer than 64 bytes is cut, and the rest of the sector stays zero.
  std::memcpy(bytes.data() + 8, name.data(), std::min<size_t>(name.size(), 64));
  return bytes;
}

bool buildCopierDisk(const CopierDiskDescription& d, const std::string& path, BuiltDisk& built,
                     std::string& error) {
  // Both outputs are reset first; on failure built may still hold the placements made so far, and
  // error holds the first problem found.
  built = BuiltDisk{};
  error.clear();
  if (d.partitionCount == 0) {
    error = "a copier disk needs at least one table entry";
    return false;
  }
  // The MBR below starts the PC partition at sector 63, so the layout begins right after it:
  // mbrSectors 204800 gives base 204863. Without a PC partition the layout starts at sector 0.
  const uint64_t base = d.mbrSectors > 0 ? uint64_t{d.mbrSectors} + 63 : 0;
  if (d.layout != CopierLayout::SimpleFs) {
    // entryStart(d, partitionCount) is the end of the last entry relative to base, and it must fit
    // the 32-bit start fields that writeTable writes.
    if (entryStart(d, d.partitionCount) > 0xFFFFFFFFull) {
      error = "partitions past 2 TiB cannot be given a 32-bit start";
      return false;
    }
    if (d.partitionCount > kLargeTableEntries && base != 0) {
      // The copier reads the relocated table without layoutBase: it would land in the PC
      // partition in front.
      error = "a table of more than 224 entries cannot lie behind a PC partition";
      return false;
    }
  }
  built.layoutBase = base;
  built.diskKind = diskKindOf(d);

  std::set<uint32_t> used;
  // Every partition is placed before the file is created, so a description that does not fit
  // leaves no file behind.
  for (const BuiltPartition& p : d.partitions) {
    BuiltPlacement placed;
    if (!place(d, base, p, used, placed, error)) return false;
    // Checked after place, so a placement error is reported first.
    if (p.image.kind == ImageKind::Lsi && d.layout != CopierLayout::SimpleFs) {
      error = "LSI partitions live on Simple FS disks";
      return false;
    }
    built.placements.push_back(placed);
  }
  // minimumSectors can make the disk larger than its layout, as largeDisk does, but never smaller.
  built.sectors = std::max(layoutEnd(d, base), d.minimumSectors);

  DiskFile file;
  if (!file.open(path, built.sectors, error)) return false;
  // Keeps a message already set by writeTable or writeLsiPartition; a bare write failure gets one
  // built from errno.
  auto failed = [&] {
    if (error.empty()) error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  };

  if (d.mbrSectors > 0) {
    // A single partition entry at offset 446 describes the PC partition, and its CHS bytes stay
    // zero.
    std::vector<uint8_t> mbr(kSectorBytes, 0);
    mbr[446] = 0x00;                // not bootable
    mbr[450] = 0x0C;                // FAT32 (LBA)
    putLe32(mbr.data() + 454, 63);  // first sector of the PC partition
    putLe32(mbr.data() + 458, d.mbrSectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    if (!file.write(0, mbr)) return failed();
  }
  if (!writeTable(file, d, base, built.placements, error)) return failed();

  // The LSI chain runs through the LSI partitions in the order they are described.
  std::vector<size_t> chain;
  // For simpleFs, 8 is described before 4, so 8 gets previous 0 and next 4, and 4 gets previous 8
  // and next 0. A 0 means no neighbour, since LSI partitions need Simple FS, where index 0 is
  // never an image.
  for (size_t k = 0; k < d.partitions.size(); ++k) {
    if (d.partitions[k].image.kind == ImageKind::Lsi) chain.push_back(k);
  }

  for (size_t k = 0; k < d.partitions.size(); ++k) {
    const BuiltPartition& p = d.partitions[k];
    BuiltPlacement& placed = built.placements[k];
    switch (p.image.kind) {
      case ImageKind::Cd:
      case ImageKind::Iso:
        if (!file.write(placed.firstSector, cdHeader(p.image))) return failed();
        break;
      case ImageKind::Dvd:
      case ImageKind::BluRay:
        if (!file.write(placed.firstSector, dvdHeader(p.image))) return failed();
        break;
      case ImageKind::Lsi: {
        // This partition's position in the chain, which picks its neighbours.
        const size_t at = std::find(chain.begin(), chain.end(), k) - chain.begin();
        lsi::LsiHeader h = lsi::newLsiHeader();
        h.chainLength = static_cast<uint32_t>(chain.size());
        h.partitionNumber = h.partitionNumberCopy = p.index;
        h.previousPartition = at > 0 ? d.partitions[chain[at - 1]].index : 0;
        h.nextPartition = at + 1 < chain.size() ? d.partitions[chain[at + 1]].index : 0;
        if (!writeLsiPartition(file, p, placed.firstSector, h, placed, error)) return failed();
        continue;  // no data sectors and no title block of its own
      }
      case ImageKind::None:
        continue;
    }
    // Only disc sectors 0 and 16 are written, at the positions builtDataLba gives, and only when
    // the image is that long; the rest of the image stays zero.
    for (uint32_t s : {0u, 16u}) {
      if (s < placed.imageSectors && !file.write(builtDataLba(placed.firstSector, s),
                                                 builtDataSector(p.index, p.image.kind, s))) {
        return failed();
      }
    }
    // An older run end gets a title block even without titles, with empty texts in that case.
    if ((p.image.titles || p.olderRunEnd) &&
        !file.write(placed.lastSector, titleBlock(p.image.titles.value_or(BuiltTitles{})))) {
      return failed();
    }
  }
  return true;
}

// ---- Sample disks ---------------------------------------------------------------------------

namespace {

BuiltTitles titles(const std::string& t1, const std::string& t2, const std::string& t3 = "",
                   const std::string& comment = "") {
  return BuiltTitles{t1, t2, t3, comment};
}

BuiltPartition cd(uint32_t index, uint32_t sectors, std::optional<BuiltTitles> t = {}) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = ImageKind::Cd;
  p.image.sectors = sectors;
  p.image.titles = std::move(t);
  return p;
}

// A mixed-mode disc: audio tracks in session 1, a CD-ROM XA data track in session 2.
BuiltPartition multiSessionCd(uint32_t index) {
  // The sectors field is 0 because CD sizes come from the last session's lead-out, which is 100000
  // here.
  BuiltPartition p = cd(index, 0,
                        titles("Road Songs", "Enhanced CD", "Session two",
                               "Two sessions: three audio tracks, one data track"));
  p.image.discType = 0x20;
  BuiltSession audio;
  audio.tracks = {{0, 0, 19999}, {0, 20000, 44999}, {0, 45000, 59999}};
  audio.leadOut = 60000;
  BuiltSession data;
  data.tracks = {{2, 71400, 99999}};
  data.leadOut = 100000;
  p.image.sessions = {audio, data};
  return p;
}

BuiltPartition iso(uint32_t index, uint32_t sectors, std::optional<BuiltTitles> t = {}) {
  // Built from cd, so an ISO partition differs only in its kind, which gives its header the ISO
  // tag.
  BuiltPartition p = cd(index, sectors, std::move(t));
  p.image.kind = ImageKind::Iso;
  return p;
}

BuiltPartition dvd(uint32_t index, uint32_t sectors, uint8_t layers = 1,
                   std::optional<BuiltTitles> t = {}) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = ImageKind::Dvd;
  p.image.sectors = sectors;
  p.image.extentCount = layers;
  p.image.bookType = 0x00;
  p.image.titles = std::move(t);
  return p;
}

BuiltPartition bluRay(uint32_t index, uint32_t sectors, std::optional<BuiltTitles> t = {}) {
  // A Blu-ray image is written with the DVD header and differs from a DVD only in kind and
  // bookType.
  BuiltPartition p = dvd(index, sectors, 1, std::move(t));
  p.image.kind = ImageKind::BluRay;
  p.image.bookType = 0xD0;
  return p;
}

BuiltPartition lsiPartition(uint32_t index, std::vector<BuiltLsiFile> files) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = ImageKind::Lsi;
  p.image.lsiFiles = std::move(files);
  return p;
}

BuiltPartition withUnits(BuiltPartition p, std::vector<uint32_t> more) {
  // Both helpers take the partition by value and return the changed copy, so they can wrap cd, dvd
  // and the others.
  p.moreUnits = std::move(more);
  return p;
}

BuiltPartition withRun(BuiltPartition p, uint32_t units) {
  p.runUnits = units;
  return p;
}

CopierDiskDescription cdCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::CdCopier;
  // Entries 4, 6 and 7 stay empty. Partition 5 leaves 1474560 − 1440001 = 34559 sectors spare
  // after its four-sector and title reserve.
  d.partitionCount = 8;
  d.partitionSize = 1474560;  // 720 MiB
  // Entry 0 is never listed on these disks: the images start at entry 1.
  d.partitions = {cd(1, 300000, titles("Holiday", "Summer", "Lake", "Copied twice")),
                  multiSessionCd(2), iso(3, 150000, titles("Install Disc", "Version 2.1")),
                  cd(5, 359999, titles("Near Full", "Disc"))};
  return d;
}

CopierDiskDescription dvdCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 6;
  d.partitionSize = 9437184;  // 4.5 GiB: DVD partitions
  // One 9437184-sector entry cannot hold the double-layer DVD's 16000000 disk sectors, so this
  // disk builds only if place spreads it over entries 2 and 3, which give 18874368.
  d.partitions = {dvd(1, 1000000, 1, titles("Home Video", "2019")),
                  dvd(2, 4000000, 2, titles("Concert", "Double layer", "Spills into 3")),
                  bluRay(4, 2000000, titles("BD Sample", "Single layer")),
                  iso(5, 100000, titles("Data ISO", ""))};
  return d;
}

CopierDiskDescription dlCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 3;
  d.partitionSize = 19922944;  // 9.5 GiB: DL partitions
  // The double-layer DVD needs 16000000 + 5 of one entry's 19922944 sectors.
  d.partitions = {dvd(1, 4000000, 2, titles("Feature", "Double layer")),
                  dvd(2, 1200000, 1, titles("Extras", ""))};
  return d;
}

CopierDiskDescription autoSizeCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 6;
  d.partitionSize = kAutoSizeEntry0Sectors;
  d.autoSize = true;
  // Entry 0 holds the auto-size marker: the Blu-ray image spans entries 1 to 3.
  d.partitions = {bluRay(1, 12000000, titles("Big BD", "Three partitions")),
                  dvd(4, 1000000, 1, titles("One DVD", "")), cd(5, 200000)};
  return d;
}

CopierDiskDescription autoPartitionCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::AutoPartition;
  d.partitionCount = 20;
  d.partitionSize = kSimpleFsUnitSectors;  // 1 GiB units
  // The runs claim entries 0–1, 2 and 5–10, which writeTable marks 2, 1 / 1 / 6 down to 1; entries
  // 3, 4 and 11–19 stay free.
  d.partitions = {withRun(dvd(0, 1000000, 1, titles("Two units", "")), 2),
                  withRun(cd(2, 300000, titles("One unit", "")), 1),
                  withRun(bluRay(5, 3000000, titles("Six units", "")), 6)};
  return d;
}

CopierDiskDescription vizAdozodCdCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 5;
  d.partitionSize = 1474560;  // at most 1 GiB: CD partitions on a DVD copier
  d.partitions = {cd(1, 300000, titles("CD on DVD", "copier")),
                  iso(2, 200000, titles("ISO on DVD", "copier"))};
  return d;
}

std::vector<BuiltLsiFile> lsiFiles(const std::string& stem) {
  // One slot of each state: two present files, a deleted one whose capacity is its own size, and a
  // reused slot with 205 reserved sectors.
  return {{stem + "-boot.lsi", 1048576, LsiSlotState::Present, 0},
          {stem + "-old.lsi", 5632, LsiSlotState::Deleted, 0},
          {stem + "-patch.lsi", 511, LsiSlotState::Reused, 205},
          {stem + "-data.lsi", 300000, LsiSlotState::Present, 0}};
}

// Units: 1 CD; 2-3 an adjacent run; 4 and 8 LSI partitions chained 8 -> 4; 5 and 7 a run
// with a gap; 10, 11, 6 a run that wraps round the end of the table; 9 free.
CopierDiskDescription simpleFs() {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.partitionCount = 12;
  d.partitionSize = kSimpleFsUnitSectors;
  d.partitions = {cd(1, 300000, titles("Simple CD", "Unit 1")),
                  withUnits(dvd(2, 600000, 1, titles("Two units", "Adjacent")), {3}),
                  lsiPartition(8, lsiFiles("first")),
                  lsiPartition(4, lsiFiles("second")),
                  withUnits(iso(5, 700000, titles("Two units", "With a gap")), {7}),
                  withUnits(bluRay(10, 1200000, titles("Three units", "Wrapping")), {11, 6})};
  return d;
}

CopierDiskDescription fat32SimpleFs() {
  CopierDiskDescription d = simpleFs();
  // Keeps simpleFs's 12 units but only two partitions, and the whole layout moves to base 204863.
  d.mbrSectors = 204800;  // a 100 MiB PC partition in front
  d.partitions = {cd(1, 300000, titles("Behind FAT32", "")),
                  withUnits(dvd(3, 700000, 1, titles("Behind FAT32", "Two units")), {5})};
  return d;
}

// 3 TiB: units past 2 TiB (unit 2049 on) need 16-byte commands.
CopierDiskDescription largeDisk() {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.minimumSectors = 6442450944ull;
  // Counts the whole units between the first unit's offset and minimumSectors, plus one for slot
  // 0, so the last unit ends within minimumSectors, which then sets the disk size.
  d.partitionCount = static_cast<uint16_t>(
      (d.minimumSectors - kSimpleFsFirstUnitOffset) / kSimpleFsUnitSectors + 1);
  d.partitionSize = kSimpleFsUnitSectors;
  d.partitions = {cd(1, 300000, titles("Low unit", "")), lsiPartition(2500, lsiFiles("far")),
                  withUnits(dvd(3000, 800000, 1, titles("Beyond 2 TiB", "Two units")), {3001})};
  return d;
}

CopierDiskDescription demoDisk() {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.partitionCount = 24;
  d.partitionSize = kSimpleFsUnitSectors;
  // Units 12, 16, 19, 20 and 21 stay free; 22, 23 and 10 form a run that wraps round, and 15 and
  // 17 form a two-partition LSI chain.
  d.partitions = {
      cd(1, 330000, titles("Holiday", "Summer 2019", "Lake house", "Family pictures")),
      multiSessionCd(2),
      iso(3, 180000, titles("Install Disc", "Version 2.1", "Setup")),
      withUnits(dvd(4, 1000000, 1, titles("Home Video", "Wedding", "Part one")), {5}),
      withUnits(dvd(6, 2000000, 2, titles("Concert", "Double layer")), {7, 8, 9}),
      withUnits(bluRay(11, 1400000, titles("Nature", "Blu-ray")), {13, 14}),
      lsiPartition(15, lsiFiles("arcade")),
      lsiPartition(17, {{"puzzle.lsi", 65536, LsiSlotState::Present, 0}}),
      iso(18, 220000, titles("Backup", "Documents", "", "Nightly")),
      withUnits(dvd(22, 600000, 1, titles("Trailer", "Wraps round")), {23, 10}),
  };
  return d;
}

}  // namespace

const std::vector<SampleDisk>& sampleDisks() {
  // Built on the first call and kept for the program's life, so the pointers findSampleDisk
  // returns stay valid.
  static const std::vector<SampleDisk> disks = {
      {"cd", "CD copier: CD partitions with CD (one and two sessions) and ISO images", cdCopier},
      {"dvd", "DVD copier, DVD partitions: DVD, a double layer DVD over two, Blu-ray, ISO",
       dvdCopier},
      {"dl", "DVD copier, DL partitions: a double layer DVD and a DVD", dlCopier},
      {"autosize", "DVD copier in auto-size mode: a Blu-ray image over three partitions",
       autoSizeCopier},
      {"autopart", "AutoPartition disk: runs of 2, 1 and 6 units", autoPartitionCopier},
      {"vizadozod-cd", "DVD copier with CD partitions: CD and ISO", vizAdozodCdCopier},
      {"simplefs", "Simple FS: adjacent, gapped and wrapping runs, two chained LSI partitions",
       simpleFs},
      {"fat32-simplefs", "FAT32 + Simple FS: the layout behind a 100 MiB PC partition",
       fat32SimpleFs},
      {"large", "Simple FS on 3 TiB: images beyond 2 TiB (16-byte commands)", largeDisk},
      {"demo", "Demo: a Simple FS disk with images of every kind and LSI files", demoDisk},
  };
  return disks;
}

const SampleDisk* findSampleDisk(const std::string& name) {
  for (const SampleDisk& s : sampleDisks()) {
    // Exact, case-sensitive match on the short name; nullptr when no entry matches.
    if (name == s.name) return &s;
  }
  return nullptr;
}

}  // namespace dv::builder
