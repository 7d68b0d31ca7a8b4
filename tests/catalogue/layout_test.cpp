// The layout operations through the whole device stack: small copier disks are built with
// the record encoders into sparse image files and read back through the disk commands.
#include "catalogue/layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "support/copier_tables.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using Bytes = std::vector<uint8_t>;
// Shorthand for the Simple FS unit size in sectors; the run tests add multiples of it to find
// where a unit starts or ends.
constexpr uint64_t kUnit = kSimpleFsUnitSectors;
using test::diskHeader;
using test::partitionEntry;
using test::tableAreaBytes;

// Builds one Simple FS entry of exactly one unit's sectors. In the run tests, ownerIndex names the
// first unit of the run, unitPosition counts 1, 2, 3 along it, and nextIndex links to the
// following unit. The last unit of a run is left with next 0.
SimpleFsEntry unit(uint16_t owner, uint8_t units, uint8_t position, uint16_t next = 0) {
  SimpleFsEntry e;
  e.sizeSectors = kSimpleFsUnitSectors;
  e.ownerIndex = owner;
  e.runUnits = units;
  e.unitPosition = position;
  e.nextIndex = next;
  return e;
}

// A Simple FS table area: DVD copier header, the marker at the start of sector 1 (which is
// where entry 0 lies), and the given units.
Bytes simpleFsArea(uint16_t count, const std::vector<std::pair<uint32_t, SimpleFsEntry>>& units) {
  Bytes area(kSimpleFsAreaBytes, 0);
  // A DVD copier signature with partition size 2097152 is what ReadLayoutDecidesTheDiskKind
  // expects readLayout to report as SimpleFs once the marker is present. A CD copier signature
  // with the marker does not get that result.
  encodeDiskHeader(diskHeader("KORVAVIZADOZOD", count, 2097152), area.data());
  std::memcpy(area.data() + 512, "KORVA SimpleFS", 14);
  // Entry i begins at byte 512 + 16 * i, so an entry placed at index 0 would overwrite the
  // marker's 14 bytes. The tests only place entries at index 1 or higher.
  for (const auto& [index, e] : units) encodeSimpleFsEntry(e, area.data() + 512 + 16 * index);
  return area;
}

// Builds an image header with the copier signature at byte 0, tag12 copied to byte 12 and tag16 to
// byte 16. All other bytes stay zero. tag16 is copied last, so it wins wherever a long tag12
// reaches byte 16.
Bytes imageHeader(const char* tag12, const char* tag16) {
  Bytes h(kImageHeaderBytes, 0);
  std::memcpy(h.data(), "KORVACOPIER", 11);
  std::memcpy(h.data() + 12, tag12, std::strlen(tag12));
  std::memcpy(h.data() + 16, tag16, std::strlen(tag16));
  return h;
}

// The order of use is makeDisk, then raw writes into the file, then openStack. After that come the
// layout calls through ctx_. Loops call makeDisk and openStack again, which replaces the stack,
// the context and the device address.
class LayoutStackTest : public testing::Test {
 protected:
  // The sector size is remembered here so that openStack can present the image with it. The file
  // is sparse, so even the 3 TiB disk in CapacityDecidesTheLargeDiskFlag costs no space.
  void makeDisk(uint64_t sectors, uint32_t bytesPerSector = 512) {
    path_ = dir_.file("disk.img");
    sectorSize_ = bytesPerSector;
    ASSERT_TRUE(test::makeSparseFile(path_, sectors * bytesPerSector));
  }

  // Writes straight into the image file at lba * 512, whatever sector size makeDisk chose. The
  // write bypasses the stack, so target().writes() never lists it. An ASSERT here only returns
  // from this helper, so the calling test continues.
  void writeAt(uint64_t lba, const Bytes& bytes) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(lba * 512));
    ::close(fd);
    ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void. On a failed read the zero-filled buffer is still returned.
  Bytes readAt(uint64_t lba, size_t count) {
    Bytes bytes(count, 0);
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ssize_t n = ::pread(fd, bytes.data(), count, static_cast<off_t>(lba * 512));
    ::close(fd);
    EXPECT_EQ(n, static_cast<ssize_t>(count));
    return bytes;
  }

  // The stack is opened over the single image with the remembered sector size. The device is the
  // stack's first address, and messages go through an English text table. Data written by writeAt
  // after this call is still seen by later reads, since both go to the same file.
  void openStack() {
    stack_ = std::make_unique<test::DiskStack>(std::vector<std::string>{path_}, sectorSize_);
    ASSERT_TRUE(stack_->ok()) << stack_->error();
    device_.address = stack_->address(0);
    texts_ = std::make_unique<app::TextTable>(stack_->messages(), app::kEnglish);
    ctx_ = std::make_unique<LayoutContext>(
        LayoutContext{stack_->commands(), device_, *texts_, stack_->messages()});
  }

  // A disk with a master boot record whose first partition has `mbrSectors` sectors and
  // the copier's table area behind it.
  void writeMbr(uint32_t mbrSectors) {
    Bytes mbr(512, 0);
    // Bytes 458..461 are the sector count of the first entry in the standard partition table at
    // byte 446, stored little-endian. The tests expect the layout at that count plus 63: 2048
    // gives 2111, 1000 gives 1063 and 0 gives 63.
    putLe32(mbr.data() + 458, mbrSectors);
    // Bytes 510 and 511 carry the standard 0x55 0xAA boot signature; without it the sector would
    // not read as a boot record.
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    writeAt(0, mbr);
  }

  // The first disk of the stack: faults() arms read and capacity failures, and writes() lists only
  // the writes that went through the stack.
  test::FaultyDisk& target() { return stack_->target(0); }
  // Every message box the code under test showed, in order, with its text, caption and kind.
  std::vector<test::ShownMessage>& shown() { return stack_->messages().shown; }

  test::TempDir dir_;
  std::string path_;
  uint32_t sectorSize_ = 512;
  std::unique_ptr<test::DiskStack> stack_;
  std::unique_ptr<app::TextTable> texts_;
  scsi::DeviceSelection device_;
  std::unique_ptr<LayoutContext> ctx_;
  // A fresh state per test for the tests that call readLayout and then act on its result.
  // Table-driven loops use a local LayoutState so that no case inherits the previous one's fields.
  std::unique_ptr<LayoutState> state_ = std::make_unique<LayoutState>();
};

// ---- locateLayout ------------------------------------------------------------------------

TEST_F(LayoutStackTest, LocatesEachSignatureAtSectorZero) {
  struct Case {
    const char* signature;
    uint16_t count;
    bool found;
    DiskKind kind;
  };
  // Lower-case "korvacopier" is accepted, so the match ignores case. A zero count refuses the
  // layout whatever the signature, and for the auto-partition signature the kind then falls back
  // to VeRevuve.
  const Case cases[] = {
      {"KORVACOPIER", 10, true, DiskKind::VeRevuve},
      {"korvacopier", 10, true, DiskKind::VeRevuve},
      {"KORVAVIZADOZOD", 10, true, DiskKind::VeRevuve},
      {"AUTOPARTKORVACOPIER", 10, true, DiskKind::AutoPartition},
      {"KORVACOPIER", 0, false, DiskKind::VeRevuve},          // no entries in use: no layout
      {"AUTOPARTKORVACOPIER", 0, false, DiskKind::VeRevuve},  // the second pass's verdict
      {"KORVADISK", 10, false, DiskKind::VeRevuve},
  };
  makeDisk(8192);
  openStack();
  for (const Case& c : cases) {
    // Each case overwrites sector 0 with a whole table area. There is no boot record, so the base
    // must stay 0 and layoutBaseInUse false.
    writeAt(0, tableAreaBytes(diskHeader(c.signature, c.count, 4096), {partitionEntry(16, 4096)}));
    LayoutState state;
    EXPECT_EQ(locateLayout(*ctx_, state), c.found) << c.signature << " " << c.count;
    EXPECT_EQ(state.diskKind, c.kind) << c.signature;
    EXPECT_FALSE(state.layoutBaseInUse);
    EXPECT_EQ(state.base(), 0u);
  }
  EXPECT_TRUE(shown().empty());  // the search itself never shows a box
  EXPECT_TRUE(target().writes().empty());
}

TEST_F(LayoutStackTest, FindsTheLayoutBehindTheFirstPcPartition) {
  struct Case {
    uint32_t mbrSectors;
    uint64_t base;
  };
  // Case{2048, 2111}: a 2048-sector PC partition puts the table at 2048 + 63 = 2111. An empty
  // partition entry still leaves it at 63.
  for (const Case c : {Case{2048, 2111}, Case{0, 63}}) {
    // Each iteration rebuilds the disk, writes the boot record and table, and only then opens the
    // stack over the new file.
    makeDisk(8192);
    writeMbr(c.mbrSectors);
    writeAt(c.base,
            tableAreaBytes(diskHeader("KORVAVIZADOZOD", 5, 4194304), {partitionEntry(200, 1000)}));
    openStack();
    LayoutState state;
    ASSERT_TRUE(locateLayout(*ctx_, state)) << c.mbrSectors;
    EXPECT_TRUE(state.layoutBaseInUse);
    EXPECT_EQ(state.layoutBase, c.base);
    EXPECT_EQ(state.header.partitionCount, 5);
    // Partition starts are relative to the table: 2111 + 200 = 2311 in the first case.
    EXPECT_EQ(partitionStart(state, 0), c.base + 200);
  }
}

TEST_F(LayoutStackTest, BootRecordPointingBeyondTenByteReachIsNoLayout) {
  makeDisk(8192);
  // 0xFFFFFFF0 + 63 is 0x10000002F, more than a 32-bit LBA can address.
  writeMbr(0xFFFFFFF0u);  // base would not fit the 10-byte commands used for the table
  openStack();
  LayoutState state;
  EXPECT_FALSE(locateLayout(*ctx_, state));
  EXPECT_FALSE(state.layoutBaseInUse);
  EXPECT_EQ(state.base(), 0u);
}

TEST_F(LayoutStackTest, DiskWithOtherSectorSizeHasNoLayout) {
  // The bytes of a valid layout, but on a disk of 4096-byte sectors.
  makeDisk(1024, 4096);
  writeAt(0, tableAreaBytes(diskHeader("KORVACOPIER", 10, 4096), {partitionEntry(16, 4096)}));
  openStack();
  LayoutState state;
  // Fills the table area with 0xEE as a sentinel, so that any read into it would show up as
  // changed bytes.
  state.tableArea.fill(0xEE);
  EXPECT_FALSE(locateLayout(*ctx_, state));
  // Nothing was read: the table area in memory is as it was.
  EXPECT_TRUE(std::all_of(state.tableArea.begin(), state.tableArea.end(),
                          [](uint8_t v) { return v == 0xEE; }));
  EXPECT_TRUE(target().writes().empty());
}

TEST_F(LayoutStackTest, CapacityDecidesTheLargeDiskFlag) {
  // A 3 TiB disk answers READ CAPACITY(10) with all ones: large, layout found.
  makeDisk(uint64_t{3} << 31);
  writeAt(0, tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", 3, 2097152),
                            {partitionEntry(16, 2097152)}));
  openStack();
  LayoutState state;
  EXPECT_TRUE(locateLayout(*ctx_, state));
  EXPECT_TRUE(device_.largeDisk);

  // The same device answering no capacity at all: no layout.
  target().faults().failCapacity = true;
  EXPECT_FALSE(locateLayout(*ctx_, state));
  EXPECT_FALSE(device_.largeDisk);
}

TEST_F(LayoutStackTest, SmallDiskClearsALargeDiskFlagLeftFromBefore) {
  makeDisk(8192);
  writeAt(0, tableAreaBytes(diskHeader("KORVACOPIER", 1, 4096), {partitionEntry(16, 4096)}));
  openStack();
  // The flag is set as if left over from another disk; locateLayout has to clear it, not only set
  // it.
  device_.largeDisk = true;
  LayoutState state;
  EXPECT_TRUE(locateLayout(*ctx_, state));
  EXPECT_FALSE(device_.largeDisk);
}

// ---- readLayout --------------------------------------------------------------------------

TEST_F(LayoutStackTest, ReadLayoutDecidesTheDiskKind) {
  struct Case {
    const char* name;
    const char* signature;
    uint32_t partitionSize;
    bool marker;
    DiskKind kind;
    DiskSignature seen;
  };
  // The two DVD copier cases differ only in partition size: 2097152 gives VizAdozodCdPartitions
  // and 2097153 gives VeRevuve. The signature seen is returned separately from the kind, so a
  // blank disk reads as Unknown yet still has kind VeRevuve.
  const Case cases[] = {
      {"cd copier", "KORVACOPIER", 1000, false, DiskKind::VeRevuve, DiskSignature::CdCopier},
      {"dvd partitions", "KORVAVIZADOZOD", 2097153, false, DiskKind::VeRevuve,
       DiskSignature::DvdCopier},
      {"cd partitions on a dvd copier", "KORVAVIZADOZOD", 2097152, false,
       DiskKind::VizAdozodCdPartitions, DiskSignature::DvdCopier},
      {"simple fs", "KORVAVIZADOZOD", 2097152, true, DiskKind::SimpleFs, DiskSignature::DvdCopier},
      {"marker on a cd copier means nothing", "KORVACOPIER", 1000, true, DiskKind::VeRevuve,
       DiskSignature::CdCopier},
      {"auto partition", "AUTOPARTKORVACOPIER", 9017754, false, DiskKind::AutoPartition,
       DiskSignature::AutoPartition},
      {"not initialised", "BLANK", 1000, false, DiskKind::VeRevuve, DiskSignature::Unknown},
  };
  makeDisk(8192);
  openStack();
  for (const Case& c : cases) {
    // No entries are given, only a count of 4, which readLayout must return unchanged in every
    // case.
    Bytes area = tableAreaBytes(diskHeader(c.signature, 4, c.partitionSize), {});
    // The marker goes to the start of sector 1, the same place simpleFsArea puts it.
    if (c.marker) std::memcpy(area.data() + 512, "KORVA SimpleFS", 14);
    writeAt(0, area);
    LayoutState state;
    const DiskHeader h = readLayout(*ctx_, state);
    EXPECT_EQ(state.diskKind, c.kind) << c.name;
    EXPECT_EQ(diskSignatureOf(h), c.seen) << c.name;
    EXPECT_EQ(h.partitionCount, 4) << c.name;
  }
}

TEST_F(LayoutStackTest, ReadLayoutAcceptsAZeroCountThatLocateRefuses) {
  makeDisk(8192);
  writeAt(0, tableAreaBytes(diskHeader("KORVACOPIER", 0, 4096), {partitionEntry(16, 4096)}));
  openStack();
  // locateLayout refuses a zero count, but readLayout still reads and decodes the same table.
  EXPECT_FALSE(locateLayout(*ctx_, *state_));
  const DiskHeader h = readLayout(*ctx_, *state_);
  EXPECT_EQ(diskSignatureOf(h), DiskSignature::CdCopier);
  EXPECT_EQ(state_->entriesInUse(), 0u);
  // Asking for entry 0 of an empty list yields a zeroed entry rather than the bytes of the
  // partitionEntry(16, 4096) stored there.
  EXPECT_EQ(readPartitionEntry(*state_, 0).sizeSectors, 0u);  // the list stays empty
}

TEST_F(LayoutStackTest, SimpleFsMarkerIsReadBehindTheBootRecord) {
  makeDisk(8192);
  // Puts the layout at 1000 + 63 = 1063.
  writeMbr(1000);
  writeAt(1063, simpleFsArea(20, {}));
  openStack();
  ASSERT_TRUE(locateLayout(*ctx_, *state_));
  readLayout(*ctx_, *state_);
  EXPECT_EQ(state_->diskKind, DiskKind::SimpleFs);
  EXPECT_EQ(state_->base(), 1063u);
  // Simple FS unit i starts at base + 2097280 + (i - 1) * kUnit. Unit 1 is at 1063 + 2097280, and
  // unit 4 is three units further on.
  EXPECT_EQ(partitionStart(*state_, 1), 1063u + 2097280u);
  EXPECT_EQ(partitionStart(*state_, 4), 1063u + 2097280u + 3 * kUnit);
}

TEST_F(LayoutStackTest, LargeTableIsReadFromItsRelocatedPlace) {
  // More than 224 entries: the table lives 152 sectors before the end of entry 0.
  makeDisk(16384);
  writeAt(0, tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", 300, 4096),
                            {partitionEntry(1000, 5000)}));
  // 1000 + 5000 - 152 = 5848, which is where the second table area is placed.
  const uint64_t relocated = 1000 + 5000 - 152;
  // This copy's header differs from sector 0 (partition size 2000 against 4096), so the checks
  // below show which header readLayout returned.
  writeAt(relocated,
          tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", 300, 2000),
                         {partitionEntry(7000, 2000, 2), partitionEntry(9000, 2000, 1)}));
  openStack();
  const DiskHeader h = readLayout(*ctx_, *state_);
  EXPECT_EQ(h.partitionSize, 2000u);
  EXPECT_EQ(state_->tableAreaLba, relocated);
  EXPECT_EQ(readPartitionEntry(*state_, 0).startLba, 7000u);

  // Runs are written back where the table came from, never over the header at sector 0.
  const Bytes sectorZero = readAt(0, kTableAreaBytes);
  // Entry 0 of the relocated copy carries a run of 2, so freeing it has something to write. The
  // single write record must start at the relocated LBA.
  ASSERT_TRUE(freeRun(*ctx_, *state_, 0));
  EXPECT_THAT(target().writes(), testing::ElementsAre(test::WriteRecord{relocated, 16}));
  EXPECT_EQ(readAt(0, kTableAreaBytes), sectorZero);
  // Byte 15 of sector relocated + 1 is byte 512 + 15 of the area, the run mark of entry 0.
  EXPECT_EQ(readAt(relocated + 1, 512)[15], 0);
}

TEST_F(LayoutStackTest, LongTableKeepsTheRunMarksWhereItsSecondCopyWouldLie) {
  // With 300 entries the second copy of entries 0 and 1 would fall on entries 256 and 257.
  makeDisk(16384);
  writeAt(0, tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", 300, 4096),
                            {partitionEntry(1000, 5000)}));
  const uint64_t relocated = 1000 + 5000 - 152;
  // Only 258 entries are encoded, enough to reach the bytes that a second copy of entries 0 and 1
  // would occupy.
  std::vector<PartitionEntry> entries(258, partitionEntry(7000, 2000));
  entries[0].runLength = 2;
  entries[1].runLength = 1;
  entries[256].runLength = 2;
  entries[257].runLength = 1;
  writeAt(relocated, tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", 300, 2000), entries));
  openStack();
  readLayout(*ctx_, *state_);
  ASSERT_TRUE(freeRun(*ctx_, *state_, 0));
  const Bytes after = readAt(relocated, kTableAreaBytes);
  // after[512 + 15] and after[512 + 16 + 15] are the run marks of entries 0 and 1, cleared by
  // freeRun.
  EXPECT_EQ(after[512 + 15], 0);
  EXPECT_EQ(after[512 + 16 + 15], 0);
  // 512 + 16 * 256 + 15 equals 4096 + 512 + 15, the byte where the second copy of entry 0 would
  // lie in a short table. It keeps its 2 because a 300-entry table has no second copy.
  EXPECT_EQ(after[512 + 16 * 256 + 15], 2);
  EXPECT_EQ(after[512 + 16 * 257 + 15], 1);
}

TEST_F(LayoutStackTest, CountBeyondTheAreaEndsAtItsLastHeldEntry) {
  makeDisk(8192);
  // A CD copier whose relocated table claims 1000 entries; the area holds 480.
  writeAt(0, tableAreaBytes(diskHeader("KORVACOPIER", 1000, 4096), {partitionEntry(4000, 200)}));
  Bytes area(kTableAreaBytes, 0);
  encodeDiskHeader(diskHeader("KORVACOPIER", 1000, 4096), area.data());
  // 512 + 16 * 480 = 8192, so index 479 is the last entry the area can hold.
  encodePartitionEntry(partitionEntry(123, 456),
                       area.data() + 512 + 16 * 479);  // the last 16 bytes
  // 4000 + 200 - 152 = 4048, the end of entry 0 less 152 sectors, where the relocated table is
  // read from.
  writeAt(4000 + 200 - 152, area);
  openStack();
  readLayout(*ctx_, *state_);
  // A claimed count of 1000 is capped at the 480 entries the area holds.
  EXPECT_EQ(state_->entriesInUse(), 480u);
  EXPECT_EQ(readPartitionEntry(*state_, 479).startLba, 123u);
  EXPECT_EQ(readPartitionEntry(*state_, 480).sizeSectors, 0u);
  // Indexes past the cap, up to the largest uint16_t, return zeroed entries instead of reading
  // outside the area.
  EXPECT_EQ(readPartitionEntry(*state_, 65535).sizeSectors, 0u);
}

TEST_F(LayoutStackTest, SimpleFsCountBeyondTheAreaEndsAtItsLastHeldEntry) {
  makeDisk(8192);
  // Entry 4063 is the last 16 bytes of the Simple FS area when entries start at byte 512. A count
  // of 5000 therefore caps at 4064 entries.
  Bytes area = simpleFsArea(5000, {{4063, unit(4063, 1, 1)}});
  writeAt(0, area);
  openStack();
  readLayout(*ctx_, *state_);
  ASSERT_EQ(state_->diskKind, DiskKind::SimpleFs);
  EXPECT_EQ(state_->entriesInUse(), 4064u);
  EXPECT_EQ(readSimpleFsEntry(*state_, 4063).ownerIndex, 4063);
  EXPECT_EQ(readSimpleFsEntry(*state_, 4064).sizeSectors, 0u);
}

TEST_F(LayoutStackTest, FailedReadsShowTheErrorBoxAndReadAsUninitialised) {
  makeDisk(8192);
  writeAt(0, tableAreaBytes(diskHeader("KORVACOPIER", 4, 4096), {}));
  openStack();
  // Fails the first read at LBA 0. The header then decodes from nothing usable, readLayout reports
  // Unknown and shows the command error box.
  target().faults().failReadFirst = 0;
  target().faults().failReadCount = 1;
  const DiskHeader h = readLayout(*ctx_, *state_);
  EXPECT_EQ(diskSignatureOf(h), DiskSignature::Unknown);
  EXPECT_FALSE(shown().empty());
}

// ---- Image header and title block --------------------------------------------------------

TEST_F(LayoutStackTest, ImageKindAndHeaderComeFromTheFirstFourSectors) {
  makeDisk(8192);
  Bytes dvd = imageHeader("", "DVD");
  // Setting byte 1138 to 0xD1 turns a header tagged as DVD into BluRay for readImageKind.
  dvd[1138] = 0xD1;
  writeAt(100, dvd);
  // An LSI tag at byte 16 is reported as Lsi even with "ISO" at byte 12.
  writeAt(200, imageHeader("ISO", "LSI"));
  openStack();
  EXPECT_EQ(readImageKind(*ctx_, *state_, 100), ImageKind::BluRay);
  EXPECT_EQ(readImageKind(*ctx_, *state_, 200), ImageKind::Lsi);
  // Sector 300 holds only zeros, so no signature is found and the kind is None without any box.
  EXPECT_EQ(readImageKind(*ctx_, *state_, 300), ImageKind::None);
  EXPECT_TRUE(shown().empty());

  // A failed read: no image, and the command error box.
  target().faults().failReadFirst = 100;
  target().faults().failReadCount = 1;
  EXPECT_EQ(readImageKind(*ctx_, *state_, 100), ImageKind::None);
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(LayoutStackTest, ReadImageHeaderFillsOnlyTheKindsBytes) {
  struct Case {
    ImageKind kind;
    uint64_t sector;
    bool ok;
    size_t filled;
  };
  makeDisk(8192);
  Bytes dvd = imageHeader("", "DVD");
  // Every byte from 19 on is 0x77, after the "DVD" tag at 16..18. Any zero in the result past the
  // tags must therefore come from zeroing, not from the disk.
  std::fill(dvd.begin() + 19, dvd.end(), 0x77);  // every byte past the tags is non-zero
  writeAt(100, dvd);
  openStack();
  // The kind passed in, not the tag on disk, sets the length: a DVD-tagged header read as Cd
  // copies 1535 bytes and still succeeds. The case at sector 300 has no signature and fails.
  const Case cases[] = {
      {ImageKind::Dvd, 100, true, 1139}, {ImageKind::Cd, 100, true, 1535},
      {ImageKind::Lsi, 100, true, 55},   {ImageKind::Dvd, 300, false, 1139},  // no signature
      {ImageKind::None, 100, false, 0},
  };
  for (const Case& c : cases) {
    Bytes dest(kImageHeaderBytes, 0xEE);
    EXPECT_EQ(readImageHeader(*ctx_, *state_, c.kind, c.sector, dest), c.ok)
        << static_cast<int>(c.kind);
    for (size_t i = 0; i < dest.size(); ++i) {
      // For bytes below the kind's length, a success copies the disk bytes and a failure writes
      // zeros. Bytes at or past the length keep the caller's 0xEE.
      const uint8_t want = i >= c.filled ? 0xEE : c.ok ? dvd[i] : 0;
      ASSERT_EQ(dest[i], want) << "kind " << static_cast<int>(c.kind) << " byte " << i;
    }
  }
}

TEST_F(LayoutStackTest, TitleBlockNeedsTheExactCaseSignature) {
  makeDisk(8192);
  TitleBlock block;
  std::memcpy(block.signature.data(), "KORVACOPIER", 11);
  setFieldText(block.title1.data(), block.title1.size(), "Movie");
  Bytes sector(512, 0);
  encodeTitleBlock(block, sector.data());
  writeAt(500, sector);
  // Rewrites only the signature in lower case. Unlike locateLayout's signature match, the title
  // block does not accept it.
  std::memcpy(sector.data(), "korvacopier", 11);
  writeAt(501, sector);
  openStack();

  std::array<uint8_t, kTitleBlockBytes> dest{};
  EXPECT_TRUE(readTitleBlock(*ctx_, *state_, 500, dest));
  // title1 is expected back as text from byte 12 with a width of 14.
  EXPECT_EQ(fieldText(dest.data() + 12, 14), "Movie");
  dest.fill(0xEE);
  EXPECT_FALSE(readTitleBlock(*ctx_, *state_, 501, dest));
  // A refused block zeroes the whole destination, including the bytes that were 0xEE.
  EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](uint8_t v) { return v == 0; }));
}

// ---- usedExtent --------------------------------------------------------------------------

struct ExtentCase {
  const char* name;
  DiskKind kind;
  uint64_t base;
  std::vector<PartitionEntry> entries;
  uint32_t index;
  ImageKind image;
  int32_t imageSize;
  // The expected last sector of the extent, absolute on the disk, so it includes the layout base.
  uint64_t last;
  // The number of table entries the extent covers.
  uint32_t spans;
  bool doubleLayer;
};

TEST_F(LayoutStackTest, UsedExtentRules) {
  const std::vector<PartitionEntry> autoSize = {
      partitionEntry(0, 20971520), partitionEntry(1000, 8000000), partitionEntry(9000000, 8000000),
      partitionEntry(17000000, 8000000)};
  const std::vector<PartitionEntry> dvdPartitions = {partitionEntry(1000, 9000000),
                                                     partitionEntry(9001000, 9000000)};
  // Worked cases: a run of 3 at entry 1 ends at 5000 + 3 * 1000 - 1 = 7999. A run of 5 in a
  // 3-entry table stops after 2 entries. DVD sizes of 2298496 fit one entry, while 2298497 spills
  // into the next and ends at 9001000 + 9000000 - 1 = 18000999. With autoSize, an image from entry
  // 1 of 5000000 needs 20000000 sectors, more than entries 1 and 2 hold, so it reaches entry 3's
  // end.
  const ExtentCase cases[] = {
      {"auto partition run of 3",
       DiskKind::AutoPartition,
       0,
       {partitionEntry(100, 1000, 0), partitionEntry(5000, 1000, 3), partitionEntry(6000, 1000, 2),
        partitionEntry(7000, 1000, 1)},
       1,
       ImageKind::Dvd,
       100,
       5000 + 3000 - 1,
       3,
       false},
      {"auto partition free unit",
       DiskKind::AutoPartition,
       0,
       {partitionEntry(100, 1000, 0)},
       0,
       ImageKind::None,
       0,
       1099,
       1,
       false},
      {"auto partition run longer than the table",
       DiskKind::AutoPartition,
       0,
       {partitionEntry(100, 1000, 0), partitionEntry(1100, 1000, 5), partitionEntry(2100, 1000, 4)},
       1,
       ImageKind::Cd,
       10,
       1100 + 2000 - 1,
       2,
       false},
      {"auto partition damaged negative run",
       DiskKind::AutoPartition,
       0,
       {partitionEntry(100, 1000, -3)},
       0,
       ImageKind::Cd,
       10,
       1099,
       1,
       false},
      {"cd image one entry", DiskKind::VeRevuve, 0, dvdPartitions, 0, ImageKind::Cd, 3000000,
       9000999, 1, false},
      {"lsi one entry", DiskKind::VeRevuve, 0, dvdPartitions, 0, ImageKind::Lsi, 3000000, 9000999,
       1, false},
      {"dvd single layer", DiskKind::VeRevuve, 0, dvdPartitions, 0, ImageKind::Dvd, 2298496,
       9000999, 1, false},
      {"dvd double layer spills", DiskKind::VeRevuve, 0, dvdPartitions, 0, ImageKind::Dvd, 2298497,
       18000999, 2, true},
      {"iso double layer spills", DiskKind::VizAdozodCdPartitions, 0, dvdPartitions, 0,
       ImageKind::Iso, 2298497, 18000999, 2, true},
      {"spill adds the layout base", DiskKind::VeRevuve, 63, dvdPartitions, 0, ImageKind::BluRay,
       2298497, 63 + 18000999, 2, true},
      {"no spill from the last entry", DiskKind::VeRevuve, 0, dvdPartitions, 1, ImageKind::Dvd,
       4000000, 18000999, 1, false},
      {"no spill from a DL-sized partition",
       DiskKind::VeRevuve,
       0,
       {partitionEntry(1000, 19713232), partitionEntry(19714232, 100)},
       0,
       ImageKind::Dvd,
       4000000,
       19714231,
       1,
       false},
      {"auto size spreads", DiskKind::VeRevuve, 0, autoSize, 1, ImageKind::Dvd, 5000000,
       25000000 - 1, 3, false},
      {"auto size exact fit stays", DiskKind::VeRevuve, 0, autoSize, 1, ImageKind::Iso, 2000000,
       8000999, 1, false},
      {"auto size stops at the table end", DiskKind::VeRevuve, 0, autoSize, 2, ImageKind::Dvd,
       9000000, 25000000 - 1, 2, false},
      {"auto size does not spread a cd", DiskKind::VeRevuve, 0, autoSize, 1, ImageKind::Cd, 5000000,
       8000999, 1, false},
      {"auto size stops at an empty entry",
       DiskKind::VizAdozodCdPartitions,
       0,
       {partitionEntry(0, 20971520), partitionEntry(1000, 400), partitionEntry(1400, 0),
        partitionEntry(1400, 400)},
       1,
       ImageKind::Dvd,
       1000,
       1399,
       1,
       false},
  };
  // The disk only backs the context; each case's table is put straight into memory, and no case
  // may write.
  makeDisk(64);
  openStack();
  for (const ExtentCase& c : cases) {
    LayoutState state;
    const Bytes area = tableAreaBytes(
        diskHeader("KORVACOPIER", static_cast<uint16_t>(c.entries.size()), 4096), c.entries);
    // The state is filled by hand: the table bytes, the decoded header, the kind, and a base that
    // is in use only when nonzero.
    std::copy(area.begin(), area.end(), state.tableArea.begin());
    state.header = decodeDiskHeader(area.data());
    state.diskKind = c.kind;
    state.layoutBaseInUse = c.base != 0;
    state.layoutBase = c.base;
    const Extent x = usedExtent(*ctx_, state, c.index, c.image, c.imageSize, false);
    EXPECT_EQ(x.lastSector, c.last) << c.name;
    EXPECT_EQ(x.entries, c.spans) << c.name;
    EXPECT_EQ(x.doubleLayer, c.doubleLayer) << c.name;
  }
  EXPECT_TRUE(target().writes().empty());
}

// ---- Simple FS run end -------------------------------------------------------------------

class SimpleFsRunTest : public LayoutStackTest {
 protected:
  // A Simple FS disk with `count` entries, large enough for `units` units (sparse).
  void build(uint16_t count, uint32_t units,
             const std::vector<std::pair<uint32_t, SimpleFsEntry>>& entries) {
    // Enough sectors to hold units 0 through `units` past the first 2097280. The sparse file keeps
    // this cheap.
    makeDisk(2097280 + uint64_t{units + 1} * kUnit);
    writeAt(0, simpleFsArea(count, entries));
    openStack();
    readLayout(*ctx_, *state_);
    ASSERT_EQ(state_->diskKind, DiskKind::SimpleFs);
  }
  // The last sector of unit i with base 0. Unit i spans 2097280 + (i - 1) * kUnit up to this
  // value.
  static uint64_t unitEnd(uint32_t i) { return 2097280 + uint64_t{i} * kUnit - 1; }
};

TEST_F(SimpleFsRunTest, RunEndsAtTheLastUnitsEnd) {
  build(10, 8, {{3, unit(3, 3, 1, 4)}, {4, unit(3, 3, 2, 5)}, {5, unit(3, 3, 3)}});
  // The run starts at unit 3 and is linked 3 → 4 → 5, so it ends with unit 5.
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 3, false), 2097280 + 5 * kUnit - 1);

  // usedExtent takes the same end and records the image size in 512-byte sectors.
  const Extent x = usedExtent(*ctx_, *state_, 3, ImageKind::Dvd, 1500000, false);
  EXPECT_EQ(x.lastSector, unitEnd(5));
  EXPECT_EQ(x.entries, 1u);
  // 1500000 DVD sectors are recorded as 1500000 * 4 = 6000000 sectors of 512 bytes, stored under
  // the run's first unit.
  EXPECT_EQ(state_->simpleFsImageSizes[3], 6000000u);
  // An LSI partition keeps its own unit.
  EXPECT_EQ(usedExtent(*ctx_, *state_, 3, ImageKind::Lsi, 0, false).lastSector, unitEnd(3));
  // Neither the run walk nor usedExtent may write to the disk.
  EXPECT_TRUE(target().writes().empty());
}

TEST_F(SimpleFsRunTest, RunsWrapAfterTheLastEntry) {
  // Entry N - 1 = 7 is examined before the walk wraps to entry 1.
  build(8, 8, {{6, unit(6, 2, 1, 7)}, {7, unit(6, 2, 2)}});
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 6, false), unitEnd(7));

  // Unit 7 links onward to 1, so the walk continues from the table's last entry back to the low
  // indexes.
  build(8, 8, {{6, unit(6, 3, 1, 7)}, {7, unit(6, 3, 2, 1)}, {1, unit(6, 3, 3)}});
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 6, false), unitEnd(1));
}

TEST_F(SimpleFsRunTest, WithoutARunTheUnitsOwnEndIsKept) {
  build(8, 8,
        {{2, unit(2, 0, 0)},  // free
         {3, unit(3, 9, 1)},  // claims 9 units but none other is owned
         {4, unit(3, 9, 2)}});
  // A free unit and a unit whose chain has no next entry both end at their own unit.
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 2, false), unitEnd(2));
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 3, false), unitEnd(3));
  // Index 0 holds the marker, and index 8 equals the count of 8; both still get their own unit's
  // end.
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 0, false), unitEnd(0));
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 8, false), unitEnd(8));  // past the table
}

TEST_F(SimpleFsRunTest, OlderRunEndIsProbed112SectorsBack) {
  struct Case {
    const char* name;
    bool headerBack;
    bool headerAtEnd;
    bool titleEditRan;
    uint64_t want;
  };
  const Case cases[] = {
      {"header 112 back", true, false, false, unitEnd(2) - 112},
      {"title editor already ran", true, false, true, unitEnd(2)},
      {"header at the end too", true, true, false, unitEnd(2)},
      {"no header 112 back", false, false, false, unitEnd(2)},
  };
  for (const Case& c : cases) {
    // Each case rebuilds the same run 1 → 2, ending at unitEnd(2).
    build(8, 3, {{1, unit(1, 2, 1, 2)}, {2, unit(1, 2, 2)}});
    const Bytes none(kImageHeaderBytes, 0);
    // Both probe sectors are written in every case, with zeros when no header is wanted. That way
    // no header can survive from an earlier case.
    writeAt(unitEnd(2) - 112, c.headerBack ? imageHeader("100", "") : none);
    writeAt(unitEnd(2), c.headerAtEnd ? imageHeader("100", "") : none);
    EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 1, c.titleEditRan), c.want) << c.name;
  }
}

// ---- Auto-partition runs -----------------------------------------------------------------

TEST(RunSizing, UnitsNeeded) {
  struct Case {
    uint32_t imageSize;
    uint32_t unitSize;
    uint32_t units;
  };
  // unitsNeeded is (imageSize * 4 + 152) / unitSize + 1. For 0x40000000 that is (4294967296 + 152)
  // / 2097152 + 1 = 2049, which needs arithmetic wider than 32 bits.
  const Case cases[] = {
      {524249, 2097152, 1},         // (2096996 + 152) / 2097152 + 1
      {524250, 2097152, 2},         // an exact division still adds one
      {0, 2097152, 1},              //
      {1000, 0, 0},                 // no unit size: no run
      {0x40000000, 2097152, 2049},  // 2^32 sectors must not wrap to a one-unit run
      {0xFFFFFFFF, 1, 0xFFFFFFFF},  // held, not wrapped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unitsNeeded(c.imageSize, c.unitSize), c.units) << c.imageSize << "/" << c.unitSize;
  }
}

// Entry i starts at 64 + 1000 * i, is 1000 sectors long and has the given run mark. The header
// count may exceed the entries given, leaving the rest zero.
LayoutState autoPartitionState(uint16_t count, const std::vector<int8_t>& runLengths) {
  LayoutState state;
  std::vector<PartitionEntry> entries;
  for (size_t i = 0; i < runLengths.size(); ++i) {
    entries.push_back(partitionEntry(static_cast<uint32_t>(64 + 1000 * i), 1000, runLengths[i]));
  }
  const Bytes area = tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", count, 1000), entries);
  std::copy(area.begin(), area.end(), state.tableArea.begin());
  state.header = decodeDiskHeader(area.data());
  state.diskKind = DiskKind::AutoPartition;
  return state;
}

TEST(RunSizing, FitRun) {
  // Unit 1000 sectors: an image of 200 disc sectors needs (800 + 152) / 1000 + 1 = 1 unit,
  // 500 needs 3, 700 needs 3, 750 needs 4.
  struct Case {
    const char* name;
    std::vector<int8_t> runs;
    uint16_t count;
    uint32_t index;
    uint32_t imageSize;
    uint32_t units;
  };
  // "blocked": 3 units from entry 0 would cover entry 2, which has a run of 1. "past
  // partitionCount": entries 2 and 3 give only 2 of the 3 needed. Units of the entry's own old run
  // count as free, so runs of 3,2,1 fit an image of 700. Growing {2,1,1,0} or {1,0,1,0} to 3 units
  // runs into entry 2's mark and is refused.
  const Case cases[] = {
      {"free units", {0, 0, 0, 0}, 4, 0, 500, 3},
      {"blocked by a used unit", {0, 0, 1, 0}, 4, 0, 500, 0},
      {"past partitionCount", {0, 0, 0, 0}, 4, 2, 500, 0},
      {"old run reused", {3, 2, 1, 0}, 4, 0, 200, 1},
      {"old run of the same size", {3, 2, 1, 0}, 4, 0, 700, 3},
      {"old run grown into free units", {2, 1, 0, 0}, 4, 0, 750, 4},
      {"old run grown into a used unit", {2, 1, 1, 0}, 4, 0, 700, 0},
      {"old run grown, later unit used", {1, 0, 1, 0}, 4, 0, 700, 0},
      {"damaged negative mark", {-2, 0, 0, 0}, 4, 0, 200, 0},
  };
  for (const Case& c : cases) {
    const LayoutState state = autoPartitionState(c.count, c.runs);
    EXPECT_EQ(fitRun(state, c.index, c.imageSize, 1000), c.units) << c.name;
  }
}

TEST(RunSizing, FitRunRefusesRunsTheTableCannotHold) {
  // 128 units do not fit a signed byte, however many free entries there are.
  const LayoutState state = autoPartitionState(224, std::vector<int8_t>(224, 0));
  // 127 * 250 - 38 - 250 = 31462 disc sectors, and (125848 + 152) / 1000 + 1 = 127. This is the
  // largest run that fits; 127 * 250 needs 128 and is refused.
  EXPECT_EQ(fitRun(state, 0, 127 * 250 - 38 - 250, 1000), 127u);
  EXPECT_EQ(fitRun(state, 0, 127 * 250, 1000), 0u);
  // Entries from 224 on have no second copy inside the table area.
  const LayoutState big = autoPartitionState(300, std::vector<int8_t>(224, 0));
  // Entry 222 needs 1 unit and stays below 224. From entry 223, 3 units would reach entries 224
  // and 225, and from 224 even one unit is refused.
  EXPECT_EQ(fitRun(big, 222, 200, 1000), 1u);
  EXPECT_EQ(fitRun(big, 223, 500, 1000), 0u);
  EXPECT_EQ(fitRun(big, 224, 200, 1000), 0u);
}

class AutoPartitionRunTest : public LayoutStackTest {
 protected:
  // Run marks of 1 at entry 1, 3,2,1 at entries 5..7 and 2,1 at entries 8..9 give the tests runs
  // of each shape.
  static constexpr uint64_t kBase = 2111;  // behind a 2048-sector PC partition
  void SetUp() override {
    makeDisk(16384);
    writeMbr(2048);
    std::vector<PartitionEntry> entries;
    const int8_t runs[] = {0, 1, 0, 0, 0, 3, 2, 1, 2, 1, 0, 0};
    for (size_t i = 0; i < std::size(runs); ++i) {
      PartitionEntry e = partitionEntry(static_cast<uint32_t>(200 + 100 * i), 100, runs[i]);
      // Reserved bytes and byte0 are set to nonzero patterns, so that changedBytes would list them
      // if a write rewrote whole entries.
      e.reserved = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, static_cast<uint8_t>(i)};  // must survive
      e.byte0 = 0x5C;
      entries.push_back(e);
    }
    Bytes area = tableAreaBytes(diskHeader("AUTOPARTKORVACOPIER", 12, 100), entries);
    // Header bytes 20..24 are set to 0x42 for the same purpose: any rewrite of the header shows up
    // as changed bytes.
    std::fill(area.begin() + 20, area.begin() + 25, 0x42);  // header bytes 20..24
    writeAt(kBase, area);
    openStack();
    ASSERT_TRUE(locateLayout(*ctx_, *state_));
    readLayout(*ctx_, *state_);
    // The on-disk table area as it was before each test's action; changedBytes compares against
    // it.
    before_ = readAt(kBase, kTableAreaBytes);
  }

  // Every byte of the table area on disk that differs from before the action.
  std::vector<size_t> changedBytes() {
    const Bytes after = readAt(kBase, kTableAreaBytes);
    std::vector<size_t> changed;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] != before_[i]) changed.push_back(i);
    }
    return changed;
  }
  // Byte 15 of the 16-byte entry i, which starts at byte 512, holds the run mark.
  static size_t runByte(uint32_t i) { return 512 + 16 * i + 15; }
  // The second copy of each entry lies 4096 bytes after the first.
  static size_t copyByte(uint32_t i) { return 4096 + runByte(i); }

  Bytes before_;
};

TEST_F(AutoPartitionRunTest, FreeingARunTouchesOnlyItsEntriesInBothCopies) {
  ASSERT_TRUE(freeRun(*ctx_, *state_, 5));
  // Only the three run marks of entries 5..7 in both copies change; reserved bytes and header
  // bytes do not.
  EXPECT_THAT(changedBytes(), testing::ElementsAre(runByte(5), runByte(6), runByte(7), copyByte(5),
                                                   copyByte(6), copyByte(7)));
  for (uint32_t i : {5u, 6u, 7u}) {
    EXPECT_EQ(readAt(kBase, kTableAreaBytes)[runByte(i)], 0);
    EXPECT_EQ(readAt(kBase, kTableAreaBytes)[copyByte(i)], 0);
  }
  EXPECT_THAT(target().writes(), testing::ElementsAre(test::WriteRecord{kBase, 16}));
  EXPECT_TRUE(shown().empty());
}

TEST_F(AutoPartitionRunTest, FreeingAFreeUnitWritesNothing) {
  // Entry 2 has no run, so freeing it succeeds without any write.
  EXPECT_TRUE(freeRun(*ctx_, *state_, 2));
  EXPECT_TRUE(target().writes().empty());
}

TEST_F(AutoPartitionRunTest, ClaimingMarksTheRunCountingDown) {
  // Units of 100 sectors: 30 disc sectors need (120 + 152) / 100 + 1 = 3 of them.
  ASSERT_EQ(fitRun(*state_, 0, 30, 100), 0u);  // unit 1 is taken
  ASSERT_EQ(unitsNeeded(30, 100), 3u);
  ASSERT_EQ(fitRun(*state_, 2, 30, 100), 3u);
  ASSERT_TRUE(claimRun(*ctx_, *state_, 2, 30, 100));
  EXPECT_THAT(changedBytes(), testing::ElementsAre(runByte(2), runByte(3), runByte(4), copyByte(2),
                                                   copyByte(3), copyByte(4)));
  const Bytes after = readAt(kBase, kTableAreaBytes);
  // Marks count down along the run: 3 at its first entry, then 2, then 1.
  EXPECT_EQ(after[runByte(2)], 3);
  EXPECT_EQ(after[runByte(3)], 2);
  EXPECT_EQ(after[copyByte(4)], 1);
  EXPECT_THAT(target().writes(), testing::ElementsAre(test::WriteRecord{kBase, 16}));
}

TEST_F(AutoPartitionRunTest, StaleTableInMemoryIsReadAgainBeforeWriting) {
  // The in-memory table is zeroed, in which entry 8 would look free. Clearing entries 8 and 9 on
  // disk shows that the table was read again first.
  state_->tableArea.fill(0);
  ASSERT_TRUE(freeRun(*ctx_, *state_, 8));
  EXPECT_THAT(changedBytes(),
              testing::ElementsAre(runByte(8), runByte(9), copyByte(8), copyByte(9)));
}

TEST_F(AutoPartitionRunTest, NoAutoPartitionTableIsRefusedWithoutWriting) {
  // Written after openStack through the file, so the stack's write record stays empty and only the
  // disk now holds a CD copier table.
  writeAt(kBase, tableAreaBytes(diskHeader("KORVACOPIER", 12, 100), {}));
  before_ = readAt(kBase, kTableAreaBytes);
  state_->tableArea.fill(0);
  EXPECT_FALSE(claimRun(*ctx_, *state_, 2, 30, 100));
  EXPECT_FALSE(freeRun(*ctx_, *state_, 5));
  EXPECT_TRUE(target().writes().empty());
  EXPECT_TRUE(changedBytes().empty());
  // One box per refused call, so two in all; the first is the error box with caption "Stop".
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_EQ(shown()[0].text, "Error");
  EXPECT_EQ(shown()[0].caption, "Stop");
  EXPECT_EQ(shown()[0].kind, kBoxError);
}

TEST_F(AutoPartitionRunTest, RunsBeyondWhatTheTableHoldsAreNotClaimed) {
  EXPECT_FALSE(claimRun(*ctx_, *state_, 10, 30, 100));       // 3 units from entry 10 of 12
  EXPECT_FALSE(claimRun(*ctx_, *state_, 0, 127 * 25, 100));  // 128 units
  EXPECT_FALSE(claimRun(*ctx_, *state_, 0, 30, 0));          // no unit size
  // None of the three refusals may write.
  EXPECT_TRUE(target().writes().empty());
}

TEST_F(AutoPartitionRunTest, DamagedNegativeMarkIsClearedAlone) {
  // As read from a damaged disk: -2 at entry 10, a mark at entry 11 that is not its run.
  state_->tableArea[runByte(10)] = 0xFE;
  state_->tableArea[runByte(11)] = 1;
  ASSERT_TRUE(freeRun(*ctx_, *state_, 10));
  const Bytes after = readAt(kBase, kTableAreaBytes);
  EXPECT_EQ(after[runByte(10)], 0);
  // The disk held 0 at entry 11 before, so this 1 came from the table in memory written by
  // freeRun. Only entry 10's mark was cleared.
  EXPECT_EQ(after[runByte(11)], 1);
  EXPECT_EQ(target().writes().size(), 1u);
}

}  // namespace
}  // namespace dv::catalogue
