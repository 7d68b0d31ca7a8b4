// CPM loads on Simple FS disks: the run is claimed before anything else is written, the
// copy walks from unit to unit (a first unit that is not followed by its second stops 252
// sectors early), a copy that runs off its run is stopped by the location guard, and every
// failed load gives its units back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/manager_handlers.h"
#include "support/copier_tables.h"
#include "support/cpm_files.h"
#include "support/disc_files.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"
#include "transfer/cpm_image.h"
#include "transfer/dvm_image.h"
#include "transfer/iso_image.h"

namespace dv::transfer {
namespace {

using catalogue::SimpleFsEntry;
using test::simpleFsUnit;
using test::unitFirst;
using test::unitLast;
using test::WriteRecord;

constexpr uint16_t kCount = 8;  // units 1..7
constexpr uint64_t kTable = 1;  // the run table's 128 sectors start behind the header

using Opened = test::OpenedManager;

SimpleFsEntry entryOf(const Opened& m, uint32_t index) {
  return catalogue::readSimpleFsEntry(*m.state, index);
}

class SimpleFsLoadTest : public ::testing::Test {
 protected:
  // Units 1..7 free but for unit 2, a one-unit run of its own.
  void SetUp() override {
    disk = std::make_unique<test::ImageFile>(dir.file("sfs.img"), unitFirst(kCount));
    std::vector<SimpleFsEntry> units(kCount, simpleFsUnit(0, 0, 0));
    units[2] = simpleFsUnit(2, 1, 1);
    ASSERT_TRUE(disk->ok() && test::writeSimpleFsTable(*disk, kCount, units));
  }
  // A one-track data CPM file of `sectors` disc sectors; big ones stay sparse.
  std::string cpmOf(uint32_t sectors) {
    const std::string path = dir.file("in.cpm");
    if (sectors <= 1000) {
      EXPECT_TRUE(test::writeCpmFile(path, test::cpmRecord({{1, sectors}})));
      return path;
    }
    std::vector<uint8_t> header(catalogue::kCpmRecordBytes);
    catalogue::encodeCpmFileRecord(test::cpmRecord({{1, sectors}}), header.data());
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + uint64_t{sectors} * 2048)), 0);
    ::close(fd);
    return path;
  }

  test::TempDir dir;
  std::unique_ptr<test::ImageFile> disk;
};

TEST_F(SimpleFsLoadTest, ClaimsTheRunThenWritesBlankHeaderTrailerDataAndHeader) {
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(loadCpmClicked(m.tctx, cpmOf(10)), TransferResult::Ok);
  const std::vector<WriteRecord> expected = {{kTable, 128},
                                             {unitFirst(1), 4},
                                             {unitLast(1), 1},
                                             {unitFirst(1) + 4, 40},
                                             {unitFirst(1), 4}};
  EXPECT_EQ(m.stack.target(0).writes(), expected);
  EXPECT_EQ(m.usedStatus(1), "Used (CD)");
  EXPECT_EQ(entryOf(m, 1).ownerIndex, 1);
  EXPECT_EQ(entryOf(m, 1).runUnits, 1);
  EXPECT_EQ(m.view.messages.shown.back().text, "Import file successfully !");
}

TEST_F(SimpleFsLoadTest, NoFreeUnitsShowsTheMessageAndWritesNothing) {
  std::vector<SimpleFsEntry> units(kCount, simpleFsUnit(0, 0, 0));
  for (uint16_t i = 2; i < kCount; ++i) units[i] = simpleFsUnit(i, 1, 1);
  ASSERT_TRUE(test::writeSimpleFsTable(*disk, kCount, units));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  // 2 GiB of data needs two units; only unit 1 is free.
  EXPECT_EQ(loadCpmClicked(m.tctx, cpmOf(1048576)), TransferResult::NoUnits);
  EXPECT_TRUE(m.stack.target(0).writes().empty());
  EXPECT_EQ(m.view.messages.shown.back().text, "Not enough partition to write image file!");
}

TEST_F(SimpleFsLoadTest, AFailedLoadGivesItsUnitsBack) {
  const std::string file = cpmOf(10);
  // Write 1 claims the run; a fault at any later write must not keep the units taken.
  for (int n = 2; n <= 5; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    SetUp();
    Opened m(disk->path());
    ASSERT_TRUE(m.selectEntry(1));
    m.stack.target(0).faults().failWriteNumber = n;
    EXPECT_EQ(loadCpmClicked(m.tctx, file), TransferResult::Quiet);
    m.stack.target(0).faults().failWriteNumber = 0;
    catalogue::refreshPartitionList(m.ctx, 0);
    EXPECT_EQ(m.usedStatus(1), "");
    EXPECT_EQ(entryOf(m, 1).runUnits, 0);
    EXPECT_EQ(entryOf(m, 2).runUnits, 1);  // the other run stays
  }
}

// These two move a gigabyte each: the only way to reach the end of a unit.
TEST_F(SimpleFsLoadTest, AFirstUnitNotFollowedByItsSecondStopsEarlyAndTheCopyMovesOn) {
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  // 524289 disc sectors: 2097156 disk sectors, two units; unit 2 is taken, so 1 and 3.
  ASSERT_EQ(loadCpmClicked(m.tctx, cpmOf(524289)), TransferResult::Ok);
  const std::vector<WriteRecord>& writes = m.stack.target(0).writes();
  // The first unit ends its data at first + 2096900; the rest begins at unit 3's first sector.
  auto at = std::find_if(writes.begin(), writes.end(), [](const WriteRecord& w) {
    return w.lba + w.count == unitFirst(1) + 2096900;
  });
  ASSERT_NE(at, writes.end());
  ASSERT_NE(at + 1, writes.end());
  EXPECT_EQ((at + 1)->lba, unitFirst(3));
  uint64_t data = 0;
  for (const WriteRecord& w : writes) {
    EXPECT_TRUE((w.lba >= unitFirst(1) && w.lba + w.count <= unitFirst(2)) ||
                (w.lba >= unitFirst(3) && w.lba + w.count <= unitFirst(4)) ||
                (w.lba == kTable && w.count == 128))
        << w.lba;
    if (w.lba != kTable && w.lba != unitFirst(1) && w.lba != unitLast(3)) data += w.count;
  }
  EXPECT_EQ(data, 2097156u);
  EXPECT_EQ(entryOf(m, 1).nextIndex, 3);
  EXPECT_EQ(entryOf(m, 3).ownerIndex, 1);
  EXPECT_EQ(m.usedStatus(1), "Used (CD)");
}

TEST_F(SimpleFsLoadTest, DataBeyondItsRunIsStoppedByTheLocationGuard) {
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  // Exactly one unit of data claims one unit, which only holds 2096896 data sectors.
  EXPECT_EQ(loadCpmClicked(m.tctx, cpmOf(524288)), TransferResult::Aborted);
  ASSERT_GE(m.view.messages.shown.size(), 2u);
  const size_t n = m.view.messages.shown.size();
  EXPECT_EQ(m.view.messages.shown[n - 2].text, "Load disk localation is not correct!!");
  EXPECT_EQ(m.view.messages.shown[n - 1].text, "Process has been aborted !");
  for (const WriteRecord& w : m.stack.target(0).writes()) {
    EXPECT_TRUE((w.lba >= unitFirst(1) && w.lba + w.count <= unitFirst(2)) ||
                (w.lba == kTable && w.count == 128))
        << w.lba;
  }
  EXPECT_EQ(m.usedStatus(1), "");
  EXPECT_EQ(entryOf(m, 1).runUnits, 0);
}

TEST_F(SimpleFsLoadTest, IsoAndDvmLoadsClaimTheirRunAndClearItsTrailer) {
  const std::string raw = dir.file("raw.iso");
  ASSERT_TRUE(test::writeBytes(raw, test::isoImage(true, 60)));  // 274 packed sectors
  std::vector<uint8_t> dvm = test::dvmRecordBytes(test::dvmRecord(40, {{0, 9}, {10, 39}}));
  const std::vector<uint8_t> data = test::dvmData(40);
  dvm.insert(dvm.end(), data.begin(), data.end());
  const std::string dvmPath = dir.file("in.dvm");
  ASSERT_TRUE(test::writeBytes(dvmPath, dvm));
  struct Case {
    const char* name;
    TransferResult (*load)(TransferContext&, const std::string&);
    std::string path;
    std::vector<WriteRecord> data;
  };
  const Case cases[] = {
      {"raw ISO",
       loadIsoClicked,
       raw,
       {{unitFirst(1) + 4, 128}, {unitFirst(1) + 132, 128}, {unitFirst(1) + 260, 18}}},
      {"DVM", loadDvmClicked, dvmPath, {{unitFirst(1) + 4, 40}, {unitFirst(1) + 44, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Opened m(disk->path());
    ASSERT_TRUE(m.selectEntry(1));
    ASSERT_EQ(c.load(m.tctx, c.path), TransferResult::Ok);
    std::vector<WriteRecord> expected = {{kTable, 128}, {unitFirst(1), 4}, {unitLast(1), 1}};
    expected.insert(expected.end(), c.data.begin(), c.data.end());
    expected.push_back({unitFirst(1), 4});
    EXPECT_EQ(m.stack.target(0).writes(), expected);
    EXPECT_EQ(entryOf(m, 1).runUnits, 1);
  }
}

// A gigabyte again: packed raw sectors fill the first unit up to its early limit, and the
// staged writer carries on in the next unit of the run.
TEST_F(SimpleFsLoadTest, RawIsoBlocksMoveOnToTheNextUnitAtTheEarlyLimit) {
  // 460000 raw sectors: 1074560000 bytes packed, 2098750 disk sectors.
  constexpr uint32_t kSectors = 460000;
  const std::string raw = dir.file("raw.iso");
  ASSERT_TRUE(test::writeSparseFile(raw, uint64_t{kSectors} * 2352, test::isoImage(true, 17)));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(loadIsoClicked(m.tctx, raw), TransferResult::Ok);
  const std::vector<WriteRecord>& writes = m.stack.target(0).writes();
  auto at = std::find_if(writes.begin(), writes.end(), [](const WriteRecord& w) {
    return w.lba + w.count == unitFirst(1) + kFirstUnitLimitSectors;
  });
  ASSERT_NE(at, writes.end());
  ASSERT_NE(at + 1, writes.end());
  EXPECT_EQ((at + 1)->lba, unitFirst(3));
  uint64_t data = 0;
  for (const WriteRecord& w : writes) {
    EXPECT_TRUE(
        (w.lba >= unitFirst(1) && w.lba + w.count <= unitFirst(1) + kFirstUnitLimitSectors) ||
        (w.lba >= unitFirst(3) && w.lba + w.count <= unitFirst(4)) ||
        (w.lba == kTable && w.count == 128))
        << w.lba;
    if (w.lba != kTable && w.lba != unitFirst(1) && w.lba != unitLast(3)) data += w.count;
  }
  EXPECT_EQ(data, (uint64_t{kSectors} * 2336 + 511) / 512);
  EXPECT_EQ(m.usedStatus(1), "Used (ISO)");
}

}  // namespace
}  // namespace dv::transfer
