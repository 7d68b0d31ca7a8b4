// Loading .lsi files: the three ways a file finds its slot, the chain a new LSI partition
// joins and leaves again when its load fails, the sectors written and their order, and
// the refusals that write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsi/lsi_table.h"
#include "transfer/lsi_fixture.h"
#include "transfer/lsi_load.h"

namespace dv::transfer {
namespace {

using namespace lsitest;
using test::unitFirst;
using test::WriteRecord;

constexpr uint64_t kData = lsi::kLsiDataOffsetSectors;

class LsiLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = std::make_unique<test::ImageFile>(dir.file("sfs.img"), unitFirst(kUnits));
  }
  std::string file(size_t bytes, const std::string& name = "game.lsi") {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeFile(path, lsiBytes(bytes)));
    return path;
  }
  std::string sparse(uint64_t bytes, const std::string& name = "big.lsi") {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeSparseLsi(path, bytes));
    return path;
  }

  test::TempDir dir;
  std::unique_ptr<test::ImageFile> disk;
};

TEST_F(LsiLoadTest, AFirstFileMakesTheEmptyPartitionAnLsiPartitionOfItsOwn) {
  ASSERT_TRUE(writeDisk(*disk, {}));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(2));
  EXPECT_TRUE(m.view.isEnabled("BTN_Load_LSI"));
  // While the copy runs: the transfer layout without the verify box and the track gauge.
  std::vector<bool> during;
  m.view.onEvents = [&] {
    if (!m.manager.transferRunning || !during.empty()) return;
    for (const char* control : {"Panel_Progress", "CheckBox_Verify", "PercentBar_Track"}) {
      during.push_back(m.view.isVisible(control));
    }
  };
  ASSERT_EQ(loadLsiClicked(m.tctx, file(3 * 512)), TransferResult::Ok);
  EXPECT_EQ(during, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(m.view.isVisible("Panel_Progress"));
  EXPECT_FALSE(m.view.isEnabled("BTN_EditTitle"));
  // The unit's table entry, the file (3 sectors and one of zeros), the table last.
  const std::vector<WriteRecord> expected = {
      {kEntrySector, 1}, {unitFirst(2) + kData, 4}, {unitFirst(2), 4}};
  EXPECT_EQ(m.writes(), expected);
  EXPECT_EQ(m.lastMessage(), "Import file successfully !");
  EXPECT_EQ(m.usedStatus(2), "Used (LSI) ");

  const lsi::LsiHeader h = headerAt(*disk, 2);
  EXPECT_EQ(h.chainLength, 1u);
  EXPECT_EQ(h.previousPartition, 0u);
  EXPECT_EQ(h.nextPartition, 0u);
  EXPECT_EQ(h.partitionNumber, 2u);
  EXPECT_EQ(h.partitionNumberCopy, 2u);
  EXPECT_EQ(h.activeFileCount, 1u);
  EXPECT_EQ(h.tableFlag, 1u);
  EXPECT_EQ(h.entryCount, 1u);
  const lsi::LsiEntry e = slotAt(*disk, 2, 1);
  EXPECT_EQ(e.entryNumber, 1u);
  EXPECT_EQ(e.fileLba, unitFirst(2) + kData);
  EXPECT_EQ(e.fileSectors, 3u);
  EXPECT_EQ(e.name(), "game.lsi");
  const catalogue::SimpleFsEntry unit = catalogue::readSimpleFsEntry(*m.state, 2);
  EXPECT_EQ(unit.ownerIndex, 2);
  EXPECT_EQ(unit.runUnits, 1);
  EXPECT_EQ(unit.unitPosition, 1);
}

TEST_F(LsiLoadTest, AFileTakesOneSectorMoreThanItsWholeSectorsAndItsTailIsZero) {
  struct Case {
    size_t bytes;
    uint32_t fileSectors;
    std::vector<WriteRecord> data;  // relative to the data area
  };
  const Case cases[] = {
      {511, 0, {{0, 1}}},
      {512, 1, {{0, 2}}},
      {1000, 1, {{0, 2}}},
      {512 * 127, 127, {{0, 128}}},
      // Past 128 sectors the file moves in chunks of 128.
      {512 * 128, 128, {{0, 128}, {128, 1}}},
      {512 * 300 + 7, 300, {{0, 128}, {128, 128}, {256, 45}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SetUp();
    ASSERT_TRUE(writeDisk(*disk, {}));
    Opened m(disk->path());
    ASSERT_TRUE(m.selectEntry(1));
    const std::string path = file(c.bytes);
    // Whatever the buffer held before must not reach the disk behind the file's end.
    m.buffers->transfer.fill(0xEE);
    ASSERT_EQ(loadLsiClicked(m.tctx, path), TransferResult::Ok);
    std::vector<WriteRecord> expected = {{kEntrySector, 1}};
    for (const WriteRecord& w : c.data) expected.push_back({unitFirst(1) + kData + w.lba, w.count});
    expected.push_back({unitFirst(1), 4});
    EXPECT_EQ(m.writes(), expected);
    EXPECT_EQ(slotAt(*disk, 1, 1).fileSectors, c.fileSectors);

    // What the disk holds is the file, then zeros to the end of its last sector.
    const std::vector<uint8_t> bytes = lsiBytes(c.bytes);
    const uint64_t sectors = c.bytes / 512 + 1;
    std::vector<uint8_t> onDisk;
    for (uint64_t i = 0; i < sectors; ++i) {
      const test::Sector s = disk->read(unitFirst(1) + kData + i);
      onDisk.insert(onDisk.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), onDisk.begin()));
    EXPECT_TRUE(std::all_of(onDisk.begin() + static_cast<long>(c.bytes), onDisk.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(LsiLoadTest, ADeletedSlotTakesAFileOfUpToItsReservedLength) {
  // Slot 1 deleted with room for 10 sectors (11 occupied), slot 2 present behind it.
  const std::vector<Slot> slots = {{"old.lsi", 4, false, 10}, {"keep.lsi", 2}};
  const uint64_t slot1 = unitFirst(1) + kData;
  const uint64_t slot3 = slot1 + 11 + 3;
  struct Case {
    size_t bytes;
    uint32_t slot;
    uint64_t lba;
  };
  for (const Case& c : {Case{5631, 1, slot1}, Case{5632, 3, slot3}}) {
    SCOPED_TRACE(c.bytes);
    SetUp();
    ASSERT_TRUE(writeDisk(*disk, {1}));
    ASSERT_TRUE(disk->write(unitFirst(1), lsiTable(1, slots)));
    Opened m(disk->path());
    ASSERT_TRUE(m.selectEntry(1));
    ASSERT_EQ(loadLsiClicked(m.tctx, file(c.bytes, "new.lsi")), TransferResult::Ok);
    const uint32_t fileSectors = static_cast<uint32_t>(c.bytes / 512);
    const std::vector<WriteRecord> expected = {{c.lba, fileSectors + 1}, {unitFirst(1), 4}};
    EXPECT_EQ(m.writes(), expected);
    const lsi::LsiEntry e = slotAt(*disk, 1, c.slot);
    EXPECT_EQ(e.fileLba, c.lba);
    EXPECT_EQ(e.fileSectors, fileSectors);
    EXPECT_EQ(e.name(), "new.lsi");
    EXPECT_TRUE(e.present());
    const lsi::LsiHeader h = headerAt(*disk, 1);
    EXPECT_EQ(h.activeFileCount, 2u);
    EXPECT_EQ(h.entryCount, c.slot == 1 ? 2u : 3u);
    if (c.slot == 1) {
      // The reused slot keeps its reserved length.
      EXPECT_EQ(e.hasCapacity, 1);
      EXPECT_EQ(e.capacitySectors, 10u);
    }
  }
}

TEST_F(LsiLoadTest, AnLsiTableWithoutSlotsTakesTheFileAtTheStartOfItsData) {
  // Read as it stands, "slot 0" would put the file at sector 1 of the partition, into the
  // table itself.
  ASSERT_TRUE(writeDisk(*disk, {1}));
  ASSERT_TRUE(disk->write(unitFirst(1), lsiTable(1, {})));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(loadLsiClicked(m.tctx, file(100)), TransferResult::Ok);
  const std::vector<WriteRecord> expected = {{unitFirst(1) + kData, 1}, {unitFirst(1), 4}};
  EXPECT_EQ(m.writes(), expected);
  EXPECT_EQ(slotAt(*disk, 1, 1).fileLba, unitFirst(1) + kData);
  EXPECT_EQ(headerAt(*disk, 1).entryCount, 1u);
}

TEST_F(LsiLoadTest, NamesAreStoredInTheCodePageAndListedBackInUtf8) {
  ASSERT_TRUE(writeDisk(*disk, {}));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(loadLsiClicked(m.tctx, file(100,
                                        "\xC3\xBC"
                                        "ber.lsi")),
            TransferResult::Ok);
  EXPECT_EQ(slotAt(*disk, 1, 1).name(),
            "\xFC"
            "ber.lsi");  // Windows-1252, as English uses
  const lsi::LsiFileList files = lsi::collectPresentFiles(m.layout, unitFirst(1), 1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].displayName,
            "\xC3\xBC"
            "ber.lsi");
}

TEST_F(LsiLoadTest, RefusalsWriteNothing) {
  std::vector<Slot> full;
  for (int i = 0; i < 31; ++i) full.push_back({"f" + std::to_string(i) + ".lsi", 1});
  // 1000 MB in use in one file: 23.9 MB more passes the copier's budget but would run past
  // the end of the partition's unit (the budget does not count the room before the data).
  const std::vector<Slot> thousand = {{"big.lsi", 1000 * 2048}};
  struct Case {
    const char* what;
    std::vector<Slot> slots;  // partition 1's table (none: the partition holds no LSI table)
    bool cdImage;
    uint64_t fileBytes;
    const char* message;
  };
  const Case cases[] = {
      {"31 slots used", full, false, 100, "Out of range, Maximize file of the 31!"},
      {"1000 MB used, 24.0 MB more", thousand, false, 24 * 1048576, "The disc space not enough!"},
      {"1000 MB used, 23.9 MB more", thousand, false, 23 * 1048576 + 943718,
       "The disc space not enough!"},
      {"a first file larger than the data area",
       {},
       false,
       uint64_t{2095104} * 512,
       "The disc space not enough!"},
      {"2 GiB", {}, false, uint64_t{1} << 31, "The disc space not enough!"},
      {"another kind of image", {}, true, 100, "This is not LSI type!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(writeDisk(*disk, {1}));
    if (!c.slots.empty()) {
      ASSERT_TRUE(disk->write(unitFirst(1), lsiTable(1, c.slots)));
    }
    if (c.cdImage) {
      ASSERT_TRUE(test::putImage(*disk, unitFirst(1),
                                 test::cdImageHeader(catalogue::ImageKind::Cd, 100),
                                 test::unitLast(1)));
    }
    Opened m(disk->path());
    ASSERT_TRUE(m.selectEntry(1));
    EXPECT_NE(loadLsiClicked(m.tctx, sparse(c.fileBytes)), TransferResult::Ok);
    EXPECT_TRUE(m.writes().empty());
    EXPECT_EQ(m.lastMessage(), c.message);
  }
}

TEST_F(LsiLoadTest, TheCopiersBudgetCountsWholeMegabytes) {
  const uint64_t used = 1000 * 2048;                          // 1000 MB in sectors
  EXPECT_TRUE(lsiBudgetAllows(23 * 1048576 + 943718, used));  // 23.9 MB: 23 < 24
  EXPECT_FALSE(lsiBudgetAllows(24 * 1048576, used));
  EXPECT_TRUE(lsiBudgetAllows(1023 * 1048576 + 1048575, 0));
  EXPECT_FALSE(lsiBudgetAllows(1024 * 1048576, 0));
  EXPECT_FALSE(lsiBudgetAllows(0, 1024 * 2048));
}

TEST_F(LsiLoadTest, TheMagicIgnoresTheCaseOfItsLetters) {
  const uint8_t upper[] = {0x84, 0x95, 0x59, 0x48, 0x01};
  const uint8_t lower[] = {0x84, 0x95, 0x79, 0x68, 0x01};
  const uint8_t other[] = {0x84, 0x95, 0x59, 0x48, 0x02};
  EXPECT_TRUE(hasLsiFileMagic(upper));
  EXPECT_TRUE(hasLsiFileMagic(lower));
  EXPECT_FALSE(hasLsiFileMagic(other));

  ASSERT_TRUE(writeDisk(*disk, {}));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  const std::string path = dir.file("bad.lsi");
  std::vector<uint8_t> bytes = lsiBytes(100);
  std::copy(other, other + 5, bytes.begin());
  ASSERT_TRUE(writeFile(path, bytes));
  EXPECT_EQ(loadLsiClicked(m.tctx, path), TransferResult::BadFile);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.lastMessage(), "This file can not be used !\n\nPlease re-select file !");
}

TEST_F(LsiLoadTest, StoredNamesAreTheLastPathPartInTheCodePageCutTo31Bytes) {
  std::string bytes;
  ASSERT_TRUE(lsiStoredName("/home/u/game.lsi", app::CodePage::kWindows1252, bytes));
  EXPECT_EQ(bytes, "game.lsi");
  ASSERT_TRUE(lsiStoredName("/x/" + std::string(40, 'a'), app::CodePage::kWindows1252, bytes));
  EXPECT_EQ(bytes, std::string(31, 'a'));
  // Shift-JIS takes two bytes for each kana: 16 of them are cut to 15 (30 bytes), never
  // in the middle of one.
  std::string kana;
  for (int i = 0; i < 16; ++i) kana += "\xE3\x81\x82";  // U+3042
  ASSERT_TRUE(lsiStoredName(kana, app::CodePage::kShiftJis, bytes));
  EXPECT_EQ(bytes.size(), 30u);
  EXPECT_EQ(app::decodeText(bytes, app::CodePage::kShiftJis), kana.substr(0, 45));
  EXPECT_FALSE(lsiStoredName("\xE3\x81\x82.lsi", app::CodePage::kWindows1252, bytes));
}

TEST_F(LsiLoadTest, ASecondLsiPartitionJoinsTheChainBehindItsLastMember) {
  // Chain 3 -> 5; the new partition 1 has the lowest number but goes behind 5.
  ASSERT_TRUE(writeDisk(*disk, {3, 5}));
  ASSERT_TRUE(disk->write(unitFirst(3), lsiTable(3, {{"a.lsi", 1}}, {2, 0, 5})));
  ASSERT_TRUE(disk->write(unitFirst(5), lsiTable(5, {{"b.lsi", 1}}, {2, 3, 0})));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(loadLsiClicked(m.tctx, file(100)), TransferResult::Ok);
  const std::vector<WriteRecord> expected = {{unitFirst(5), 4},
                                             {unitFirst(3), 4},
                                             {kEntrySector, 1},
                                             {unitFirst(1) + kData, 1},
                                             {unitFirst(1), 4}};
  EXPECT_EQ(m.writes(), expected);
  const lsi::LsiHeader first = headerAt(*disk, 3), last = headerAt(*disk, 5),
                       added = headerAt(*disk, 1);
  EXPECT_EQ(first.chainLength, 3u);
  EXPECT_EQ(first.nextPartition, 5u);
  EXPECT_EQ(last.chainLength, 3u);
  EXPECT_EQ(last.nextPartition, 1u);
  EXPECT_EQ(added.chainLength, 3u);
  EXPECT_EQ(added.previousPartition, 5u);
  EXPECT_EQ(added.nextPartition, 0u);
}

TEST_F(LsiLoadTest, ANewPartitionThatFailsPutsTheChainBack) {
  // Writes: 1 the old last member's header, 2 the unit's entry, 3 the data, 4 the table.
  for (int failing = 0; failing <= 4; ++failing) {
    SCOPED_TRACE(failing == 0 ? "aborted" : "write " + std::to_string(failing) + " fails");
    SetUp();
    ASSERT_TRUE(writeDisk(*disk, {3}));
    const std::vector<uint8_t> before = lsiTable(3, {{"a.lsi", 1}});
    ASSERT_TRUE(disk->write(unitFirst(3), before));
    Opened m(disk->path());
    ASSERT_TRUE(m.selectEntry(1));
    if (failing == 0) {
      m.view.onEvents = [&m] { m.manager.abortRequested = true; };
    } else {
      m.stack.target(0).faults().failWriteNumber = failing;
    }
    EXPECT_NE(loadLsiClicked(m.tctx, file(100)), TransferResult::Ok);
    m.stack.target(0).faults().failWriteNumber = 0;
    EXPECT_EQ(tableAt(*disk, 3), before);
    EXPECT_FALSE(lsi::hasLsiSignature(disk->read(unitFirst(1)).data()));
    if (failing == 0) {
      EXPECT_EQ(m.lastMessage(), "Process has been aborted !");
    }
  }
}

TEST_F(LsiLoadTest, AnAbortedAppendLeavesTheTableAsItWas) {
  ASSERT_TRUE(writeDisk(*disk, {1}));
  const std::vector<uint8_t> before = lsiTable(1, {{"a.lsi", 1}});
  ASSERT_TRUE(disk->write(unitFirst(1), before));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  m.view.onEvents = [&m] { m.manager.abortRequested = true; };
  EXPECT_EQ(loadLsiClicked(m.tctx, file(512 * 300)), TransferResult::Aborted);
  // One chunk went down; the table did not.
  const std::vector<WriteRecord> expected = {{unitFirst(1) + kData + 2, 128}};
  EXPECT_EQ(m.writes(), expected);
  EXPECT_EQ(tableAt(*disk, 1), before);
}

TEST_F(LsiLoadTest, ADamagedChainIsRefusedBeforeAnythingIsWritten) {
  // 3 and 5 point at each other in a loop: there is no last member to append to.
  ASSERT_TRUE(writeDisk(*disk, {3, 5}));
  ASSERT_TRUE(disk->write(unitFirst(3), lsiTable(3, {{"a.lsi", 1}}, {2, 5, 5})));
  ASSERT_TRUE(disk->write(unitFirst(5), lsiTable(5, {{"b.lsi", 1}}, {2, 3, 3})));
  Opened m(disk->path());
  ASSERT_TRUE(m.selectEntry(1));
  EXPECT_EQ(loadLsiClicked(m.tctx, file(100)), TransferResult::Quiet);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.lastMessage(), "Load disk localation is not correct!!");
}

TEST_F(LsiLoadTest, TypeCodesOfAnotherDiskAreForgotten) {
  // Disk A has an LSI partition at 105, on its second page; disk B, opened next in the same
  // window, has none. B's first list covers page 1 only, so nothing of B's overwrites A's
  // code for 105: B's first LSI partition must still start a chain of its own.
  constexpr uint16_t kCount = 110;
  auto table = [](test::ImageFile& d, bool withLsi) {
    std::vector<SimpleFsEntry> units(kCount, test::simpleFsUnit(0, 0, 0));
    if (withLsi) units[105] = test::simpleFsUnit(105, 1, 1);
    return d.ok() && test::writeSimpleFsTable(d, kCount, units) &&
           (!withLsi || d.write(unitFirst(105), lsiTable(105, {{"a.lsi", 1}})));
  };
  test::ImageFile a(dir.file("a.img"), unitFirst(kCount)), b(dir.file("b.img"), unitFirst(kCount));
  ASSERT_TRUE(table(a, true) && table(b, false));
  Opened m({a.path(), b.path()});
  catalogue::pageDownClicked(m.ctx);
  ASSERT_EQ(catalogue::rowTypeCode(m.manager, 105), "14");

  catalogue::closeClicked(m.ctx);
  m.manager.managerShown = false;
  m.manager.firstLoad = true;
  m.device.address = m.stack.address(1);
  ASSERT_TRUE(catalogue::openManager(m.ctx));
  EXPECT_EQ(catalogue::rowTypeCode(m.manager, 105), "00");
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(loadLsiClicked(m.tctx, file(100)), TransferResult::Ok);
  const lsi::LsiHeader h = headerAt(b, 1);
  EXPECT_EQ(h.chainLength, 1u);
  EXPECT_EQ(h.previousPartition, 0u);
  EXPECT_TRUE(m.stack.target(0).writes().empty());
}

TEST_F(LsiLoadTest, AMemberOnAPageNeverListedIsFoundOnTheDisk) {
  // Page 1 lists entries 1..100; the chain's only member, 105, lies on page 2, behind a run
  // 102-103 of another image and a free unit 104. The new partition must join that chain,
  // not start a second one. Only run heads are read: a failed read of the free unit or of
  // the run's second unit changes nothing, a failed read of a head stops the load.
  constexpr uint16_t kCount = 110;
  struct Case {
    const char* what;
    uint64_t failRead;  // 0: none
    bool loads;
  };
  const Case cases[] = {
      {"every read works", 0, true},
      {"the free unit cannot be read", unitFirst(104), true},
      {"the run's second unit cannot be read", unitFirst(103), true},
      {"the run's head cannot be read", unitFirst(102), false},
      {"the member cannot be read", unitFirst(105), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ImageFile d(dir.file("far.img"), unitFirst(kCount));
    std::vector<SimpleFsEntry> units(kCount, test::simpleFsUnit(0, 0, 0));
    units[102] = test::simpleFsUnit(102, 2, 1);
    units[103] = test::simpleFsUnit(102, 2, 2);
    units[105] = test::simpleFsUnit(105, 1, 1);
    const std::vector<uint8_t> member = lsiTable(105, {{"a.lsi", 1}});
    ASSERT_TRUE(d.ok() && test::writeSimpleFsTable(d, kCount, units));
    ASSERT_TRUE(d.write(unitFirst(105), member));
    Opened m(d.path());
    ASSERT_FALSE(catalogue::rowTypeBuilt(m.manager, 105));
    ASSERT_TRUE(m.selectEntry(1));
    test::FaultPlan& faults = m.stack.target(0).faults();
    faults.failReadFirst = c.failRead;
    faults.failReadCount = c.failRead == 0 ? 0 : lsi::kLsiTableSectors;

    const TransferResult result = loadLsiClicked(m.tctx, file(100));
    faults.failReadCount = 0;
    if (!c.loads) {
      // The read's error box said why; nothing was written, no chain was started.
      EXPECT_EQ(result, TransferResult::Quiet);
      EXPECT_TRUE(m.writes().empty());
      EXPECT_FALSE(m.view.messages.shown.empty());
      EXPECT_EQ(tableAt(d, 105), member);
      continue;
    }
    ASSERT_EQ(result, TransferResult::Ok);
    const std::vector<WriteRecord> expected = {
        {unitFirst(105), 4}, {kEntrySector, 1}, {unitFirst(1) + kData, 1}, {unitFirst(1), 4}};
    EXPECT_EQ(m.writes(), expected);
    const lsi::LsiHeader old = headerAt(d, 105), added = headerAt(d, 1);
    EXPECT_EQ(old.chainLength, 2u);
    EXPECT_EQ(old.previousPartition, 0u);
    EXPECT_EQ(old.nextPartition, 1u);
    EXPECT_EQ(added.chainLength, 2u);
    EXPECT_EQ(added.previousPartition, 105u);
    EXPECT_EQ(added.nextPartition, 0u);
  }
}

TEST_F(LsiLoadTest, OtherDisksHaveNoLsiLoad) {
  test::ImageFile cd(dir.file("cd.img"), test::kSmallCdCopierSectors);
  ASSERT_TRUE(cd.ok() && test::writeSmallCdCopier(cd));
  Opened m(cd.path());
  ASSERT_GT(m.view.rowCount(), 0);
  m.view.selectRow(0);
  catalogue::selectPartitionRow(m.ctx, 0);
  EXPECT_FALSE(m.view.isEnabled("BTN_Load_LSI"));
  EXPECT_EQ(loadLsiClicked(m.tctx, file(100)), TransferResult::Quiet);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_TRUE(m.view.messages.shown.empty());
}

}  // namespace
}  // namespace dv::transfer
