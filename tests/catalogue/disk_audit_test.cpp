// The disk audit over sound and damaged copier disks. Each damage is made on a small builder
// disk by decoding one record, changing one field and encoding it back, and must give exactly
// the finding lines listed; every sample disk is sound; the audit never writes.
#include "catalogue/disk_audit.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "lsi/lsi_records.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using builder::BuiltDisk;
using builder::BuiltPartition;
using builder::CopierDiskDescription;
using builder::CopierLayout;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Failures here are non-fatal expectations, so the zero-filled buffer is still returned and the
// test goes on.
Bytes readAt(const std::string& path, uint64_t lba, size_t bytes) {
  Bytes data(bytes, 0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pread(fd, data.data(), bytes, static_cast<off_t>(lba * kSectorBytes)),
            static_cast<ssize_t>(bytes));
  ::close(fd);
  return data;
}

// There is no O_CREAT, so the file must already exist; an ASSERT failure returns only from this
// helper and leaves the caller running.
void writeAt(const std::string& path, uint64_t lba, const Bytes& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(lba * kSectorBytes)),
            static_cast<ssize_t>(data.size()));
  ::close(fd);
}

// A disk built from a description, and the record patches the damages are made of.
struct Disk {
  // The image file the builder wrote.
  std::string path;
  // The builder's report of the disk: layoutBase and where each entry's image was placed.
  BuiltDisk built;

  // Searches the placements one by one; an unknown index records a failure and returns 0, so a
  // later patch would land at the start of the disk.
  uint64_t first(uint32_t index) const {
    for (const builder::BuiltPlacement& p : built.placements) {
      if (p.index == index) return p.firstSector;
    }
    ADD_FAILURE() << "no image at entry " << index;
    return 0;
  }

  // Entry `index` of a fixed table, in the first copy and (unless `copyOnly`) in the second.
  void patchEntry(uint32_t index, const std::function<void(PartitionEntry&)>& change,
                  bool firstCopy = true, bool secondCopy = true) {
    // The whole table area is read once, patched in memory and written back once, so both copies
    // change in a single write.
    Bytes area = readAt(path, built.layoutBase, kTableAreaBytes);
    // The two copies sit at offsets 0 and kTableCopyOffset within the area; in each copy, entries
    // start at kTableOffset and are kEntryBytes apart.
    for (size_t copy : {size_t{0}, kTableCopyOffset}) {
      // For example, firstCopy=false with secondCopy=true changes only the copy at
      // kTableCopyOffset, which is how the two copies are made to disagree.
      if ((copy == 0 && !firstCopy) || (copy != 0 && !secondCopy)) continue;
      uint8_t* at = area.data() + copy + kTableOffset + kEntryBytes * index;
      // Decode, change and encode leave every field that `change` does not touch as it was
      // decoded.
      PartitionEntry e = decodePartitionEntry(at);
      change(e);
      encodePartitionEntry(e, at);
    }
    writeAt(path, built.layoutBase, area);
  }

  // The disk header kept at sector `lba` (the origin, or a relocated table).
  void patchHeader(uint64_t lba, const std::function<void(DiskHeader&)>& change) {
    // The header fills one sector, so only that sector is rewritten.
    Bytes sector = readAt(path, lba, kSectorBytes);
    DiskHeader h = decodeDiskHeader(sector.data());
    change(h);
    encodeDiskHeader(h, sector.data());
    writeAt(path, lba, sector);
  }

  void patchUnit(uint32_t index, const std::function<void(SimpleFsEntry&)>& change) {
    // The Simple FS area holds a single copy, so only one entry is patched, at the same
    // kTableOffset + kEntryBytes × index offset.
    Bytes area = readAt(path, built.layoutBase, kSimpleFsAreaBytes);
    uint8_t* at = area.data() + kTableOffset + kEntryBytes * index;
    SimpleFsEntry e = decodeSimpleFsEntry(at);
    change(e);
    encodeSimpleFsEntry(e, at);
    writeAt(path, built.layoutBase, area);
  }

  void patchCdHeader(uint32_t index, const std::function<void(CdImageHeader&)>& change) {
    // The image header sits at the first sector of the entry's placement.
    Bytes header = readAt(path, first(index), kImageHeaderBytes);
    CdImageHeader h = decodeCdImageHeader(header.data());
    change(h);
    encodeCdImageHeader(h, header.data());
    writeAt(path, first(index), header);
  }

  void patchDvdHeader(uint32_t index, const std::function<void(DvdImageHeader&)>& change) {
    Bytes header = readAt(path, first(index), kImageHeaderBytes);
    DvdImageHeader h = decodeDvdImageHeader(header.data());
    change(h);
    encodeDvdImageHeader(h, header.data());
    writeAt(path, first(index), header);
  }

  void patchLsiHeader(uint32_t index, const std::function<void(lsi::LsiHeader&)>& change) {
    // The LSI header is decoded from the start of the table read at the partition's first sector.
    Bytes table = readAt(path, first(index), lsi::kLsiTableBytes);
    lsi::LsiHeader h = lsi::decodeLsiHeader(table.data());
    change(h);
    lsi::encodeLsiHeader(h, table.data());
    writeAt(path, first(index), table);
  }

  void patchLsiSlot(uint32_t index, uint32_t slot,
                    const std::function<void(lsi::LsiEntry&, uint64_t first)>& change) {
    Bytes table = readAt(path, first(index), lsi::kLsiTableBytes);
    // Slot records lie kLsiRecordBytes apart from the table start; the findings name boot.lsi as
    // slot 1.
    uint8_t* at = table.data() + lsi::kLsiRecordBytes * slot;
    lsi::LsiEntry e = lsi::decodeLsiEntry(at);
    // The partition's first sector is passed in so that a change can place fileLba relative to it.
    change(e, first(index));
    lsi::encodeLsiEntry(e, at);
    writeAt(path, first(index), table);
  }
};

// moreUnits lists the extra units of a Simple FS run and runUnits sets an auto-partition run's
// length; only the first title is filled in.
BuiltPartition image(uint32_t index, ImageKind kind, uint32_t sectors,
                     std::vector<uint32_t> moreUnits = {}, uint32_t runUnits = 1) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = kind;
  p.image.sectors = sectors;
  p.image.titles = builder::BuiltTitles{"Title", "", "", ""};
  p.moreUnits = std::move(moreUnits);
  p.runUnits = runUnits;
  return p;
}

// Three slots: present, deleted and reused; the file-count finding reports 2 slots held, so the
// deleted slot is not counted.
BuiltPartition lsiPartition(uint32_t index) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = ImageKind::Lsi;
  p.image.lsiFiles = {{"boot.lsi", 1048576, builder::LsiSlotState::Present, 0},
                      {"old.lsi", 5632, builder::LsiSlotState::Deleted, 0},
                      {"patch.lsi", 511, builder::LsiSlotState::Reused, 205}};
  return p;
}

// CD copier: entries 0..3 of 4096 sectors from sector 128 (entry i at 128 + 4096 i), a CD
// image at entry 1 and an ISO image at entry 2; the disk ends at sector 16512.
CopierDiskDescription cdDisk() {
  // Entry 1 spans 4224 to 8319, entry 2 8320 to 12415 and entry 3 from 12416; 128 + 4 × 4096 =
  // 16512.
  CopierDiskDescription d;
  d.layout = CopierLayout::CdCopier;
  d.partitionCount = 4;
  d.partitionSize = 4096;
  d.partitions = {image(1, ImageKind::Cd, 500), image(2, ImageKind::Iso, 500)};
  return d;
}

// DVD copier, DVD partitions of 9437184 sectors from sector 128: DVDs at entries 1 and 2.
CopierDiskDescription dvdDisk() {
  // Entry 1 starts at 128 + 9437184 = 9437312 and entry 2 at 18874496.
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 4;
  d.partitionSize = 9437184;
  d.partitions = {image(1, ImageKind::Dvd, 1000000), image(2, ImageKind::Dvd, 1000000)};
  return d;
}

// Auto-partition disk of 8 units of 2048 sectors: a run of 2 at entry 0, one unit at entry 3.
CopierDiskDescription autoPartDisk() {
  // Entry i starts at 128 + 2048 i, so entry 7 spans 14464 to 16511; the run at entry 0 also takes
  // entry 1, whose run mark is then 1.
  CopierDiskDescription d;
  d.layout = CopierLayout::AutoPartition;
  d.partitionCount = 8;
  d.partitionSize = 2048;
  d.partitions = {image(0, ImageKind::Dvd, 600, {}, 2), image(3, ImageKind::Cd, 100)};
  return d;
}

// Simple FS, units 1..7: a CD in unit 1, a DVD over units 2, 3 and 5, LSI partitions 6 and 7
// chained 6 -> 7.
CopierDiskDescription simpleFsDisk() {
  // The DVD's units are linked 2 → 3 → 5 at places 1, 2 and 3 of its run; the LSI chain runs from
  // partition 6 to partition 7.
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.partitionCount = 8;
  d.partitionSize = kSimpleFsUnitSectors;
  d.partitions = {image(1, ImageKind::Cd, 100), image(2, ImageKind::Dvd, 1000, {3, 5}),
                  lsiPartition(6), lsiPartition(7)};
  return d;
}

// 300 entries of 2048 sectors: the table lives near the end of partition 0.
CopierDiskDescription relocatedDisk() {
  // Partition 0 spans 128 to 2175, and the relocated table sits at 128 + 2048 − 152 = 2024.
  CopierDiskDescription d;
  d.layout = CopierLayout::CdCopier;
  d.partitionCount = 300;
  d.partitionSize = 2048;
  d.partitions = {image(1, ImageKind::Cd, 100)};
  return d;
}

// Units count from 1 at kSimpleFsFirstUnitOffset, so unit k starts (k − 1) unit-lengths after it;
// unit 6 starts five unit-lengths in.
constexpr uint64_t kUnitLast1 = kSimpleFsFirstUnitOffset + kSimpleFsUnitSectors - 1;
constexpr uint64_t kUnitFirst6 = kSimpleFsFirstUnitOffset + 5ull * kSimpleFsUnitSectors;
constexpr uint64_t kUnitLast6 = kUnitFirst6 + kSimpleFsUnitSectors - 1;
// Where slot 1 of the LSI partition in unit 6 keeps its file: behind the table area.
constexpr uint64_t kSlot1Lba = kUnitFirst6 + 2048;

class DiskAuditTest : public testing::Test {
 protected:
  Disk build(const CopierDiskDescription& d) {
    // The counter gives each build its own file, so disks built in one loop never share an image.
    Disk disk{dir_.file("disk" + std::to_string(++disks_) + ".img"), {}};
    std::string error;
    EXPECT_TRUE(builder::buildCopierDisk(d, disk.path, disk.built, error)) << error;
    return disk;
  }

  // Audits the disk; the audit must write nothing.
  DiskAudit audit(const std::string& path) {
    // The audit reaches the file only as target 0 of a simulated device stack, so every write it
    // issues is recorded there.
    test::DiskStack stack({path});
    EXPECT_TRUE(stack.ok()) << stack.error();
    app::TextTable texts(stack.messages(), app::kEnglish);
    scsi::DeviceSelection device;
    device.address = stack.address(0);
    LayoutContext ctx{stack.commands(), device, texts, stack.messages()};
    // A fresh LayoutState for each audit, so nothing learned from one disk carries over to the
    // next.
    auto state = std::make_unique<LayoutState>();
    DiskAudit result = auditDisk(ctx, *state);
    EXPECT_THAT(stack.target(0).writes(), IsEmpty()) << path;
    return result;
  }

  // Findings become lines in the order the audit reports them; the damage test compares that order
  // exactly.
  static std::vector<std::string> lines(const DiskAudit& audit) {
    std::vector<std::string> out;
    for (const AuditFinding& f : audit.findings) out.push_back(findingLine(f));
    return out;
  }

  test::TempDir dir_;
  int disks_ = 0;
};

TEST_F(DiskAuditTest, EverySampleDiskIsSound) {
  for (const builder::SampleDisk& sample : builder::sampleDisks()) {
    const Disk disk = build(sample.describe());
    const DiskAudit result = audit(disk.path);
    EXPECT_TRUE(result.copierDisk) << sample.name;
    EXPECT_THAT(lines(result), IsEmpty()) << sample.name;
    EXPECT_TRUE(result.sound()) << sample.name;
    // Each sample is deleted once audited, so the files do not pile up in the temporary directory.
    std::remove(disk.path.c_str());
  }
}

TEST_F(DiskAuditTest, SmallDisksOfEveryTableKindAreSound) {
  for (const CopierDiskDescription& d :
       {cdDisk(), dvdDisk(), autoPartDisk(), simpleFsDisk(), relocatedDisk()}) {
    const Disk disk = build(d);
    EXPECT_THAT(lines(audit(disk.path)), IsEmpty()) << disk.path;
  }
}

TEST_F(DiskAuditTest, ADiskWithoutACopierLayoutIsNoCopierDisk) {
  const std::string blank = dir_.file("blank.img");
  ASSERT_TRUE(test::makeSparseFile(blank, 65536 * kSectorBytes));
  // A sparse all-zero disk has no copier signature.
  const DiskAudit result = audit(blank);
  EXPECT_FALSE(result.copierDisk);
  // sound() needs a copier disk, so it is false here even though there are no findings.
  EXPECT_FALSE(result.sound());
  EXPECT_THAT(result.findings, IsEmpty());
}

// describe builds a fresh description, damage changes the built disk, and findings lists the exact
// lines in order, where an empty list means the disk must still be sound.
struct Damage {
  const char* what;
  CopierDiskDescription (*describe)();
  std::function<void(Disk&)> damage;
  std::vector<std::string> findings;
};

TEST_F(DiskAuditTest, EachDamageGivesItsFindings) {
  // Each expected range follows from its description: in cdDisk, entry 3 at 12416 with 8192
  // sectors ends at 12416 + 8192 − 1 = 20607, past 16512.
  const Damage damages[] = {
      // ---- Fixed tables ----
      {"second copy of an entry differs",
       cdDisk,
       [](Disk& d) {
         // Only the second copy changes, so entry 2 starts at 8320 in one copy and at 9000 in the
         // other.
         d.patchEntry(
             2, [](PartitionEntry& e) { e.startLba = 9000; }, false, true);
       },
       {"entry 2: the two copies of the table disagree (start 8320 against 9000)"}},
      {"entry past the end of the disk",
       cdDisk,
       [](Disk& d) { d.patchEntry(3, [](PartitionEntry& e) { e.sizeSectors = 8192; }); },
       {"entry 3: reaches past the end of the disk (sectors 12416 to 20607; the disk has 16512 "
        "sectors)"}},
      {"entries overlapping",
       cdDisk,
       [](Disk& d) { d.patchEntry(2, [](PartitionEntry& e) { e.startLba = 4324; }); },
       {"entry 1: overlaps entry 2 (sectors 4224 to 8319 against 4324 to 8419)"}},
      {"entry over the table",
       cdDisk,
       [](Disk& d) { d.patchEntry(0, [](PartitionEntry& e) { e.startLba = 0; }); },
       {"entry 0: overlaps the disk header and partition table (sectors 0 to 15)"}},
      {"title block inside the next image",
       cdDisk,
       [](Disk& d) { d.patchEntry(1, [](PartitionEntry& e) { e.sizeSectors = 4098; }); },
       {"entry 1: overlaps entry 2 (sectors 4224 to 8321 against 8320 to 12415)",
        "entry 1: its title block (sector 8321) lies inside the image of entry 2"}},
      {"double-layer image spilling onto the next image",
       dvdDisk,
       [](Disk& d) { d.patchDvdHeader(1, [](DvdImageHeader& h) { h.sectorCount = 4000000; }); },
       {"entry 1: its image's extent (sectors 9437312 to 28311679) reaches into the image of "
        "entry 2"}},
      {"image data past its extent",
       cdDisk,
       [](Disk& d) { d.patchCdHeader(1, [](CdImageHeader& h) { h.trackEnd[0] = 1999; }); },
       {"entry 1: its image header describes 8000 sectors of data, which run past its extent "
        "(sectors 4224 to 8319, the title block at sector 8319)"}},
      // Entry 2 holds 4 header sectors, at most 4091 of data and the title block at 12415.
      {"image data up to its title block",
       cdDisk,
       [](Disk& d) {
         // The expected lines count four sectors for each track sector: 1022 × 4 = 4088 fits in
         // the 4091 data sectors from 8324 to 12414.
         d.patchCdHeader(2, [](CdImageHeader& h) { h.trackEnd[0] = 1021; });  // 4088 sectors
       },
       {}},
      {"image data onto its own title block",
       cdDisk,
       [](Disk& d) {
         // 1023 × 4 = 4092 is one sector more than the room, so the data reaches the title block
         // at 12415.
         d.patchCdHeader(2, [](CdImageHeader& h) { h.trackEnd[0] = 1022; });  // 4092 sectors
       },
       {"entry 2: its image header describes 4092 sectors of data, which run past its extent "
        "(sectors 8320 to 12415, the title block at sector 12415)"}},
      {"track ending before it starts",
       cdDisk,
       [](Disk& d) { d.patchCdHeader(1, [](CdImageHeader& h) { h.trackStart[0] = 600; }); },
       {"entry 1: track 1 of its image ends (499) before it starts (600)"}},
      {"relocated table without its signature",
       relocatedDisk,
       [](Disk& d) {
         // Partition 0 is 2048 sectors from 128: the table is kept 152 before its end.
         writeAt(d.path, 128 + 2048 - 152, Bytes(kSectorBytes, 0));
       },
       {"sector 2024: the partition table kept here carries no copier signature"}},
      {"header counting more entries than the table holds",
       relocatedDisk,
       [](Disk& d) {
         // Both the header at sector 0 and the relocated one at 2024 are patched, yet only the
         // relocated header is reported.
         for (uint64_t lba : {uint64_t{0}, uint64_t{2024}}) {
           d.patchHeader(lba, [](DiskHeader& h) { h.partitionCount = 500; });
         }
       },
       {"sector 2024: the disk header counts 500 entries, the table has room for 480"}},
      // ---- Auto-partition runs ----
      {"run mark contradicting its run",
       autoPartDisk,
       [](Disk& d) { d.patchEntry(1, [](PartitionEntry& e) { e.runLength = 2; }); },
       {"entry 1: its run mark is 2, the run from entry 0 gives it 1"}},
      {"negative run mark",
       autoPartDisk,
       [](Disk& d) { d.patchEntry(6, [](PartitionEntry& e) { e.runLength = -3; }); },
       {"entry 6: its run mark -3 is negative"}},
      {"image in a free unit",
       autoPartDisk,
       [](Disk& d) { d.patchEntry(3, [](PartitionEntry& e) { e.runLength = 0; }); },
       {"entry 3: holds an image, but its run mark says the unit is free"}},
      {"run past the table",
       autoPartDisk,
       [](Disk& d) { d.patchEntry(7, [](PartitionEntry& e) { e.runLength = 3; }); },
       {"entry 7: its run of 3 units reaches past the table's 8 entries"}},
      {"run over units that do not follow",
       autoPartDisk,
       [](Disk& d) { d.patchEntry(1, [](PartitionEntry& e) { e.startLba = 14464; }); },
       {"entry 1: overlaps entry 7 (sectors 14464 to 16511 against 14464 to 16511)",
        "entry 1: does not follow entry 0 directly, but the run from entry 0 takes both"}},
      // ---- Simple FS runs ----
      {"link leaving the table",
       simpleFsDisk,
       [](Disk& d) { d.patchUnit(3, [](SimpleFsEntry& e) { e.nextIndex = 200; }); },
       {"entry 3: its link to the next unit of its run (200) leaves the table"}},
      {"links that loop",
       simpleFsDisk,
       [](Disk& d) { d.patchUnit(3, [](SimpleFsEntry& e) { e.nextIndex = 2; }); },
       {"entry 3: its link to the next unit of its run loops back to entry 2"}},
      {"unit lengths contradicting",
       simpleFsDisk,
       [](Disk& d) { d.patchUnit(5, [](SimpleFsEntry& e) { e.runUnits = 2; }); },
       {"entry 5: stands at place 3 of a run of 2 units",
        "entry 5: counts 2 units in its run, entry 2 counts 3"}},
      {"unit owned from outside the table",
       simpleFsDisk,
       [](Disk& d) { d.patchUnit(5, [](SimpleFsEntry& e) { e.ownerIndex = 300; }); },
       {"entry 2: its run counts 3 units, but 2 entries belong to it",
        "entry 3: its link to the next unit of its run leads to entry 5, which belongs to the "
        "run of entry 300",
        "entry 5: belongs to the run of entry 300, which lies outside the table"}},
      {"unit placed out of order",
       simpleFsDisk,
       [](Disk& d) { d.patchUnit(3, [](SimpleFsEntry& e) { e.unitPosition = 3; }); },
       {"entry 3: stands at place 3 of its run, its links put it at place 2"}},
      {"image in a free unit",
       simpleFsDisk,
       [](Disk& d) { d.patchUnit(1, [](SimpleFsEntry& e) { e.runUnits = 0; }); },
       {"entry 1: holds an image, but its unit is marked free"}},
      {"image larger than its run",
       simpleFsDisk,
       [](Disk& d) { d.patchCdHeader(1, [](CdImageHeader& h) { h.trackEnd[0] = 599999; }); },
       {"entry 1: its image header describes 2400000 sectors of data, more than its run of 1 "
        "unit holds before the title block at sector " +
        std::to_string(kUnitLast1)}},
      // ---- LSI tables and the chain ----
      {"LSI slot past its partition",
       simpleFsDisk,
       [](Disk& d) {
         // The file now starts 10 sectors before unit 6 ends and runs 2038 sectors past it.
         d.patchLsiSlot(6, 1, [](lsi::LsiEntry& e, uint64_t) { e.fileLba = kUnitLast6 - 10; });
       },
       {"entry 6: LSI slot 1 (boot.lsi) (sectors " + std::to_string(kUnitLast6 - 10) + " to " +
        std::to_string(kUnitLast6 + 2038) + ") reaches past its partition, which ends at sector " +
        std::to_string(kUnitLast6)}},
      {"LSI slot inside the file table",
       simpleFsDisk,
       [](Disk& d) {
         // first + 2 lies inside the table area, ahead of the file area that starts 2048 sectors
         // in.
         d.patchLsiSlot(6, 1, [](lsi::LsiEntry& e, uint64_t first) { e.fileLba = first + 2; });
       },
       {"entry 6: LSI slot 1 (boot.lsi) starts at sector " + std::to_string(kUnitFirst6 + 2) +
        ", in front of the partition's file area at sector " + std::to_string(kSlot1Lba)}},
      {"LSI slots overlapping",
       simpleFsDisk,
       [](Disk& d) {
         // Slot 2 now starts 10 sectors into slot 1's file.
         d.patchLsiSlot(6, 2, [](lsi::LsiEntry& e, uint64_t) { e.fileLba = kSlot1Lba + 10; });
       },
       {"entry 6: LSI slots 1 and 2 overlap (sectors " + std::to_string(kSlot1Lba) + " to " +
        std::to_string(kSlot1Lba + 2048) + " against " + std::to_string(kSlot1Lba + 10) + " to " +
        std::to_string(kSlot1Lba + 21) + ")"}},
      {"LSI slot numbered wrongly",
       simpleFsDisk,
       [](Disk& d) { d.patchLsiSlot(7, 3, [](lsi::LsiEntry& e, uint64_t) { e.entryNumber = 4; }); },
       {"entry 7: LSI slot 3 (patch.lsi) calls itself slot 4"}},
      {"LSI file count wrong",
       simpleFsDisk,
       [](Disk& d) { d.patchLsiHeader(6, [](lsi::LsiHeader& h) { h.activeFileCount = 9; }); },
       {"entry 6: its LSI header counts 9 present files, its slots hold 2"}},
      {"LSI partition number wrong",
       simpleFsDisk,
       [](Disk& d) { d.patchLsiHeader(7, [](lsi::LsiHeader& h) { h.partitionNumber = 9; }); },
       {"entry 7: its LSI header gives the partition number 9 and 7"}},
      {"LSI chain length wrong",
       simpleFsDisk,
       [](Disk& d) { d.patchLsiHeader(7, [](lsi::LsiHeader& h) { h.chainLength = 3; }); },
       {"entry 7: its LSI chain length is 3, but its chain holds 2 partitions"}},
      {"LSI link not mutual",
       simpleFsDisk,
       [](Disk& d) { d.patchLsiHeader(7, [](lsi::LsiHeader& h) { h.previousPartition = 5; }); },
       {"entry 6: its next LSI partition 7 does not point back to it (its previous is 5)",
        "entry 7: its previous LSI partition 5 holds no LSI table"}},
      {"LSI chain looping",
       simpleFsDisk,
       [](Disk& d) { d.patchLsiHeader(7, [](lsi::LsiHeader& h) { h.nextPartition = 6; }); },
       {"entry 7: its next LSI partition 6 does not point back to it (its previous is 0)",
        "entry 7: the LSI chain loops: its next LSI partition 6 came before it"}},
      {"second LSI chain",
       simpleFsDisk,
       [](Disk& d) {
         // Both links are cut, so the chain splits in two while each header still records a chain
         // length of 2.
         d.patchLsiHeader(6, [](lsi::LsiHeader& h) { h.nextPartition = 0; });
         d.patchLsiHeader(7, [](lsi::LsiHeader& h) { h.previousPartition = 0; });
       },
       {"entry 6: its LSI chain length is 2, but its chain holds 1 partition",
        "entry 7: starts a second LSI chain (the first starts at entry 6)",
        "entry 7: its LSI chain length is 2, but its chain holds 1 partition"}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // Each damage gets a newly built disk, so no damage sees another's changes.
    Disk disk = build(damage.describe());
    damage.damage(disk);
    const DiskAudit result = audit(disk.path);
    EXPECT_TRUE(result.copierDisk);
    EXPECT_THAT(lines(result), ElementsAreArray(damage.findings));
    // A disk counts as sound exactly when its expected list of findings is empty.
    EXPECT_EQ(result.sound(), damage.findings.empty());
    // Each damaged disk is deleted once it has been audited.
    std::remove(disk.path.c_str());
  }
}

}  // namespace
}  // namespace dv::catalogue
