// Deleting images on every kind of disk and single LSI files: the sectors written and their
// order, the LSI chain kept whole, No that never deletes, and damage that makes the delete
// refuse before it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "transfer/image_delete.h"
#include "transfer/lsi_fixture.h"

namespace dv::transfer {
namespace {

using namespace lsitest;
using test::unitFirst;
using test::unitLast;
using test::WriteRecord;

// Used as the LBA of the 128-sector table write that ends each release in the expected write lists
// below; the final unit header write comes after it.
constexpr uint64_t kSimpleFsTable = 1;  // the 128 sectors of the run table

// Queues the result the delete's question box is given. It is pushed before deleteClicked so the
// box finds its answer waiting.
void answer(Opened& m, int result) {
  m.view.messages.answers.push_back(result);
}

// The "five sectors" are the 4-sector image header at the partition's first sector plus its single
// last sector. No must leave both untouched.
TEST(ImageDelete, OnACdCopierFiveSectorsAndNoChangesNothing) {
  test::TempDir dir;
  test::ImageFile disk(dir.file("cd.img"), test::kSmallCdCopierSectors);
  ASSERT_TRUE(disk.ok() && test::writeSmallCdCopier(disk));
  ASSERT_TRUE(test::putImage(disk, test::smallPartitionFirst(2),
                             test::cdImageHeader(catalogue::ImageKind::Cd, 100),
                             test::smallPartitionLast(2)));
  Opened m(disk.path());
  ASSERT_TRUE(m.selectEntry(2));
  ASSERT_EQ(m.usedStatus(2), "Used (CD)");

  // No: the question is still shown as the last message, but the outcome is Declined and nothing
  // is written.
  answer(m, kResultNo);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Declined);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.lastMessage(), "Do you want to delete the image of this partition ?");

  // A second click on the same opened manager, now answered Yes, does the delete.
  answer(m, kResultYes);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Deleted);
  const std::vector<WriteRecord> expected = {{test::smallPartitionFirst(2), 4},
                                             {test::smallPartitionLast(2), 1}};
  EXPECT_EQ(m.writes(), expected);
  EXPECT_EQ(m.usedStatus(2), "");
  // Every wait the delete began has been ended again.
  EXPECT_EQ(m.view.waitDepth, 0);
}

// The builder's disks: a double-layer DVD over two partitions, an auto-partition run.
struct Built {
  // The build's error text is dropped; callers check ok before using path or disk.
  explicit Built(builder::CopierDiskDescription (*describe)()) {
    std::string error;
    ok = builder::buildCopierDisk(describe(), path, disk, error);
  }
  // If no placement carries the index, the first placement is returned. Callers therefore assert
  // entries to be sure they got the one they asked for.
  const builder::BuiltPlacement& placement(uint32_t index) const {
    for (const builder::BuiltPlacement& p : disk.placements) {
      if (p.index == index) return p;
    }
    return disk.placements.front();
  }
  // dir must stay declared before path: members are initialised in declaration order, and path's
  // initialiser calls dir.file.
  test::TempDir dir;
  std::string path = dir.file("built.img");
  builder::BuiltDisk disk;
  bool ok = false;
};

// The name must be one the builder knows, since the result is dereferenced unchecked.
const builder::SampleDisk& sample(const char* name) {
  return *builder::findSampleDisk(name);
}

// This placement spans two entries, so its last sector lies in the next partition's area. The
// delete still writes only the header at firstSector and that one last sector.
TEST(ImageDelete, ADoubleLayerDvdLosesTheTitleBlockOfItsSecondPartition) {
  Built b(sample("dvd").describe);
  ASSERT_TRUE(b.ok);
  const builder::BuiltPlacement& dl = b.placement(2);
  ASSERT_EQ(dl.entries, 2u);
  Opened m(b.path);
  ASSERT_TRUE(m.selectEntry(2));
  answer(m, kResultYes);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Deleted);
  const std::vector<WriteRecord> expected = {{dl.firstSector, 4}, {dl.lastSector, 1}};
  EXPECT_EQ(m.writes(), expected);
  EXPECT_GT(dl.lastSector, b.placement(2).firstSector + 9437184);  // in partition 3
  EXPECT_EQ(m.usedStatus(2), "");
}

// A run of 6 entries starting at 5 covers entries 5 through 10. Freeing it writes the header, the
// last sector, and then the table with those six run lengths set to 0.
TEST(ImageDelete, AnAutoPartitionRunIsFreed) {
  Built b(sample("autopart").describe);
  ASSERT_TRUE(b.ok);
  const builder::BuiltPlacement& run = b.placement(5);
  ASSERT_EQ(run.entries, 6u);
  Opened m(b.path);
  ASSERT_TRUE(m.selectEntry(5));
  answer(m, kResultYes);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Deleted);
  const std::vector<WriteRecord> writes = m.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], (WriteRecord{run.firstSector, 4}));
  EXPECT_EQ(writes[1], (WriteRecord{run.lastSector, 1}));
  EXPECT_EQ(writes[2].lba, m.state->tableAreaLba);  // the table, with the run cleared
  for (uint32_t i = 5; i < 11; ++i) {
    EXPECT_EQ(catalogue::readPartitionEntry(*m.state, i).runLength, 0) << i;
  }
  // Entry 0 belongs to another run, whose length of 2 must survive the table rewrite.
  EXPECT_EQ(catalogue::readPartitionEntry(*m.state, 0).runLength, 2);  // the other runs stay
}

class SimpleFsDeleteTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The image is sized to unitFirst(kUnits) sectors, so it ends where unit kUnits would begin.
  test::ImageFile disk{dir.file("sfs.img"), unitFirst(kUnits)};
};

// The third lsiTable argument is {chainLength, previous, next}. Unit 1's {3, 0, 3} makes it the
// head, and unit 5's {3, 3, 0} makes it the tail.
TEST_F(SimpleFsDeleteTest, TheMiddleMemberOfAChainOfThreeLeavesItsNeighboursLinked) {
  // Created in the order 1, 3, 5.
  ASSERT_TRUE(writeDisk(disk, {1, 3, 5}));
  ASSERT_TRUE(disk.write(unitFirst(1), lsiTable(1, {{"a.lsi", 1}}, {3, 0, 3})));
  ASSERT_TRUE(disk.write(unitFirst(3), lsiTable(3, {{"b.lsi", 1}}, {3, 1, 5})));
  ASSERT_TRUE(disk.write(unitFirst(5), lsiTable(5, {{"c.lsi", 1}}, {3, 3, 0})));
  Opened m(disk.path());
  ASSERT_TRUE(m.selectEntry(3));
  answer(m, kResultYes);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Deleted);
  // The neighbours, the unit's own entry, the release (header, last sector, table), and
  // the header once more.
  const std::vector<WriteRecord> expected = {
      {unitFirst(1), 4}, {unitFirst(5), 4},     {kEntrySector, 1}, {unitFirst(3), 4},
      {unitLast(3), 1},  {kSimpleFsTable, 128}, {unitFirst(3), 4}};
  EXPECT_EQ(m.writes(), expected);
  // After the unlink, 1 and 5 point at each other and both record a chain length of 2 instead of
  // 3.
  const lsi::LsiHeader first = headerAt(disk, 1), last = headerAt(disk, 5);
  EXPECT_EQ(first.nextPartition, 5u);
  EXPECT_EQ(first.previousPartition, 0u);
  EXPECT_EQ(first.chainLength, 2u);
  EXPECT_EQ(last.previousPartition, 1u);
  EXPECT_EQ(last.nextPartition, 0u);
  EXPECT_EQ(last.chainLength, 2u);
  // Unit 3's header no longer carries the LSI signature, and its simple-FS entry gives back its
  // units.
  EXPECT_FALSE(lsi::hasLsiSignature(disk.read(unitFirst(3)).data()));
  EXPECT_EQ(catalogue::readSimpleFsEntry(*m.state, 3).runUnits, 0);
  EXPECT_EQ(m.usedStatus(3), "");
  EXPECT_EQ(m.usedStatus(1), "Used (LSI) ");
}

// Each pass rebuilds the same three-member chain, so every failing write number starts from an
// identical disk.
TEST_F(SimpleFsDeleteTest, AFaultAtAnyWriteLeavesADiskThatASecondDeleteFinishes) {
  // Writes: 1 and 2 the neighbours, 3 the unit's entry, 4..6 the release, 7 the header.
  for (int failing = 1; failing <= 7; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    ASSERT_TRUE(writeDisk(disk, {1, 3, 5}));
    const std::vector<uint8_t> one = lsiTable(1, {{"a.lsi", 1}}, {3, 0, 3});
    const std::vector<uint8_t> five = lsiTable(5, {{"c.lsi", 1}}, {3, 3, 0});
    ASSERT_TRUE(disk.write(unitFirst(1), one));
    ASSERT_TRUE(disk.write(unitFirst(3), lsiTable(3, {{"b.lsi", 1}}, {3, 1, 5})));
    ASSERT_TRUE(disk.write(unitFirst(5), five));
    Opened m(disk.path());
    ASSERT_TRUE(m.selectEntry(3));
    // Only the failing-th write of this delete fails; every later write goes through.
    m.stack.target(0).faults().failWriteNumber = failing;
    answer(m, kResultYes);
    EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Refused);
    m.stack.target(0).faults().failWriteNumber = 0;
    // When write 2 fails, write 1 has already rewritten unit 1. The equality check therefore
    // requires the delete to put unit 1's table back.
    if (failing <= 2) {
      // The unlink stopped half way: the neighbours are as they were.
      EXPECT_EQ(tableAt(disk, 1), one);
      EXPECT_EQ(tableAt(disk, 5), five);
    }
    // The fault is cleared and the same manager is reused without reopening. Whatever state the
    // first attempt left, a second delete must finish it and give the same chain as a clean
    // delete.
    ASSERT_TRUE(m.selectEntry(3));
    answer(m, kResultYes);
    const DeleteOutcome again = deleteClicked(m.ctx);
    // Past the unlink the partition is out of the chain; what the fault left of its unit
    // the second delete clears.
    EXPECT_EQ(again, DeleteOutcome::Deleted);
    const lsi::LsiHeader first = headerAt(disk, 1), last = headerAt(disk, 5);
    EXPECT_EQ(first.nextPartition, 5u);
    EXPECT_EQ(last.previousPartition, 1u);
    EXPECT_EQ(first.chainLength, 2u);
    EXPECT_EQ(last.chainLength, 2u);
    EXPECT_FALSE(lsi::hasLsiSignature(disk.read(unitFirst(3)).data()));
    EXPECT_EQ(m.usedStatus(3), "");
  }
}

// With no neighbours there is no unlink, so the write list starts at the unit's own entry sector.
TEST_F(SimpleFsDeleteTest, TheOnlyMemberTouchesNoOtherHeader) {
  ASSERT_TRUE(writeDisk(disk, {3}));
  ASSERT_TRUE(disk.write(unitFirst(3), lsiTable(3, {{"b.lsi", 1}})));
  Opened m(disk.path());
  ASSERT_TRUE(m.selectEntry(3));
  answer(m, kResultYes);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Deleted);
  const std::vector<WriteRecord> expected = {{kEntrySector, 1},
                                             {unitFirst(3), 4},
                                             {unitLast(3), 1},
                                             {kSimpleFsTable, 128},
                                             {unitFirst(3), 4}};
  EXPECT_EQ(m.writes(), expected);
}

// Unit 3's {2, 1, 0} names unit 1 as its previous member. The check that unit 1 holds a table
// fails, and the delete refuses before its first write.
TEST_F(SimpleFsDeleteTest, ADamagedChainIsRefusedBeforeAnythingIsWritten) {
  // 3 says 1 comes before it, but 1 holds no LSI table.
  ASSERT_TRUE(writeDisk(disk, {1, 3}));
  ASSERT_TRUE(disk.write(unitFirst(3), lsiTable(3, {{"b.lsi", 1}}, {2, 1, 0})));
  Opened m(disk.path());
  ASSERT_TRUE(m.selectEntry(3));
  answer(m, kResultYes);
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Refused);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.lastMessage(), "Load disk localation is not correct!!");
}

// No answer is queued in this test. The fourth lsiTable field is the reserved length, and false
// marks c.lsi as not present, so unit 3 has no file left to offer.
TEST_F(SimpleFsDeleteTest, NoOnAnLsiPartitionOffersItsFilesAndNeverDeletes) {
  ASSERT_TRUE(writeDisk(disk, {1, 3}));
  // 1: one present file; 3: its only file deleted.
  ASSERT_TRUE(disk.write(unitFirst(1), lsiTable(1, {{"a.lsi", 1}, {"b.lsi", 2}}, {2, 0, 3})));
  ASSERT_TRUE(disk.write(unitFirst(3), lsiTable(3, {{"c.lsi", 1, false, 1}}, {2, 1, 0})));
  Opened m(disk.path());

  ASSERT_TRUE(m.selectEntry(3));
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::Declined);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.usedStatus(3), "Used (LSI) ");

  // Unit 1 has two present files, so instead of deleting the image the click opens the file dialog
  // listing them.
  ASSERT_TRUE(m.selectEntry(1));
  EXPECT_EQ(deleteClicked(m.ctx), DeleteOutcome::FileDialog);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.view.listItems["LsiSelectBox"], (std::vector<std::string>{"a.lsi", "b.lsi"}));
  for (const char* shown : {"LsiSelectBox", "LSIOKBtnDel", "LSICancelBtnDel"}) {
    EXPECT_TRUE(m.view.isVisible(shown)) << shown;
  }
  EXPECT_FALSE(m.view.isEnabled("ListView_Partitions"));
  // Cancelling hides the dialog and re-enables the partition list. The verify box and title button
  // stay off, and nothing is written.
  lsiDeleteCancelClicked(m.ctx);
  EXPECT_FALSE(m.view.isVisible("LsiSelectBox"));
  EXPECT_FALSE(m.view.isVisible("CheckBox_Verify"));
  EXPECT_FALSE(m.view.isEnabled("BTN_EditTitle"));
  EXPECT_TRUE(m.view.isEnabled("ListView_Partitions"));
  EXPECT_TRUE(m.writes().empty());
}

TEST_F(SimpleFsDeleteTest, DeletingAFileMarksItsSlotAndKeepsItsRoom) {
  // Slot 2 was reused: its reserved length (9) stays whatever the present file's size.
  ASSERT_TRUE(writeDisk(disk, {1}));
  ASSERT_TRUE(
      disk.write(unitFirst(1), lsiTable(1, {{"a.lsi", 6}, {"b.lsi", 2, true, 9}, {"c.lsi", 1}})));
  // pick is the list index from 0; slot and capacity are what the table must then show for that
  // file.
  struct Case {
    int pick;
    uint32_t slot;
    uint32_t capacity;
  };
  // Slot 1 had no reserved length, so its size of 6 becomes its capacity. Slot 2 keeps its
  // reserved 9 even though its file holds 2.
  for (const Case& c : {Case{0, 1, 6}, Case{1, 2, 9}}) {
    SCOPED_TRACE(c.slot);
    // A fresh manager per case keeps writes() to this case's single table write.
    Opened m(disk.path());
    ASSERT_TRUE(m.selectEntry(1));
    ASSERT_EQ(deleteClicked(m.ctx), DeleteOutcome::FileDialog);
    const lsi::LsiEntry before = slotAt(disk, 1, c.slot);
    m.view.listSelection["LsiSelectBox"] = c.pick;
    EXPECT_TRUE(lsiDeleteOkClicked(m.ctx));
    const std::vector<WriteRecord> expected = {{unitFirst(1), 4}};
    EXPECT_EQ(m.writes(), expected);
    EXPECT_EQ(m.lastMessage(), "Delete file OK");
    const lsi::LsiEntry e = slotAt(disk, 1, c.slot);
    EXPECT_FALSE(e.present());
    EXPECT_EQ(e.hasCapacity, 1);
    EXPECT_EQ(e.capacitySectors, c.capacity);
    EXPECT_EQ(e.fileLba, before.fileLba);
    EXPECT_EQ(e.fileSectors, before.fileSectors);
    EXPECT_EQ(e.name(), before.name());
    const lsi::LsiHeader h = headerAt(disk, 1);
    // The slot is only marked absent: 2 of the 3 entries stay active, and the entry count stays at
    // 3.
    EXPECT_EQ(h.activeFileCount, 2u);
    EXPECT_EQ(h.entryCount, 3u);
    EXPECT_FALSE(m.view.isVisible("LsiSelectBox"));
    EXPECT_EQ(m.view.waitDepth, 0);
    // The table is restored so the next case starts from three present files.
    ASSERT_TRUE(
        disk.write(unitFirst(1), lsiTable(1, {{"a.lsi", 6}, {"b.lsi", 2, true, 9}, {"c.lsi", 1}})));
  }
}

TEST_F(SimpleFsDeleteTest, WithoutAPickTheFileDialogClosesAndNothingIsWritten) {
  ASSERT_TRUE(writeDisk(disk, {1}));
  ASSERT_TRUE(disk.write(unitFirst(1), lsiTable(1, {{"a.lsi", 6}})));
  Opened m(disk.path());
  ASSERT_TRUE(m.selectEntry(1));
  ASSERT_EQ(deleteClicked(m.ctx), DeleteOutcome::FileDialog);
  // With nothing picked the OK returns false and only closes the dialog, leaving the list enabled
  // and no wait open.
  EXPECT_FALSE(lsiDeleteOkClicked(m.ctx));
  EXPECT_EQ(m.lastMessage(), "Select one file item, Please");
  EXPECT_TRUE(m.writes().empty());
  EXPECT_FALSE(m.view.isVisible("LsiSelectBox"));
  EXPECT_TRUE(m.view.isEnabled("ListView_Partitions"));
  EXPECT_EQ(m.view.waitDepth, 0);
}

}  // namespace
}  // namespace dv::transfer
