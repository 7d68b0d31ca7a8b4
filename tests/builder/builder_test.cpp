// Every disk the builder makes is read back through the whole stack (disk commands,
// transport, image target) by the layout operations and the LSI table readers, and must
// decode to what was described.
#include "builder/copier_disk_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/layout.h"
#include "lsi/lsi_table.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace dv::builder {
namespace {

using namespace catalogue;

using Bytes = std::vector<uint8_t>;

// Builds copier disks from descriptions and reads each one back through a disk stack, checking
// that the layout and LSI readers decode the placements the builder recorded in built_.
// BuiltDiskTest::build has to run first: it writes the image, opens the stack on it and makes the
// layout context that every check helper reads through. locateLayout and readLayout then fill
// state_, which checkImage, checkRunMarks and checkLsiChain all take as given. The parameterised
// test covers every sample disk; the fixed tests cover disks past 32-bit sector numbers, wrapping
// Simple FS runs, older run ends and relocated tables. The last test lists descriptions the
// builder must refuse.
int32_t headerImageSize(ImageKind kind, const Bytes& header) {
  if (kind == ImageKind::Cd || kind == ImageKind::Iso) {
    return static_cast<int32_t>(decodeCdImageHeader(header.data()).imageSectors());
  }
  return static_cast<int32_t>(decodeDvdImageHeader(header.data()).sectorCount);
}

// Each test owns one image file in its own temporary directory, and the helpers compare what the
// stack reads with description_ and built_.
class BuiltDiskTest : public testing::TestWithParam<std::string> {
 protected:
  // An ASSERT failing here returns only from build, so the test body keeps running; its own
  // ASSERTs on ctx_ and state_ are what stop it. The context holds references to the commands,
  // device_, texts_ and the messages, so those are made before ctx_.
  void build(const CopierDiskDescription& d) {
    description_ = d;
    path_ = dir_.file("disk.img");
    std::string error;
    ASSERT_TRUE(buildCopierDisk(d, path_, built_, error)) << error;
    stack_ = std::make_unique<test::DiskStack>(std::vector<std::string>{path_});
    ASSERT_TRUE(stack_->ok()) << stack_->error();
    // The stack was opened on one path only, so address 0 is the built image.
    device_.address = stack_->address(0);
    texts_ = std::make_unique<app::TextTable>(stack_->messages(), app::kEnglish);
    ctx_ = std::make_unique<LayoutContext>(
        LayoutContext{stack_->commands(), device_, *texts_, stack_->messages()});
  }

  // Allocates count * 512 zeroed bytes. A failed read is recorded with the LBA, and the zeros are
  // still returned, so the caller's comparison fails as well. Passing useShortCommands lets a test
  // turn on 10-byte commands for these reads too.
  Bytes readSectors(uint64_t lba, uint32_t count) {
    Bytes bytes(size_t{count} * 512, 0);
    EXPECT_EQ(stack_->commands().readSectors(device_.address, 512, lba, count, bytes.data(), true,
                                             device_.useShortCommands),
              0)
        << lba;
    return bytes;
  }

  // Precondition: state_ has been filled by locateLayout and readLayout. The builder's placement
  // is the expected answer for every layout call.
  void checkImage(const BuiltPartition& p, const BuiltPlacement& placed) {
    SCOPED_TRACE("entry " + std::to_string(p.index));
    LayoutState& state = *state_;
    EXPECT_EQ(partitionStart(state, p.index), placed.firstSector);
    ASSERT_EQ(readImageKind(*ctx_, state, placed.firstSector), p.image.kind);
    Bytes header(kImageHeaderBytes, 0);
    ASSERT_TRUE(readImageHeader(*ctx_, state, p.image.kind, placed.firstSector, header));

    // LSI partitions carry their own header and file table instead of a disc image, so they skip
    // the size, extent and title checks.
    if (p.image.kind == ImageKind::Lsi) {
      checkLsi(p, placed);
      return;
    }
    // CD and ISO headers report their size through imageSectors(), DVD headers through
    // sectorCount; headerImageSize chooses between them.
    const int32_t size = headerImageSize(p.image.kind, header);
    EXPECT_EQ(static_cast<uint32_t>(size), placed.imageSectors);
    // The size read from the header, not the described size, goes into usedExtent, so a wrong
    // header shows up as a wrong extent as well.
    const Extent extent = usedExtent(*ctx_, state, p.index, p.image.kind, size, false);
    EXPECT_EQ(extent.lastSector, placed.lastSector);
    EXPECT_EQ(extent.entries, placed.entries);

    if (p.image.kind == ImageKind::Cd || p.image.kind == ImageKind::Iso) {
      const CdImageHeader cd = decodeCdImageHeader(header.data());
      // A CD described with no sessions is still expected to decode as one session.
      const size_t sessions = p.image.sessions.empty() ? 1 : p.image.sessions.size();
      EXPECT_EQ(cd.sessionCount, sessions);
      EXPECT_EQ(cd.discType, p.image.discType);
      if (!p.image.sessions.empty()) {
        const BuiltTrack& lastTrack = p.image.sessions.back().tracks.back();
        EXPECT_EQ(cd.trackMode[cd.trackCount - 1], lastTrack.mode);
        EXPECT_EQ(cd.trackStart[cd.trackCount - 1], lastTrack.start);
        EXPECT_EQ(cd.sessionFirstTrack[sessions - 1], cd.sessionLastTrack[sessions - 2] + 1);
      }
    } else {
      const DvdImageHeader dvd = decodeDvdImageHeader(header.data());
      EXPECT_EQ(dvd.extentCount, p.image.extentCount);
      // Extents are inclusive, so a 600000-sector DVD must have its last extent end at 599999.
      EXPECT_EQ(dvd.extentEnd[dvd.extentCount - 1], p.image.sectors - 1);
      EXPECT_EQ(dvd.bookType, p.image.bookType);
    }

    std::array<uint8_t, kTitleBlockBytes> block{};
    // The title block sits at the extent's last sector, and readTitleBlock reports one exactly
    // when titles were described.
    EXPECT_EQ(readTitleBlock(*ctx_, state, extent.lastSector, block), p.image.titles.has_value());
    if (p.image.titles) {
      const TitleBlock t = decodeTitleBlock(block.data());
      EXPECT_EQ(fieldText(t.title1.data(), t.title1.size()), p.image.titles->title1);
      EXPECT_EQ(fieldText(t.title2.data(), t.title2.size()), p.image.titles->title2);
      EXPECT_EQ(fieldText(t.comment.data(), t.comment.size()), p.image.titles->comment);
    }
    // Sample data at disc sectors 0 and 16 is compared as four 512-byte disk sectors, 2048 bytes
    // each, against the bytes the builder generates for that partition and kind.
    for (uint32_t s : {0u, 16u}) {
      EXPECT_EQ(readSectors(builtDataLba(placed.firstSector, s), 4),
                builtDataSector(p.index, p.image.kind, s))
          << "disc sector " << s;
    }
  }

  // The header stores the partition number twice, and both copies must match the entry index.
  void checkLsi(const BuiltPartition& p, const BuiltPlacement& placed) {
    const lsi::LsiHeader h = lsi::readLsiHeader(*ctx_, placed.firstSector);
    EXPECT_EQ(h.partitionNumber, p.index);
    EXPECT_EQ(h.partitionNumberCopy, p.index);
    const uint32_t count = lsi::lsiEntryCount(h);
    ASSERT_EQ(count, p.image.lsiFiles.size());
    // Together, the present and free lists must cover every slot the header counts, with no slot
    // in both.
    const lsi::LsiFileList present = lsi::collectPresentFiles(*ctx_, placed.firstSector, count);
    const lsi::LsiFileList free = lsi::collectFreeSlots(*ctx_, placed.firstSector, count);
    EXPECT_EQ(present.size() + free.size(), count);
    EXPECT_EQ(h.activeFileCount, present.size());
    size_t next = 0;
    for (size_t i = 0; i < p.image.lsiFiles.size(); ++i) {
      const BuiltLsiFile& f = p.image.lsiFiles[i];
      // Entries are numbered from 1, so described file i is entry i + 1.
      const lsi::LsiEntry e = lsi::readLsiEntry(*ctx_, placed.firstSector, uint32_t(i + 1));
      EXPECT_EQ(e.fileLba, placed.lsiFileLbas[i]);
      // Sizes are whole sectors, so a 10 * 512-byte file reads as 10.
      EXPECT_EQ(e.fileSectors, f.bytes / 512);
      EXPECT_EQ(e.present(), f.state != LsiSlotState::Deleted) << f.name;
      // present lists only live files, in entry order, so next moves forward only past entries
      // that are present and deleted files are skipped.
      if (!e.present()) continue;
      ASSERT_LT(next, present.size());
      EXPECT_EQ(present[next++].fileName, f.name);
      EXPECT_EQ(readSectors(e.fileLba, 1), builtLsiFileSector(f.name));
    }
    // Files follow each other from the data area, each after the last one's occupied length.
    ASSERT_FALSE(placed.lsiFileLbas.empty());
    EXPECT_EQ(placed.lsiFileLbas[0], placed.firstSector + lsi::kLsiDataOffsetSectors);
  }

  // The chain runs through the LSI partitions in described order, both ways.
  void checkLsiChain() {
    // Collects the LSI partition indices in description order. With order {3, 7}, partition 3 must
    // read previous 0, next 7, and partition 7 previous 3, next 0, both with length 2.
    std::vector<uint32_t> order;
    for (const BuiltPartition& p : description_.partitions) {
      if (p.image.kind == ImageKind::Lsi) order.push_back(p.index);
    }
    for (size_t k = 0; k < order.size(); ++k) {
      const lsi::LsiHeader h = lsi::readLsiHeader(*ctx_, partitionStart(*state_, order[k]));
      EXPECT_EQ(h.chainLength, order.size());
      EXPECT_EQ(h.previousPartition, k == 0 ? 0u : order[k - 1]);
      EXPECT_EQ(h.nextPartition, k + 1 == order.size() ? 0u : order[k + 1]);
    }
  }

  // The table entries a run covers carry it as the copier marks it.
  void checkRunMarks(const BuiltPartition& p, const BuiltPlacement& placed) {
    // Only AutoPartition and Simple FS tables carry run marks; other kinds pass both checks
    // untouched.
    const LayoutState& state = *state_;
    if (state.diskKind == DiskKind::AutoPartition) {
      for (uint32_t k = 0; k < placed.entries; ++k) {
        // Byte 15 of the entry's 16-byte record in a table that starts at byte 512 of tableArea.
        // Marks count down across a run, so a 3-entry run reads 3, 2, 1.
        const size_t at = 512 + 16 * size_t{p.index + k} + 15;
        // The byte is read as signed, so a mark above 127 would read as negative.
        EXPECT_EQ(static_cast<int8_t>(state.tableArea[at]), int(placed.entries - k));
        EXPECT_EQ(state.tableArea[4096 + at], state.tableArea[at]);  // the second copy
      }
      EXPECT_EQ(fitRun(state, p.index, placed.imageSectors, description_.partitionSize),
                placed.entries);  // the run the copier sized is the one on the disk
    }
    if (state.diskKind == DiskKind::SimpleFs) {
      // A Simple FS run is its first unit followed by moreUnits in the described order; each unit
      // records its owner, the run length, a 1-based position and the next unit. The last unit's
      // next field is not checked.
      std::vector<uint32_t> run{p.index};
      run.insert(run.end(), p.moreUnits.begin(), p.moreUnits.end());
      for (size_t j = 0; j < run.size(); ++j) {
        const SimpleFsEntry e = readSimpleFsEntry(state, run[j]);
        EXPECT_EQ(e.ownerIndex, p.index);
        EXPECT_EQ(e.runUnits, run.size());
        EXPECT_EQ(e.unitPosition, j + 1);
        if (j + 1 < run.size()) {
          EXPECT_EQ(e.nextIndex, run[j + 1]);
        }
      }
    }
  }

  // Members are destroyed in reverse order, so ctx_ goes before texts_ and stack_, which it refers
  // to.
  test::TempDir dir_;
  std::string path_;
  CopierDiskDescription description_;
  BuiltDisk built_;
  std::unique_ptr<test::DiskStack> stack_;
  std::unique_ptr<app::TextTable> texts_;
  scsi::DeviceSelection device_;
  std::unique_ptr<LayoutContext> ctx_;
  // Made at construction so tests can pass *state_ to locateLayout before anything else fills it.
  std::unique_ptr<LayoutState> state_ = std::make_unique<LayoutState>();
};

// The parameter is a sample disk name from sampleNames.
TEST_P(BuiltDiskTest, LayoutDecodesWhatWasBuilt) {
  const SampleDisk* sample = findSampleDisk(GetParam());
  ASSERT_NE(sample, nullptr);
  build(sample->describe());
  ASSERT_TRUE(locateLayout(*ctx_, *state_));
  // The layout base counts as in use exactly when the description put MBR sectors in front of the
  // copier layout.
  EXPECT_EQ(state_->layoutBaseInUse, description_.mbrSectors > 0);
  EXPECT_EQ(state_->base(), built_.layoutBase);
  // The device is marked large exactly when the disk has more sectors than a 32-bit count holds.
  EXPECT_EQ(device_.largeDisk, built_.sectors > 0xFFFFFFFFull);

  const DiskHeader header = readLayout(*ctx_, *state_);
  EXPECT_EQ(state_->diskKind, built_.diskKind);
  EXPECT_EQ(header.partitionCount, description_.partitionCount);
  EXPECT_EQ(header.partitionSize, description_.partitionSize);

  for (size_t k = 0; k < description_.partitions.size(); ++k) {
    checkImage(description_.partitions[k], built_.placements[k]);
    checkRunMarks(description_.partitions[k], built_.placements[k]);
  }
  checkLsiChain();

  // Entries that hold nothing read as no image, and nothing was written or complained of.
  std::vector<bool> taken(description_.partitionCount, false);
  for (size_t k = 0; k < description_.partitions.size(); ++k) {
    const BuiltPartition& p = description_.partitions[k];
    for (uint32_t e = 0; e < built_.placements[k].entries; ++e) taken[p.index + e] = true;
    for (uint32_t u : p.moreUnits) taken[u] = true;
  }
  // Simple FS starts at unit 1, since the builder refuses an image in unit 0.
  const uint32_t first = state_->diskKind == DiskKind::SimpleFs ? 1 : 0;
  // At most the first 32 entries are probed.
  for (uint32_t i = first; i < std::min<uint32_t>(description_.partitionCount, 32); ++i) {
    if (!taken[i]) {
      EXPECT_EQ(readImageKind(*ctx_, *state_, partitionStart(*state_, i)), ImageKind::None) << i;
    }
  }
  // gtest streams the message only when the check fails, so front() is only read when the list is
  // not empty.
  EXPECT_TRUE(stack_->messages().shown.empty()) << stack_->messages().shown.front().text;
  // Reading the layout must never write to the image.
  EXPECT_TRUE(stack_->target(0).writes().empty());
}

// Each sample's name becomes one instance of the parameterised test.
std::vector<std::string> sampleNames() {
  std::vector<std::string> names;
  for (const SampleDisk& s : sampleDisks()) names.push_back(s.name);
  return names;
}

// Every disk the tool offers, the demo disk included.
INSTANTIATE_TEST_SUITE_P(EveryKind, BuiltDiskTest, testing::ValuesIn(sampleNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // gtest test names may hold only letters, digits and underscores, so
                           // hyphens in sample names become underscores.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The "large" sample places its third image beyond sector 0xFFFFFFFF, where only 16-byte commands
// can reach.
TEST_F(BuiltDiskTest, ImagesBeyondTwoTebibytesNeedSixteenByteCommands) {
  build(findSampleDisk("large")->describe());
  ASSERT_TRUE(locateLayout(*ctx_, *state_));
  readLayout(*ctx_, *state_);
  EXPECT_TRUE(device_.largeDisk);
  const BuiltPlacement& far = built_.placements[2];
  ASSERT_GT(far.firstSector, 0xFFFFFFFFull);
  EXPECT_EQ(readImageKind(*ctx_, *state_, far.firstSector), ImageKind::Dvd);

  // With 10-byte commands only, the unit cannot be reached: no image, and an error box.
  device_.useShortCommands = true;
  // The same read with short commands reports no image and shows an error box rather than reading
  // a wrong sector.
  EXPECT_EQ(readImageKind(*ctx_, *state_, far.firstSector), ImageKind::None);
  EXPECT_FALSE(stack_->messages().shown.empty());
}

TEST_F(BuiltDiskTest, SimpleFsRunsWrapRoundTheTableEnd) {
  // simplefs: the Blu-ray run 10, 11, 6 ends in unit 6, below its first unit.
  build(findSampleDisk("simplefs")->describe());
  ASSERT_TRUE(locateLayout(*ctx_, *state_));
  readLayout(*ctx_, *state_);
  // Unit n ends at 2097280 + n * 2097152 - 1, so the run from 10 ending in unit 6 ends at
  // 14680191; the runs from 5 and from 2 end in units 7 and 3.
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 10, false), 2097280ull + 6 * 2097152 - 1);
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 5, false), 2097280ull + 7 * 2097152 - 1);
  EXPECT_EQ(simpleFsRunEnd(*ctx_, *state_, 2, false), 2097280ull + 3 * 2097152 - 1);
}

// Builds a two-unit Simple FS run (units 2 and 4) whose image end is written the older way.
TEST_F(BuiltDiskTest, OlderCopiersRunEndIsFoundUntilTitlesAreEdited) {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.partitionCount = 6;
  d.partitionSize = kSimpleFsUnitSectors;
  BuiltPartition p;
  p.index = 2;
  p.moreUnits = {4};
  p.olderRunEnd = true;
  p.image.kind = ImageKind::Dvd;
  p.image.sectors = 600000;
  p.image.titles = BuiltTitles{"Older copier", "", "", ""};
  d.partitions = {p};
  build(d);
  // Unit 4 ends at 2097280 + 8388608 - 1 = 10485887; the older run end puts the last sector 112
  // earlier, at 10485775.
  const uint64_t unitEnd = 2097280ull + 4 * 2097152 - 1;
  EXPECT_EQ(built_.placements[0].lastSector, unitEnd - 112);
  ASSERT_TRUE(locateLayout(*ctx_, *state_));
  readLayout(*ctx_, *state_);
  EXPECT_EQ(usedExtent(*ctx_, *state_, 2, ImageKind::Dvd, 600000, false).lastSector, unitEnd - 112);
  // With its last argument false, usedExtent finds the older end; with true, it reports the unit
  // end.
  EXPECT_EQ(usedExtent(*ctx_, *state_, 2, ImageKind::Dvd, 600000, true).lastSector, unitEnd);
  std::array<uint8_t, kTitleBlockBytes> block{};
  ASSERT_TRUE(readTitleBlock(*ctx_, *state_, unitEnd - 112, block));
  // Title 1 is read as 14 bytes from byte 12 of the block.
  EXPECT_EQ(fieldText(block.data() + 12, 14), "Older copier");
}

// 300 entries don't fit the usual table area, so the table is read from the last 152 sectors of
// partition 0, and partition 0's image must stay below it.
TEST_F(BuiltDiskTest, LargeTablesAreReadFromTheEndOfPartitionZero) {
  CopierDiskDescription d;
  d.layout = CopierLayout::CdCopier;
  d.partitionCount = 300;
  d.partitionSize = 4096;
  for (uint32_t index : {0u, 250u, 299u}) {
    BuiltPartition p;
    p.index = index;
    p.image.kind = ImageKind::Cd;
    // 900 sectors fits under the relocated table; the refused cases show that 1000 with the same
    // partition size does not.
    p.image.sectors = 900;  // partition 0 keeps its last 152 sectors for the table
    p.image.titles = BuiltTitles{"Entry " + std::to_string(index), "", "", ""};
    d.partitions.push_back(p);
  }
  build(d);
  ASSERT_TRUE(locateLayout(*ctx_, *state_));
  const DiskHeader header = readLayout(*ctx_, *state_);
  EXPECT_EQ(header.partitionCount, 300);
  EXPECT_EQ(state_->tableAreaLba, kBuiltFirstPartitionLba + 4096 - 152);
  for (size_t k = 0; k < d.partitions.size(); ++k) {
    const BuiltPlacement& placed = built_.placements[k];
    SCOPED_TRACE("entry " + std::to_string(placed.index));
    EXPECT_EQ(partitionStart(*state_, placed.index), placed.firstSector);
    EXPECT_EQ(readImageKind(*ctx_, *state_, placed.firstSector), ImageKind::Cd);
    const Extent extent = usedExtent(*ctx_, *state_, placed.index, ImageKind::Cd, 900, false);
    EXPECT_EQ(extent.lastSector, placed.lastSector);
    std::array<uint8_t, kTitleBlockBytes> block{};
    ASSERT_TRUE(readTitleBlock(*ctx_, *state_, extent.lastSector, block));
    EXPECT_EQ(fieldText(block.data() + 12, 14), "Entry " + std::to_string(placed.index));
  }
  EXPECT_TRUE(stack_->messages().shown.empty());
}

// Each case must make buildCopierDisk return false and fill in the error text.
TEST(CopierDiskBuilderTest, RefusesDescriptionsThatMakeNoDisk) {
  auto image = [](uint32_t index, ImageKind kind, uint32_t sectors) {
    BuiltPartition p;
    p.index = index;
    p.image.kind = kind;
    p.image.sectors = sectors;
    return p;
  };
  auto disk = [](CopierLayout layout, uint16_t count, uint32_t size,
                 std::vector<BuiltPartition> parts) {
    CopierDiskDescription d;
    d.layout = layout;
    d.partitionCount = count;
    d.partitionSize = size;
    d.partitions = std::move(parts);
    return d;
  };
  // 32 files are one too many for an LSI table.
  BuiltPartition tooManyFiles = image(1, ImageKind::Lsi, 0);
  tooManyFiles.image.lsiFiles.assign(32, BuiltLsiFile{"f.lsi", 512});
  BuiltPartition outgrownSlot = image(1, ImageKind::Lsi, 0);
  // The file is 10 sectors, but the fourth value of the reused slot is 9.
  outgrownSlot.image.lsiFiles = {{"f.lsi", 10 * 512, LsiSlotState::Reused, 9}};
  BuiltPartition overlapRun = image(1, ImageKind::Dvd, 1000);
  // Unit 2 is claimed both as this run's extra unit and as the second image's own unit.
  overlapRun.moreUnits = {2};

  struct Case {
    const char* what;
    CopierDiskDescription d;
  };
  const Case cases[] = {
      {"no entries", disk(CopierLayout::CdCopier, 0, 1474560, {})},
      {"entry past the table",
       disk(CopierLayout::CdCopier, 4, 1474560, {image(4, ImageKind::Cd, 10)})},
      {"entry used twice", disk(CopierLayout::CdCopier, 4, 1474560,
                                {image(1, ImageKind::Cd, 10), image(1, ImageKind::Iso, 10)})},
      {"image larger than its partition",
       disk(CopierLayout::CdCopier, 4, 1474560, {image(0, ImageKind::Cd, 368640)})},
      {"double layer spill onto a used entry",
       disk(CopierLayout::DvdCopier, 4, 9437184,
            {image(0, ImageKind::Dvd, 4000000), image(1, ImageKind::Cd, 10)})},
      {"unit 0", disk(CopierLayout::SimpleFs, 4, 2097152, {image(0, ImageKind::Cd, 10)})},
      {"unit used by two runs",
       disk(CopierLayout::SimpleFs, 4, 2097152, {overlapRun, image(2, ImageKind::Cd, 10)})},
      {"image larger than its run",
       disk(CopierLayout::SimpleFs, 4, 2097152, {image(1, ImageKind::Dvd, 524288)})},
      {"LSI off Simple FS",
       disk(CopierLayout::CdCopier, 4, 1474560, {image(0, ImageKind::Lsi, 0)})},
      {"32 LSI files", disk(CopierLayout::SimpleFs, 4, 2097152, {tooManyFiles})},
      {"file larger than its reused slot",
       disk(CopierLayout::SimpleFs, 4, 2097152, {outgrownSlot})},
      {"auto-partition run of 128 units",
       [&] {
         CopierDiskDescription d =
             disk(CopierLayout::AutoPartition, 200, 2048, {image(0, ImageKind::Cd, 10)});
         // A run of 128 entries would need a mark of 128, and checkRunMarks reads that mark as a
         // signed byte.
         d.partitions[0].runUnits = 128;
         return d;
       }()},
      {"title longer than its field",
       [&] {
         CopierDiskDescription d =
             disk(CopierLayout::CdCopier, 4, 1474560, {image(0, ImageKind::Cd, 10)});
         // The title is exactly 14 characters, the width checkImage reads for title 1.
         d.partitions[0].image.titles = BuiltTitles{"Fourteen chars", "", "", ""};
         return d;
       }()},
      {"older run end off Simple FS",
       [&] {
         CopierDiskDescription d =
             disk(CopierLayout::CdCopier, 4, 1474560, {image(0, ImageKind::Cd, 10)});
         d.partitions[0].olderRunEnd = true;
         return d;
       }()},
      {"table past the 16-sector area", disk(CopierLayout::CdCopier, 481, 2048, {})},
      {"relocated table behind a PC partition",
       [&] {
         CopierDiskDescription d = disk(CopierLayout::CdCopier, 300, 2048, {});
         d.mbrSectors = 2048;
         return d;
       }()},
      {"partition 0 image over its relocated table",
       disk(CopierLayout::CdCopier, 300, 4096, {image(0, ImageKind::Cd, 1000)})},
      {"partition starts past 32 bits", disk(CopierLayout::DvdCopier, 210, 20971520, {})},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    BuiltDisk built;
    std::string error;
    // Every case writes to the same path, so a case is not affected by whether an earlier one left
    // a file.
    EXPECT_FALSE(buildCopierDisk(c.d, dir.file("bad.img"), built, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
}  // namespace dv::builder
