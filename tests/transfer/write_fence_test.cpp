// Damaged tables and the write fence: a load into a row, or a title edit of it, whose
// entries are not sound and its own must write nothing at all, whatever the list shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/disk_session.h"
#include "catalogue/manager_handlers.h"
#include "catalogue/write_fence.h"
#include "support/copier_tables.h"
#include "support/cpm_files.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"
#include "transfer/cpm_image.h"

namespace dv::transfer {
namespace {

using catalogue::ImageKind;
using catalogue::PartitionEntry;
using test::partitionEntry;

constexpr uint32_t kUnit = 4096;  // sectors per entry in these small tables
constexpr uint16_t kEntries = 6;

uint64_t first(uint32_t i) {
  return test::evenPartitionFirst(i, kUnit);
}

using Opened = test::OpenedManager;

struct DamageCase {
  const char* name;
  const char* signature;
  std::function<void(std::vector<PartitionEntry>&)> damage;
  uint32_t row;                        // the entry whose row the load targets
  catalogue::OpenTitlesResult titles;  // what opening the row's titles gives
};

TEST(WriteFenceLoad, DamagedTablesRefuseTheLoadAndWriteNothing) {
  const DamageCase cases[] = {
      // The disk header begins with the image signature, so the entry lists as a CD image.
      {"entry moved to sector 0", catalogue::kCdCopierSignature, [](auto& e) { e[2].startLba = 0; },
       2, catalogue::OpenTitlesResult::BadLastSector},
      // Another partition's title block starts with the signature too.
      {"entry on another's title block", catalogue::kCdCopierSignature,
       [](auto& e) { e[2].startLba = static_cast<uint32_t>(first(1) + kUnit - 1); }, 2,
       catalogue::OpenTitlesResult::BadLastSector},
      // Entry 2 moved over the second half of entry 1, whose image and title block lie there.
      {"two entries over the same sectors", catalogue::kCdCopierSignature,
       [](auto& e) { e[2].startLba = static_cast<uint32_t>(first(1) + kUnit / 2); }, 1,
       catalogue::OpenTitlesResult::BadLastSector},
      {"entry past the disk's end", catalogue::kCdCopierSignature,
       [](auto& e) { e[5].startLba = static_cast<uint32_t>(first(5) + 8 * kUnit); }, 5,
       catalogue::OpenTitlesResult::NoImage},
      // A run mark damaged from 1 to 4 swallows the two-unit run behind it (marks 2, 1).
      {"run length 1 damaged to 4", catalogue::kAutoPartSignature,
       [](auto& e) {
         e[1].runLength = 4;
         e[2].runLength = 2;
         e[3].runLength = 1;
       },
       1, catalogue::OpenTitlesResult::BadLastSector},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::ImageFile disk(dir.file("d.img"), first(kEntries) + 16);
    std::vector<PartitionEntry> entries = test::evenPartitions(kEntries, kUnit);
    c.damage(entries);
    ASSERT_TRUE(test::writeTable(disk, test::diskHeader(c.signature, kEntries, kUnit), entries));
    ASSERT_TRUE(test::putImage(disk, first(1), test::cdImageHeader(ImageKind::Cd, 50),
                               first(1) + kUnit - 1));
    const std::string cpm = dir.file("in.cpm");
    ASSERT_TRUE(test::writeCpmFile(cpm, test::cpmRecord({{1, 10}})));

    Opened m(disk.path());
    ASSERT_TRUE(m.selectEntry(c.row));
    m.view.messages.answers = {kResultOk, kResultYes};
    EXPECT_EQ(loadCpmClicked(m.tctx, cpm), TransferResult::Quiet);
    EXPECT_TRUE(m.stack.target(0).writes().empty());
    ASSERT_FALSE(m.view.messages.shown.empty());
    EXPECT_EQ(m.view.messages.shown.front().text, "Load disk localation is not correct!!");

    // The title editor asks the same fence: the row's block is refused, nothing written.
    catalogue::TitleFlowContext titles{m.layout, *m.state, m.titles};
    const catalogue::SelectedRow row =
        catalogue::DiskSession::selectedRowOf(m.view.rows[static_cast<size_t>(m.view.selected)]);
    catalogue::OpenedTitles opened;
    const catalogue::OpenTitlesResult open = catalogue::openTitles(titles, row, opened);
    EXPECT_EQ(open, c.titles);
    EXPECT_TRUE(m.stack.target(0).writes().empty());
  }
}

TEST(WriteFenceLoad, SoundRowsAllowExactlyTheirOwnSectors) {
  test::TempDir dir;
  test::ImageFile disk(dir.file("d.img"), first(kEntries) + 16);
  std::vector<PartitionEntry> entries = test::evenPartitions(kEntries, kUnit);
  entries[2].runLength = 2;  // a two-unit run at entry 2
  entries[3].runLength = 1;
  ASSERT_TRUE(test::writeTable(
      disk, test::diskHeader(catalogue::kAutoPartSignature, kEntries, kUnit), entries));
  Opened m(disk.path());

  struct Case {
    uint32_t index;
    uint32_t span;
    uint64_t count;
    bool sound;
  };
  const Case cases[] = {
      {1, 1, kUnit, true}, {2, 2, 2 * kUnit, true},  {2, 1, kUnit, false},     {3, 1, kUnit, false},
      {4, 1, kUnit, true}, {4, 1, kUnit + 1, false}, {5, 2, 2 * kUnit, false}, {0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.span));
    const catalogue::SelectedRow row{c.index, c.index ? first(c.index) : 0, c.count, c.span};
    const catalogue::WriteFence fence = catalogue::rowWriteFence(m.layout, *m.state, row);
    ASSERT_EQ(fence.sound(), c.sound);
    if (!c.sound) continue;
    const uint64_t end = first(c.index) + c.count;
    EXPECT_TRUE(fence.allows(first(c.index), c.count));
    EXPECT_FALSE(fence.allows(first(c.index) - 1, 1));
    EXPECT_FALSE(fence.allows(end - 1, 2));
    EXPECT_FALSE(fence.allows(0, 16));
  }
}

// An image that runs on behind its row may take only the free entries that follow it.
TEST(WriteFenceLoad, SpreadFencesGrowOnlyOverFreeFollowingEntries) {
  test::TempDir dir;
  test::ImageFile disk(dir.file("d.img"), first(kEntries) + 16);
  std::vector<PartitionEntry> entries = test::evenPartitions(kEntries, kUnit);
  entries[4].runLength = 1;  // a one-unit run at entry 4
  ASSERT_TRUE(test::writeTable(
      disk, test::diskHeader(catalogue::kAutoPartSignature, kEntries, kUnit), entries));
  Opened m(disk.path());
  struct Case {
    uint32_t index;
    uint32_t entries;
    bool sound;
  };
  const Case cases[] = {
      {1, 3, true},   // entries 1..3 are free
      {2, 3, false},  // entry 4 holds a run
      {5, 2, false},  // past the table
      {1, 1, true},   // the row alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "+" + std::to_string(c.entries));
    const catalogue::SelectedRow row{c.index, first(c.index), kUnit};
    const catalogue::WriteFence fence =
        catalogue::spreadWriteFence(m.layout, *m.state, row, c.entries);
    ASSERT_EQ(fence.sound(), c.sound);
    if (!c.sound) continue;
    EXPECT_TRUE(fence.allows(first(c.index), uint64_t{c.entries} * kUnit));
    EXPECT_FALSE(fence.allows(first(c.index), uint64_t{c.entries} * kUnit + 1));
    EXPECT_FALSE(fence.allows(first(c.index) - 1, 1));
  }
}

}  // namespace
}  // namespace dv::transfer
