// Simple FS runs through the whole device stack: small sparse Simple FS disks are opened
// through the layout code and the disk commands, and the image target's write log shows
// exactly which sectors each operation writes, in what order.
#include "transfer/simple_fs_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "catalogue/layout.h"
#include "catalogue/records.h"
#include "support/copier_tables.h"
#include "support/disk_stack.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::transfer {
namespace {

using catalogue::DiskKind;
using catalogue::SimpleFsEntry;
using test::unitFirst;
using test::unitLast;
using test::WriteRecord;
using Bytes = std::vector<uint8_t>;
using Writes = std::vector<WriteRecord>;

// The tests treat a unit as 16384 chunks of 128 sectors; the 252-sector gap between the first
// unit's early limit and its end matches that size. kUnitBytes turns a unit count into the image
// size that claimSimpleFsRun takes.
constexpr uint64_t kUnit = catalogue::kSimpleFsUnitSectors;
constexpr uint64_t kUnitBytes = kUnit * 512;
// Every table update in these tests is one write of all 128 table sectors. With the layout at
// sector 0 that write starts at sector 1, so whole write logs can be compared against this single
// record.
constexpr WriteRecord kTableWrite{1, 128};  // the table area at layoutBase + 1

// Builds an entry that is used as a unit of a run. sizeSectors is always a full unit. position
// counts from 1 within the run, and next 0 marks the last unit or a unit with no link.
SimpleFsEntry unit(uint16_t owner, uint8_t units, uint8_t position, uint16_t next = 0) {
  SimpleFsEntry e;
  e.sizeSectors = catalogue::kSimpleFsUnitSectors;
  e.ownerIndex = owner;
  e.runUnits = units;
  e.unitPosition = position;
  e.nextIndex = next;
  return e;
}

// An entry paired with its table index, so a test can place entries anywhere in the table.
struct Placed {
  uint32_t index;
  SimpleFsEntry entry;
};
using Table = std::vector<Placed>;

// Entry 3's run of units 3, 4 and 5.
const Table kRunAt3 = {{3, unit(3, 3, 1, 4)}, {4, unit(3, 3, 2, 5)}, {5, unit(3, 3, 3)}};

// Joins two tables. a is taken by value, so neither argument is changed.
Table plus(Table a, const Table& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SimpleFsRunsTest : public testing::Test {
 protected:
  // A Simple FS disk with a table of `count` entries (all free but `entries`), room for the
  // sectors of units 1 .. `units` (0: the table alone) and its layout at `base` (a boot
  // record in front when not 0). Opened through locateLayout and readLayout.
  void build(uint16_t count, uint32_t units, const Table& entries, uint64_t base = 0) {
    // Drops any stack left by an earlier build before the image file it was opened on is replaced.
    // Loops call build once per case.
    stack_.reset();
    base_ = base;
    // A disk with no units gets room for the header and the 128 table sectors. Otherwise it
    // reaches the last sector of unit units. With units 7 the file has base + unitLast(7) + 1
    // sectors.
    const uint64_t sectors = units == 0 ? base + 256 : base + unitLast(units) + 1;
    file_ = std::make_unique<test::ImageFile>(dir_.file("disk.img"), sectors);
    ASSERT_TRUE(file_->ok());
    // A non-zero base puts a boot record in sector 0. It stores base - 63 little-endian at byte
    // 458 and 0x55 0xAA in bytes 510 and 511. For kBase 1063 the stored value is 1000. The ASSERT
    // on state_->base() below shows that locateLayout then finds the layout at base.
    if (base != 0) {
      test::Sector mbr{};
      putLe32(mbr.data() + 458, static_cast<uint32_t>(base - 63));
      mbr[510] = 0x55;
      mbr[511] = 0xAA;
      ASSERT_TRUE(file_->write(0, mbr));
    }
    // The area starts with the disk header. The marker goes at byte 512 and entry j goes at 512 +
    // 16 * j, so entry 0's slot is where the marker sits.
    Bytes area(catalogue::kSimpleFsAreaBytes, 0);
    catalogue::encodeDiskHeader(
        test::diskHeader(catalogue::kDvdCopierSignature, count, catalogue::kSimpleFsUnitSectors),
        area.data());
    std::memcpy(area.data() + 512, catalogue::kSimpleFsMarker, 14);
    for (const Placed& p : entries) {
      catalogue::encodeSimpleFsEntry(p.entry, area.data() + 512 + 16 * size_t{p.index});
    }
    ASSERT_TRUE(file_->write(base, area));

    // Everything after this point goes through the same stack and commands that the code under
    // test uses, so its writes show up in target()'s log.
    stack_ = std::make_unique<test::DiskStack>(std::vector<std::string>{file_->path()});
    ASSERT_TRUE(stack_->ok()) << stack_->error();
    device_ = scsi::DeviceSelection{};
    device_.address = stack_->address(0);
    texts_ = std::make_unique<app::TextTable>(stack_->messages(), app::kEnglish);
    ctx_ = std::make_unique<catalogue::LayoutContext>(
        catalogue::LayoutContext{stack_->commands(), device_, *texts_, stack_->messages()});
    state_ = std::make_unique<catalogue::LayoutState>();
    // The layout is found and read the way the program does it. The asserts confirm the disk is
    // seen as Simple FS at the base written above.
    ASSERT_TRUE(catalogue::locateLayout(*ctx_, *state_));
    catalogue::readLayout(*ctx_, *state_);
    ASSERT_EQ(state_->diskKind, DiskKind::SimpleFs);
    ASSERT_EQ(state_->base(), base);
    // The table as built is the baseline for expectOnlyLinksOf and the unchanged-table checks.
    // Writes and messages made while opening are cleared so each test sees only its own operation.
    before_ = table();
    target().clearWrites();
    stack_->messages().shown.clear();
  }

  // The 128 sectors at layoutBase + 1 as they are on the disk: entry j at byte 16 * j.
  Bytes table() const {
    // Reads the file directly rather than through the stack, so checking the table adds nothing to
    // the write log and meets no injected read faults.
    Bytes bytes;
    for (uint64_t s = 0; s < 128; ++s) {
      const test::Sector sector = file_->read(base_ + 1 + s);
      bytes.insert(bytes.end(), sector.begin(), sector.end());
    }
    return bytes;
  }
  static SimpleFsEntry entryOf(const Bytes& table, uint32_t j) {
    return catalogue::decodeSimpleFsEntry(table.data() + 16 * size_t{j});
  }

  // Only bytes 10..15 of `entries` differ between the table before the operation and now.
  void expectOnlyLinksOf(const std::set<uint32_t>& entries, const std::string& name) {
    const Bytes now = table();
    for (size_t o = 0; o < now.size(); ++o) {
      if (now[o] == before_[o]) continue;
      const uint32_t j = static_cast<uint32_t>(o / 16);
      EXPECT_TRUE(entries.count(j) == 1 && o % 16 >= 10)
          << name << ": byte " << o % 16 << " of entry " << j << " changed";
    }
  }
  // Bytes 10..15 of each entry are 0 on the disk.
  void expectCleared(const std::set<uint32_t>& entries, const std::string& name) {
    const Bytes now = table();
    // Each entry's six bytes from offset 10 must all be zero.
    for (uint32_t j : entries) {
      const Bytes links(now.begin() + 16 * j + 10, now.begin() + 16 * j + 16);
      EXPECT_EQ(links, Bytes(6, 0)) << name << ": entry " << j;
    }
  }

  // An image header at unit `first`'s start and a title block at unit `last`'s end.
  void putImage(uint32_t first, uint32_t last) {
    // Writes an image header at the start of unit first and a title block in the last sector of
    // unit last. Release and undo are expected to zero exactly these sectors.
    ASSERT_TRUE(test::putImage(*file_, base_ + unitFirst(first),
                               test::cdImageHeader(catalogue::ImageKind::Cd, 1000),
                               base_ + unitLast(last)));
  }
  bool zeroOnDisk(uint64_t lba, uint32_t count) const {
    for (uint32_t s = 0; s < count; ++s) {
      const test::Sector sector = file_->read(lba + s);
      if (std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; })) {
        return false;
      }
    }
    return true;
  }

  // Disk 0 is the only disk. It logs each write as a (sector, count) record and fails reads or
  // writes by its FaultPlan.
  test::FaultyDisk& target() { return stack_->target(0); }
  const Writes& writes() { return target().writes(); }

  test::TempDir dir_;
  std::unique_ptr<test::ImageFile> file_;
  std::unique_ptr<test::DiskStack> stack_;
  std::unique_ptr<app::TextTable> texts_;
  scsi::DeviceSelection device_;
  std::unique_ptr<catalogue::LayoutContext> ctx_;
  std::unique_ptr<catalogue::LayoutState> state_;
  uint64_t base_ = 0;
  Bytes before_;
};

// ---- claim ---------------------------------------------------------------------------------

TEST_F(SimpleFsRunsTest, ClaimLinksFreeEntriesFromThePartitionUpward) {
  // Entry 2 is not free even with runUnits 0, so "byte 0 marks a unit used" expects the walk to
  // skip from 1 to 3.
  SimpleFsEntry used;  // byte 0 set: not free although its runUnits is 0
  used.byte0 = 1;
  // A free entry with a leftover link. When it becomes the last unit its nextIndex of 6 stays, as
  // the loop below checks against before_.
  SimpleFsEntry stale;  // free, with a nextIndex left over from an earlier run
  stale.nextIndex = 6;
  struct Case {
    const char* name;
    uint16_t count;
    Table entries;
    uint32_t partition;
    uint64_t units;
    std::vector<uint32_t> want;
  };
  const Table runAt5 = {{5, unit(5, 3, 1, 6)}, {6, unit(5, 3, 2, 7)}, {7, unit(5, 3, 3)}};
  // The walk starts at the partition and goes up over free entries to the top entry (count - 1).
  // It then goes on at entry 1 and ends at the entry just below the partition. Example "the walk
  // ends...": from 6 it takes 6 and 7, wraps, skips the taken 2..4, and takes 1 and 5.
  const Case cases[] = {
      {"adjacent free units", 8, kRunAt3, 1, 2, {1, 2}},
      {"around a run", 8, kRunAt3, 2, 3, {2, 6, 7}},
      {"after the top the walk goes on at entry 1", 8, kRunAt3, 6, 4, {6, 7, 1, 2}},
      {"every free entry below the partition", 8, runAt5, 6, 2, {1, 2}},
      {"the walk ends at the entry below the partition",
       8,
       {{2, unit(2, 3, 1, 3)}, {3, unit(2, 3, 2, 4)}, {4, unit(2, 3, 3)}},
       6,
       4,
       {6, 7, 1, 5}},
      // Without its last unit the old run is not released, so its units stay taken.
      {"a partition's incomplete run stays",
       8,
       {{3, unit(3, 3, 1, 4)}, {4, unit(3, 3, 2)}},
       3,
       2,
       {5, 6}},
      {"byte 0 marks a unit used", 8, {{2, used}}, 1, 2, {1, 3}},
      {"the last unit keeps its nextIndex", 8, {{2, stale}}, 1, 2, {1, 2}},
  };
  for (const Case& c : cases) {
    build(c.count, 0, c.entries);
    ClaimedRun run;
    // The table is written only once the walk has found enough units; a failed claim writes
    // nothing.
    ASSERT_EQ(claimSimpleFsRun(*ctx_, *state_, c.partition, c.units * kUnitBytes, run),
              ClaimOutcome::Claimed)
        << c.name;
    EXPECT_EQ(run.entries, c.want) << c.name;
    std::vector<uint64_t> firsts;
    for (uint32_t j : c.want) firsts.push_back(unitFirst(j));
    EXPECT_EQ(run.unitFirstSectors, firsts) << c.name;
    // The trailer sector is the last sector of the unit that comes last in the run, not of the
    // highest-numbered unit.
    EXPECT_EQ(run.trailerSector(), unitLast(c.want.back())) << c.name;
    EXPECT_EQ(writes(), Writes{kTableWrite}) << c.name;

    const Bytes now = table();
    // Each claimed unit records the first entry as owner, the unit count and its 1-based position.
    // It links to the next unit in run order, and the last one keeps whatever nextIndex it had.
    for (size_t k = 0; k < c.want.size(); ++k) {
      const SimpleFsEntry e = entryOf(now, c.want[k]);
      EXPECT_EQ(e.ownerIndex, c.want[0]) << c.name << " unit " << k;
      EXPECT_EQ(e.runUnits, c.units) << c.name << " unit " << k;
      EXPECT_EQ(e.unitPosition, k + 1) << c.name << " unit " << k;
      const uint16_t next = k + 1 < c.want.size() ? static_cast<uint16_t>(c.want[k + 1])
                                                  : entryOf(before_, c.want[k]).nextIndex;
      EXPECT_EQ(e.nextIndex, next) << c.name << " unit " << k;
    }
    expectOnlyLinksOf({c.want.begin(), c.want.end()}, c.name);
  }
}

TEST_F(SimpleFsRunsTest, ClaimSizesTheRunFromTheWholeSectorsOfTheImage) {
  struct Case {
    uint64_t bytes;
    size_t units;
  };
  // The unit count is the number of whole 512-byte sectors divided by the unit size, rounded up,
  // with at least one unit. Example: kUnitBytes + 512 is kUnit + 1 sectors, which needs 2 units. 2
  // * kUnitBytes + 511 is only 2 * kUnit whole sectors, which needs 2 units.
  const Case cases[] = {
      {0, 1},  // an image header still needs a unit
      {511, 1},
      {kUnitBytes, 1},
      {kUnitBytes + 512, 2},
      {2 * kUnitBytes, 2},
      {2 * kUnitBytes + 1, 2},  // a partial sector is not counted
      {2 * kUnitBytes + 511, 2},
      {2 * kUnitBytes + 512, 3},
      {255 * kUnitBytes, 255},
  };
  for (const Case& c : cases) {
    build(300, 0, {});
    ClaimedRun run;
    ASSERT_EQ(claimSimpleFsRun(*ctx_, *state_, 1, c.bytes, run), ClaimOutcome::Claimed) << c.bytes;
    EXPECT_EQ(run.entries.size(), c.units) << c.bytes;
    EXPECT_EQ(entryOf(table(), 1).runUnits, c.units) << c.bytes;
    EXPECT_EQ(entryOf(table(), static_cast<uint32_t>(c.units)).unitPosition, c.units) << c.bytes;
    // The entry just past the run stays free, so no extra unit was taken.
    EXPECT_EQ(entryOf(table(), static_cast<uint32_t>(c.units) + 1).runUnits, 0u) << c.bytes;
  }
}

TEST_F(SimpleFsRunsTest, ClaimThatCannotBeMetWritesNothing) {
  struct Case {
    const char* name;
    uint16_t count;
    Table entries;
    uint32_t partition;
    uint64_t bytes;
  };
  const Table runAt1 = {{1, unit(1, 2, 1, 2)}, {2, unit(1, 2, 2)}};
  // "each free entry counts once": count 5 leaves units 1..4. Entry 1's run holds 1 and 2, so only
  // 3 and 4 are free for three units. The last two cases reject entry 0 and a partition equal to
  // the count.
  const Case cases[] = {
      {"too few free units", 8, kRunAt3, 1, 5 * kUnitBytes},
      // Free: 3 and 4. Taking an entry twice would make up the third unit.
      {"each free entry counts once", 5, runAt1, 3, 3 * kUnitBytes},
      {"more units than a run can count", 300, {}, 1, 255 * kUnitBytes + 512},
      {"entry 0 is no unit", 8, {}, 0, kUnitBytes},
      {"a partition past the table", 8, {}, 8, kUnitBytes},
  };
  for (const Case& c : cases) {
    build(c.count, 0, c.entries);
    ClaimedRun run;
    // Seeded with a stale entry to show that a failed claim empties run.entries itself.
    run.entries = {99};
    EXPECT_EQ(claimSimpleFsRun(*ctx_, *state_, c.partition, c.bytes, run), ClaimOutcome::NoUnits)
        << c.name;
    EXPECT_TRUE(run.entries.empty()) << c.name;
    EXPECT_EQ(writes(), Writes{}) << c.name;
    EXPECT_EQ(table(), before_) << c.name;
  }
}

TEST_F(SimpleFsRunsTest, ClaimOverAnOwnedRunReleasesItFirst) {
  build(8, 7, kRunAt3);
  putImage(3, 5);
  // A recorded image size for the partition, which the claim must reset to 0 once the old run is
  // released.
  state_->simpleFsImageSizes[3] = 6000000;
  ClaimedRun run;
  ASSERT_EQ(claimSimpleFsRun(*ctx_, *state_, 3, 2 * kUnitBytes, run), ClaimOutcome::Claimed);
  EXPECT_EQ(run.entries, (std::vector<uint32_t>{3, 4}));
  // The old image goes first (header, title block), then the table, once.
  EXPECT_EQ(writes(), (Writes{{unitFirst(3), 4}, {unitLast(5), 1}, kTableWrite}));
  EXPECT_TRUE(zeroOnDisk(unitFirst(3), 4));
  EXPECT_TRUE(zeroOnDisk(unitLast(5), 1));
  EXPECT_EQ(state_->simpleFsImageSizes[3], 0u);
  const Bytes now = table();
  EXPECT_EQ(entryOf(now, 3).runUnits, 2);
  EXPECT_EQ(entryOf(now, 3).nextIndex, 4);
  EXPECT_EQ(entryOf(now, 4).unitPosition, 2);
  // Entry 4's link to 5 was cleared by the release. As the new last unit it keeps that 0.
  EXPECT_EQ(entryOf(now, 4).nextIndex, 0);  // released, and left alone as the last unit
  expectCleared({5}, "old last unit");
}

TEST_F(SimpleFsRunsTest, TheOldRunsUnitsCountButItStaysWhenTheNewRunDoesNotFit) {
  // Units 1..5; entry 1's run holds 1 and 2, entry 3's run 3..5: nothing else is free.
  const Table full = plus({{1, unit(1, 2, 1, 2)}, {2, unit(1, 2, 2)}}, kRunAt3);

  // Every unit is taken, so three units fit only because partition 3's own run counts as free.
  build(6, 5, full);
  putImage(3, 5);
  ClaimedRun run;
  ASSERT_EQ(claimSimpleFsRun(*ctx_, *state_, 3, 3 * kUnitBytes, run), ClaimOutcome::Claimed);
  EXPECT_EQ(run.entries, (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(writes(), (Writes{{unitFirst(3), 4}, {unitLast(5), 1}, kTableWrite}));

  build(6, 5, full);
  putImage(3, 5);
  // Four units cannot be found even with the old run counted. The outcome is decided before
  // anything is written, so the old image and table survive untouched.
  EXPECT_EQ(claimSimpleFsRun(*ctx_, *state_, 3, 4 * kUnitBytes, run), ClaimOutcome::NoUnits);
  EXPECT_EQ(writes(), Writes{});
  EXPECT_FALSE(zeroOnDisk(unitFirst(3), 4));  // the old image is still there
  EXPECT_FALSE(zeroOnDisk(unitLast(5), 1));
  EXPECT_EQ(table(), before_);
}

TEST_F(SimpleFsRunsTest, ARunBehindABootRecordIsPlacedFromLayoutBase) {
  constexpr uint64_t kBase = 1063;
  build(8, 2, {}, kBase);
  ClaimedRun run;
  ASSERT_EQ(claimSimpleFsRun(*ctx_, *state_, 1, 2 * kUnitBytes, run), ClaimOutcome::Claimed);
  // Every sector is offset by the layout base: units at kBase + unitFirst and the table at kBase +
  // 1.
  EXPECT_EQ(run.unitFirstSectors,
            (std::vector<uint64_t>{kBase + unitFirst(1), kBase + unitFirst(2)}));
  EXPECT_EQ(writes(), (Writes{{kBase + 1, 128}}));
  EXPECT_EQ(entryOf(table(), 1).nextIndex, 2);

  putImage(1, 2);
  target().clearWrites();
  // list and release find the same run through the shifted table and zero the shifted header and
  // trailer.
  EXPECT_EQ(listSimpleFsRun(*ctx_, *state_, 1), run.unitFirstSectors);
  EXPECT_TRUE(releaseSimpleFsRun(*ctx_, *state_, 1));
  EXPECT_EQ(writes(),
            (Writes{{kBase + unitFirst(1), 4}, {kBase + unitLast(2), 1}, {kBase + 1, 128}}));
}

// ---- release ------------------------------------------------------------------------------

TEST_F(SimpleFsRunsTest, ReleaseClearsEveryUnitOfTheRun) {
  struct Case {
    const char* name;
    Table entries;
    uint32_t partition;
    std::set<uint32_t> units;
    uint32_t firstUnit, lastUnit;
  };
  const Table wrapsAt6 = {{6, unit(6, 3, 1, 7)}, {7, unit(6, 3, 2, 1)}, {1, unit(6, 3, 3)}};
  // In the wrapping case the run is 6, 7, 1. The header is zeroed in unit 6 (position 1) and the
  // trailer in unit 1 (the last position), not in the highest unit.
  const Case cases[] = {
      {"adjacent units", plus(kRunAt3, wrapsAt6), 3, {3, 4, 5}, 3, 5},
      {"a run that wraps below its partition", plus(kRunAt3, wrapsAt6), 6, {6, 7, 1}, 6, 1},
  };
  for (const Case& c : cases) {
    build(8, 7, c.entries);
    putImage(c.firstUnit, c.lastUnit);
    target().clearWrites();
    EXPECT_TRUE(releaseSimpleFsRun(*ctx_, *state_, c.partition)) << c.name;
    EXPECT_EQ(writes(),
              (Writes{{unitFirst(c.firstUnit), 4}, {unitLast(c.lastUnit), 1}, kTableWrite}))
        << c.name;
    EXPECT_TRUE(zeroOnDisk(unitFirst(c.firstUnit), 4)) << c.name;
    EXPECT_TRUE(zeroOnDisk(unitLast(c.lastUnit), 1)) << c.name;
    expectCleared(c.units, c.name);
    expectOnlyLinksOf(c.units, c.name);
  }
}

TEST_F(SimpleFsRunsTest, ReleaseWithoutACompleteRunWritesNothing) {
  struct Case {
    const char* name;
    Table entries;
    uint32_t partition;
  };
  // Release returns true and writes nothing when the partition does not start a complete run. This
  // covers a free entry, a unit that is not position 1, a run missing its first or last position,
  // entry 0, and 9, which is past the 8-entry table.
  const Case cases[] = {
      {"a free partition", kRunAt3, 2},
      {"a unit of another partition's run", kRunAt3, 4},
      {"no last unit", {{3, unit(3, 3, 1, 4)}, {4, unit(3, 3, 2)}}, 3},
      {"no first unit", {{3, unit(3, 2, 2, 4)}, {4, unit(3, 2, 3)}}, 3},
      {"entry 0", {}, 0},
      {"past the table", {}, 9},
  };
  for (const Case& c : cases) {
    build(8, 7, c.entries);
    EXPECT_TRUE(releaseSimpleFsRun(*ctx_, *state_, c.partition)) << c.name;
    EXPECT_EQ(writes(), Writes{}) << c.name;
    EXPECT_EQ(table(), before_) << c.name;
  }
}

// ---- undo ---------------------------------------------------------------------------------

TEST_F(SimpleFsRunsTest, UndoClearsTheRunFromItsPartitionUpward) {
  struct Case {
    const char* name;
    Table entries;
    uint32_t partition;
    uint32_t unitCount;
    uint32_t firstUnit, lastUnit;
    std::set<uint32_t> cleared;
  };
  const Table wrapsAt6 = {{6, unit(6, 3, 1, 7)}, {7, unit(6, 3, 2, 1)}, {1, unit(6, 3, 3)}};
  // Undo zeroes the given header and trailer and clears entries from the partition upward. It
  // clears at most unitCount entries and never wraps to entry 1, so the run 6, 7, 1 keeps entry 1
  // linked.
  const Case cases[] = {
      {"the whole run", kRunAt3, 3, 3, 3, 5, {3, 4, 5}},
      {"no more entries than the unit count", kRunAt3, 3, 2, 3, 5, {3, 4}},
      {"no wrap below the partition", wrapsAt6, 6, 3, 6, 1, {6, 7}},
  };
  for (const Case& c : cases) {
    build(8, 7, c.entries);
    putImage(c.firstUnit, c.lastUnit);
    target().clearWrites();
    EXPECT_TRUE(undoSimpleFsRun(*ctx_, *state_, c.partition, c.unitCount, unitFirst(c.firstUnit),
                                unitLast(c.lastUnit)))
        << c.name;
    EXPECT_EQ(writes(),
              (Writes{{unitFirst(c.firstUnit), 4}, {unitLast(c.lastUnit), 1}, kTableWrite}))
        << c.name;
    EXPECT_TRUE(zeroOnDisk(unitFirst(c.firstUnit), 4)) << c.name;
    EXPECT_TRUE(zeroOnDisk(unitLast(c.lastUnit), 1)) << c.name;
    expectCleared(c.cleared, c.name);
    expectOnlyLinksOf(c.cleared, c.name);
  }
}

TEST_F(SimpleFsRunsTest, UndoRefusesSectorsInFrontOfTheUnits) {
  struct Case {
    const char* name;
    uint32_t partition;
    uint64_t first, trailer;
  };
  // The header or trailer sector lies in front of unit 1, covering the disk header at 0, the table
  // at 1 and the sector just before unit 1. In these cases, and for entry 0, undo returns false
  // before any write.
  const Case cases[] = {
      {"header over the disk header", 3, 0, unitLast(5)},
      {"trailer over the table", 3, unitFirst(3), 1},
      {"trailer just in front of unit 1", 3, unitFirst(3), unitFirst(1) - 1},
      {"entry 0", 0, unitFirst(3), unitLast(5)},
  };
  for (const Case& c : cases) {
    build(8, 7, kRunAt3);
    EXPECT_FALSE(undoSimpleFsRun(*ctx_, *state_, c.partition, 3, c.first, c.trailer)) << c.name;
    EXPECT_EQ(writes(), Writes{}) << c.name;
  }
}

// ---- list ---------------------------------------------------------------------------------

TEST_F(SimpleFsRunsTest, ListFollowsNextIndexWhileTheUnitsAreOwned) {
  struct Case {
    const char* name;
    Table entries;
    uint32_t partition;
    std::vector<uint32_t> want;
  };
  // list follows nextIndex from the partition and takes units only while they are owned by it. It
  // stops after runUnits units, at a repeated entry, at a link of 0 or past the table, or at a
  // unit owned elsewhere. It returns first sectors and never writes.
  const Case cases[] = {
      {"adjacent units", kRunAt3, 3, {3, 4, 5}},
      {"run order, not table order",
       {{2, unit(2, 3, 1, 6)}, {6, unit(2, 3, 2, 1)}, {1, unit(2, 3, 3)}},
       2,
       {2, 6, 1}},
      {"no further than runUnits", {{3, unit(3, 1, 1, 4)}, {4, unit(3, 1, 2)}}, 3, {3}},
      {"a loop ends at the repeated entry",
       {{3, unit(3, 5, 1, 4)}, {4, unit(3, 5, 2, 3)}},
       3,
       {3, 4}},
      {"nextIndex past the table", {{3, unit(3, 3, 1, 9)}}, 3, {3}},
      {"nextIndex 0", {{3, unit(3, 3, 1, 0)}, {4, unit(3, 3, 2)}}, 3, {3}},
      {"a unit owned elsewhere", {{3, unit(3, 3, 1, 4)}, {4, unit(7, 3, 2, 5)}}, 3, {3}},
      {"a partition that owns no run", kRunAt3, 4, {}},
      {"entry 0", kRunAt3, 0, {}},
  };
  for (const Case& c : cases) {
    build(8, 0, c.entries);
    std::vector<uint64_t> want;
    for (uint32_t j : c.want) want.push_back(unitFirst(j));
    EXPECT_EQ(listSimpleFsRun(*ctx_, *state_, c.partition), want) << c.name;
    EXPECT_EQ(writes(), Writes{}) << c.name;
  }
}

// ---- failures -----------------------------------------------------------------------------

TEST_F(SimpleFsRunsTest, FailedTableReadsAndWritesStopTheOperation) {
  struct Case {
    const char* name;
    test::FaultPlan faults;
    // Release, undo: their result. Claim: whether it gave the outcome wanted. List: not empty.
    std::function<bool(catalogue::LayoutContext&, catalogue::LayoutState&)> operation;
    bool result;
    Writes want;
  };
  // Sectors 1..128, the whole table, fail to read.
  test::FaultPlan tableRead;  // the table area cannot be read
  tableRead.failReadFirst = 1;
  tableRead.failReadCount = 128;
  // Fails the nth write counted from 1. The failed write still appears in the log, and nothing is
  // written after it.
  auto writeNumber = [](int n) {
    test::FaultPlan f;
    f.failWriteNumber = n;
    return f;
  };
  // True only when the claim gave the expected outcome and left run.entries empty.
  auto claim = [](uint32_t partition, ClaimOutcome want) {
    return [=](catalogue::LayoutContext& ctx, catalogue::LayoutState& state) {
      ClaimedRun run;
      const bool gave = claimSimpleFsRun(ctx, state, partition, kUnitBytes, run) == want;
      return gave && run.entries.empty();
    };
  };
  auto release = [](catalogue::LayoutContext& ctx, catalogue::LayoutState& state) {
    return releaseSimpleFsRun(ctx, state, 3);
  };
  auto undo = [](catalogue::LayoutContext& ctx, catalogue::LayoutState& state) {
    return undoSimpleFsRun(ctx, state, 3, 3, unitFirst(3), unitLast(5));
  };
  auto list = [](catalogue::LayoutContext& ctx, catalogue::LayoutState& state) {
    return !listSimpleFsRun(ctx, state, 3).empty();
  };
  const WriteRecord header{unitFirst(3), 4}, trailer{unitLast(5), 1};
  // Release writes header, trailer, table in that order, so failing write 3 hits the table. A
  // claim over partition 3's run fails at write 2 on the old title block, before the table. A
  // claim at free entry 1 has the table as its first write.
  const Case cases[] = {
      {"claim, table unread", tableRead, claim(1, ClaimOutcome::ReadFailed), true, {}},
      {"release, table unread", tableRead, release, false, {}},
      {"undo, table unread", tableRead, undo, false, {}},
      {"list, table unread", tableRead, list, false, {}},
      {"release, header write fails", writeNumber(1), release, false, {header}},
      {"release, table write fails",
       writeNumber(3),
       release,
       false,
       {header, trailer, kTableWrite}},
      {"claim, old title block write fails",
       writeNumber(2),
       claim(3, ClaimOutcome::WriteFailed),
       true,
       {header, trailer}},
      {"claim, table write fails",
       writeNumber(1),
       claim(1, ClaimOutcome::WriteFailed),
       true,
       {kTableWrite}},
      {"undo, header write fails", writeNumber(1), undo, false, {header}},
  };
  for (const Case& c : cases) {
    build(8, 7, kRunAt3);
    putImage(3, 5);
    target().faults() = c.faults;
    EXPECT_EQ(c.operation(*ctx_, *state_), c.result) << c.name;
    EXPECT_EQ(writes(), c.want) << c.name;
    // Each failure shows a message, and the table on disk is never changed by a failed operation.
    EXPECT_FALSE(stack_->messages().shown.empty()) << c.name << ": no error box";
    EXPECT_EQ(table(), before_) << c.name;
  }
}

// ---- damaged tables -----------------------------------------------------------------------

TEST_F(SimpleFsRunsTest, ACountPastTheAreaNeverReachesEntriesItDoesNotHold) {
  // 5000 entries counted, 4064 held: the walk wraps after entry 4063. The slots behind it
  // in the sectors read are free-looking zeros a walk must not take.
  build(5000, 0, {{1, unit(1, 1, 1)}});
  ClaimedRun run;
  // From 4063, the last entry held, the walk wraps to entry 1, which is taken, and takes 2. It
  // never takes the zero slots past 4063.
  ASSERT_EQ(claimSimpleFsRun(*ctx_, *state_, 4063, 2 * kUnitBytes, run), ClaimOutcome::Claimed);
  EXPECT_EQ(run.entries, (std::vector<uint32_t>{4063, 2}));
  EXPECT_EQ(writes(), Writes{kTableWrite});
  expectOnlyLinksOf({4063, 2}, "claim");
  EXPECT_EQ(listSimpleFsRun(*ctx_, *state_, 4063),
            (std::vector<uint64_t>{unitFirst(4063), unitFirst(2)}));
  // 4064 is past the entries held, so it owns nothing to list and its release writes nothing.
  EXPECT_TRUE(listSimpleFsRun(*ctx_, *state_, 4064).empty());
  EXPECT_TRUE(releaseSimpleFsRun(*ctx_, *state_, 4064));
  EXPECT_EQ(writes(), Writes{kTableWrite});
}

TEST_F(SimpleFsRunsTest, DamagedLinksNeitherHangNorStrayOutsideTheRun) {
  // Entry 3 counts 200 units; 4 says it is the last and links back to 3; 6 is owned by 3
  // but claims a position past the count and links to itself; 7 belongs to a run of an
  // entry past the table.
  const Table damaged = {{3, unit(3, 200, 1, 4)},
                         {4, unit(3, 200, 200, 3)},
                         {6, unit(3, 7, 5, 6)},
                         {7, unit(9999, 2, 1, 9999)}};
  build(8, 7, damaged);
  putImage(3, 4);

  // The walk from 3 stops at 4 because 4 links back to 3, an entry already taken.
  EXPECT_EQ(listSimpleFsRun(*ctx_, *state_, 3),
            (std::vector<uint64_t>{unitFirst(3), unitFirst(4)}));
  EXPECT_TRUE(listSimpleFsRun(*ctx_, *state_, 7).empty());
  EXPECT_TRUE(releaseSimpleFsRun(*ctx_, *state_, 7));  // owned by an entry past the table
  EXPECT_EQ(writes(), Writes{});

  // One pass over the table finds every unit 3 owns; the ends come from positions 1 and 200.
  EXPECT_TRUE(releaseSimpleFsRun(*ctx_, *state_, 3));
  EXPECT_EQ(writes(), (Writes{{unitFirst(3), 4}, {unitLast(4), 1}, kTableWrite}));
  expectCleared({3, 4, 6}, "release");
  expectOnlyLinksOf({3, 4, 6}, "release");

  // The claim then finds 1..6 free, but not 7, whose owner lies past the table.
  build(8, 7, damaged);
  ClaimedRun run;
  // From 5 the walk takes 5, skips 6 and 7, wraps, and takes 1 and 2. The 8-unit claim from 7
  // cannot be met.
  EXPECT_EQ(claimSimpleFsRun(*ctx_, *state_, 5, 3 * kUnitBytes, run), ClaimOutcome::Claimed);
  EXPECT_EQ(run.entries, (std::vector<uint32_t>{5, 1, 2}));
  EXPECT_EQ(claimSimpleFsRun(*ctx_, *state_, 7, 8 * kUnitBytes, run), ClaimOutcome::NoUnits);
}

// ---- RunCursor ----------------------------------------------------------------------------

// A copy loop as the transfer engine runs it: chunks of at most `chunk` sectors, cut by the
// unit-limit rule, followed by the unit-change rule, until the data is written or the
// cursor leaves the run (sector 0, which the engine's location guard refuses).
struct Copied {
  std::vector<uint64_t> perUnit;  // data sectors written into each unit of the run
  uint64_t left = 0;              // sectors not written
  uint64_t endLba = 0;            // where the cursor stood at the end
  bool strayed = false;           // a chunk left its unit's limit
};

Copied copyThrough(RunCursor& cursor, uint64_t lba, uint64_t sectors, uint32_t chunk) {
  Copied out;
  // One counter per unit of the run, indexed by currentUnit().
  out.perUnit.assign(cursor.units().size(), 0);
  // The loop stops when the data is written or when afterChunk has returned 0. guard bounds it in
  // case the cursor never advances.
  for (int guard = 0; sectors > 0 && lba != 0 && guard < 100000; ++guard) {
    const size_t u = cursor.currentUnit();
    const uint64_t first = cursor.currentFirst();
    // A non-contiguous run's first unit ends at kFirstUnitLimitSectors past its start, 252 sectors
    // before its end. Any other unit ends after kUnit sectors. A chunk crossing this limit marks
    // strayed.
    const uint64_t limit =
        first + (u == 0 && !cursor.contiguous() ? kFirstUnitLimitSectors : kUnit);
    const uint32_t n =
        cursor.limitChunk(lba, static_cast<uint32_t>(std::min<uint64_t>(chunk, sectors)));
    if (lba < first || lba + n > limit) out.strayed = true;
    out.perUnit[u] += n;
    lba += n;
    sectors -= n;
    // afterChunk gives the next sector to write: the same place, the next unit's first sector, or
    // 0 once the run is left.
    lba = cursor.afterChunk(lba);
  }
  out.left = sectors;
  out.endLba = lba;
  return out;
}

TEST(RunCursor, CopiesStayInsideEachUnitsLimit) {
  constexpr uint64_t kFirstUnitData = kFirstUnitLimitSectors - 4;  // 2096896 after the header
  struct Case {
    const char* name;
    std::vector<uint64_t> units;
    uint64_t sectors;
    uint32_t chunk;
    std::vector<uint64_t> perUnit;
    uint64_t left;
    uint64_t endLba;
  };
  // Copying starts four sectors in, after the image header, so a lone first unit takes 2096896
  // sectors. Example "adjacent": kUnit sectors fill the first unit's kUnit - 4 sectors and put 4
  // in the second, ending at unitFirst(3) + 4.
  const Case cases[] = {
      {"one unit holds 2096896 sectors",
       {unitFirst(2)},
       3000000,
       65536,
       {kFirstUnitData},
       3000000 - kFirstUnitData,
       0},
      {"one unit with odd chunks",
       {unitFirst(2)},
       3000000,
       999,
       {kFirstUnitData},
       3000000 - kFirstUnitData,
       0},
      {"one unit filled exactly", {unitFirst(2)}, kFirstUnitData, 65536, {kFirstUnitData}, 0, 0},
      {"apart: the first unit stops 252 sectors early",
       {unitFirst(2), unitFirst(5)},
       kFirstUnitData + 1000,
       65536,
       {kFirstUnitData, 1000},
       0,
       unitFirst(5) + 1000},
      {"adjacent: the first unit fills to its end",
       {unitFirst(2), unitFirst(3)},
       kUnit,
       65536,
       {kUnit - 4, 4},
       0,
       unitFirst(3) + 4},
      {"data past the run's end",
       {unitFirst(2), unitFirst(5)},
       3 * kUnit,
       65536,
       {kFirstUnitData, kUnit},
       3 * kUnit - kFirstUnitData - kUnit,
       0},
      {"a contiguous run past its end",
       {unitFirst(2), unitFirst(3)},
       3 * kUnit,
       1 << 20,
       {kUnit - 4, kUnit},
       kUnit + 4,
       0},
  };
  for (const Case& c : cases) {
    RunCursor cursor(c.units);
    const Copied got = copyThrough(cursor, c.units[0] + 4, c.sectors, c.chunk);
    EXPECT_EQ(got.perUnit, c.perUnit) << c.name;
    EXPECT_EQ(got.left, c.left) << c.name;
    EXPECT_EQ(got.endLba, c.endLba) << c.name;
    EXPECT_FALSE(got.strayed) << c.name;
  }
}

TEST(RunCursor, TheEarlyLimitMarksAChangeEvenBeforeTheUnitsEnd) {
  const uint64_t f = unitFirst(2);
  const uint64_t early = f + kFirstUnitLimitSectors;
  struct Case {
    const char* name;
    uint64_t lba;
    uint32_t sectors;
    uint32_t wantSectors;
    bool moves;  // the next chunk goes to the second unit
  };
  // limitChunk cuts a chunk at the early limit, and afterChunk moves on once a chunk ends at it. A
  // chunk starting at the limit gets 0 sectors but still moves the cursor.
  const Case cases[] = {
      {"ends one short of the limit", early - 101, 100, 100, false},
      {"reaches the limit", early - 100, 100, 100, true},
      {"passes the limit", early - 100, 500, 100, true},
      {"starts at the limit", early, 500, 0, true},
  };
  for (const Case& c : cases) {
    RunCursor cursor({f, unitFirst(5)});
    EXPECT_FALSE(cursor.contiguous()) << c.name;
    EXPECT_EQ(cursor.limitChunk(c.lba, c.sectors), c.wantSectors) << c.name;
    const uint64_t end = c.lba + c.wantSectors;
    EXPECT_EQ(cursor.afterChunk(end), c.moves ? unitFirst(5) : end) << c.name;
    EXPECT_EQ(cursor.currentUnit(), c.moves ? 1u : 0u) << c.name;
  }

  // The second unit has no early limit, and moving past it gives 0 for good.
  RunCursor cursor({f, unitFirst(5)});
  cursor.limitChunk(early - 1, 1);
  ASSERT_EQ(cursor.afterChunk(early), unitFirst(5));
  // The second unit is cut only at its real end: 200 sectors past the early-limit offset pass
  // whole, and 1000 sectors ten short of the end become 10.
  EXPECT_EQ(cursor.limitChunk(unitFirst(5) + kFirstUnitLimitSectors, 200), 200u);
  EXPECT_EQ(cursor.limitChunk(unitLast(5) - 9, 1000), 10u);
  EXPECT_EQ(cursor.afterChunk(unitLast(5) + 1), 0u);
  EXPECT_EQ(cursor.currentFirst(), 0u);
  // Once the run is left, limitChunk no longer cuts and afterChunk stays at 0, so only the
  // engine's guard on sector 0 stops the copy.
  EXPECT_EQ(cursor.limitChunk(0, 1000), 1000u);
  EXPECT_EQ(cursor.afterChunk(1000), 0u);
}

TEST(RunCursor, ContiguousOnlyWhenEveryUnitFollowsTheOneBefore) {
  // Contiguous needs at least two units, each starting where the one before ends, in ascending
  // order. A single unit or an empty run is not contiguous.
  EXPECT_TRUE(RunCursor({unitFirst(2), unitFirst(3), unitFirst(4)}).contiguous());
  EXPECT_TRUE(RunCursor({unitFirst(2), unitFirst(3)}).contiguous());
  EXPECT_FALSE(RunCursor({unitFirst(5), unitFirst(6), unitFirst(9)}).contiguous());
  EXPECT_FALSE(RunCursor({unitFirst(2), unitFirst(4)}).contiguous());
  EXPECT_FALSE(RunCursor({unitFirst(3), unitFirst(2)}).contiguous());
  EXPECT_FALSE(RunCursor({unitFirst(2)}).contiguous());
  EXPECT_FALSE(RunCursor(std::vector<uint64_t>{}).contiguous());
  // An empty cursor has no unit, so its current first sector is 0.
  EXPECT_EQ(RunCursor(std::vector<uint64_t>{}).currentFirst(), 0u);
}

// The DVM rule never cuts a chunk: it only decides where the next one goes.
TEST(RunCursor, TheDvmRuleJumpsOnlyWhereItsRunDoes) {
  constexpr uint32_t kFull = 128;
  // 16382 full chunks after the header fill the first unit up to its sector 2096899;
  // a later unit takes 16384.
  constexpr uint64_t kFirstUnitChunks = 16382;
  // From the header, 16382 chunks of 128 end at first + 2096900, which is the early limit. A later
  // unit holds 16384 whole chunks.
  constexpr uint64_t kUnitChunks = kUnit / kFull;
  struct Jump {
    uint64_t afterChunk;
    uint64_t to;
    // Defaulted so that EXPECT_EQ can compare vectors of jumps.
    bool operator==(const Jump&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> units;
    std::vector<Jump> jumps;
  };
  const Case cases[] = {
      {"units 5, 6, 9 jump from 5 to 6 and from 6 to 9",
       {unitFirst(5), unitFirst(6), unitFirst(9)},
       {{kFirstUnitChunks, unitFirst(6)}, {kFirstUnitChunks + kUnitChunks, unitFirst(9)}}},
      {"units 5, 7, 8 jump from 5 to 7 only",
       {unitFirst(5), unitFirst(7), unitFirst(8)},
       {{kFirstUnitChunks, unitFirst(7)}}},
      {"a contiguous run is written straight through",
       {unitFirst(5), unitFirst(6), unitFirst(7)},
       {}},
      {"a contiguous run ends with its last unit",
       {unitFirst(5), unitFirst(6)},
       {{2 * kUnitChunks, 0}}},
      {"one unit fills to its end", {unitFirst(5)}, {{kUnitChunks, 0}}},
  };
  for (const Case& c : cases) {
    // Under the DVM rule, limitChunk always returns the full 128 sectors. A jump is any afterChunk
    // result other than the chunk's end.
    RunCursor cursor(c.units, UnitRule::Dvm);
    std::vector<Jump> jumps;
    uint64_t lba = c.units[0] + 4;
    // Enough chunks to pass the first two units, ending early once the cursor gives 0.
    for (uint64_t i = 1; i <= kFirstUnitChunks + kUnitChunks + 10 && lba != 0; ++i) {
      ASSERT_EQ(cursor.limitChunk(lba, kFull), kFull) << c.name;
      const uint64_t next = cursor.afterChunk(lba + kFull);
      if (next != lba + kFull) jumps.push_back({i, next});
      lba = next;
    }
    EXPECT_EQ(jumps, c.jumps) << c.name;
  }
}

}  // namespace
}  // namespace dv::transfer
