// The partition list through the whole stack: copier disks of each kind are written into
// sparse image files, opened as the manager window opens them, and the rows, labels and
// button states are read back from a scripted view.
#include "catalogue/partition_list.h"

#include "catalogue/control_names.h"
#include "catalogue/manager_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "support/copier_tables.h"
#include "support/counting_commands.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using namespace builder;

using test::ImageFile;
using testing::ElementsAre;

using test::diskHeader;
using test::evenPartitions;

// The manager's state objects over one image file, opened as the window opens it.
struct Manager {
  explicit Manager(const std::string& path) : stack({path}) {
    EXPECT_TRUE(stack.ok()) << stack.error();
    device.address = stack.address(0);
  }

  bool open() {
    manager.firstLoad = true;
    return openManager(ctx);
  }
  void select(int row) {
    view.selectRow(row);
    selectPartitionRow(ctx, row);
  }
  std::vector<std::string> column(size_t subItem) const {
    std::vector<std::string> out;
    for (const ListRow& r : view.rows) out.push_back(r.subItems[subItem]);
    return out;
  }

  test::DiskStack stack;
  test::FakeManagerView view;
  app::TextTable texts{view, app::kEnglish};
  scsi::DeviceSelection device;
  std::unique_ptr<LayoutState> state = std::make_unique<LayoutState>();
  ManagerState manager;
  TitleEditorState titles;
  LayoutContext layout{stack.commands(), device, texts, view};
  ManagerContext ctx{layout, *state, manager, titles, view};
};

ListRow makeRow(std::string caption, std::array<std::string, kRowSubItems> sub, uint32_t data) {
  return ListRow{std::move(caption), std::move(sub), data};
}

// Builds a sample disk into `path`: empty, or why it could not.
std::string buildSample(const SampleDisk& sample, const std::string& path, BuiltDisk& built) {
  std::string error;
  return buildCopierDisk(sample.describe(), path, built, error) ? "" : "not built: " + error;
}

TEST(ManagerViewNames, AControlTheWindowDoesNotHaveFailsTheTest) {
  test::FakeManagerView view;
  view.setVisible(ui::BTN_Load_CPM, false);
  EXPECT_FALSE(view.isVisible(ui::BTN_Load_CPM));
  EXPECT_DEATH(view.setVisible("BTN_Load_CMP", true), "no control named \"BTN_Load_CMP\"");
  EXPECT_DEATH(view.setText("Label_Remian", ""), "no control named");
}

TEST(RowCaption, BijectiveLettersAndAutoPartitionDigits) {
  struct Case {
    uint32_t index;
    bool autoPartition;
    const char* caption;
  };
  const Case cases[] = {{1, false, "1-A"},    {26, false, "26-Z"},    {27, false, "27-AA"},
                        {28, false, "28-AB"}, {702, false, "702-ZZ"}, {703, false, "703-AAA"},
                        {0, false, "0-"},     {0, true, "0-A0"},      {12, true, "12-B2"},
                        {99, true, "99-J9"}};
  for (const Case& c : cases) EXPECT_EQ(rowCaption(c.index, c.autoPartition), c.caption);
}

TEST(PartitionList, CdCopierRowsCarryKindSizeTitlesAndSectors) {
  test::TempDir dir;
  constexpr uint32_t kSize = 4096;
  ImageFile file(dir.file("cd.img"), 8192 + 30 * kSize);
  ASSERT_TRUE(
      test::writeTable(file, diskHeader(kCdCopierSignature, 30, kSize), evenPartitions(30, kSize)));
  auto first = [](uint32_t i) { return uint64_t{8192} + (i - 1) * kSize; };
  ASSERT_TRUE(test::putImage(file, first(1), test::cdImageHeader(ImageKind::Cd, 1000),
                             first(1) + kSize - 1, "CD"));
  ASSERT_TRUE(test::putImage(file, first(2), test::cdImageHeader(ImageKind::Iso, 362),
                             first(2) + kSize - 1, "ISO"));
  ASSERT_TRUE(file.write(first(4), test::lsiTableOneFile(first(4))));
  // A title block in lower-case letters is not one: the titles stay empty.
  test::Sector lower = test::titleBlock("x", "y", "z", "w");
  std::memcpy(lower.data(), "korvacopier", 11);
  ASSERT_TRUE(file.write(first(5), test::cdImageHeader(ImageKind::Cd, 10)));
  ASSERT_TRUE(file.write(first(5) + kSize - 1, lower));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  EXPECT_TRUE(m.manager.managerShown);
  EXPECT_EQ(m.view.text("Label_PartSize"), "CD Partition");
  EXPECT_TRUE(m.view.isVisible("Label_PartSize"));
  EXPECT_FALSE(m.view.isVisible("BTN_Load_DVM"));
  EXPECT_FALSE(m.view.isVisible("BTN_Export_DVM"));
  EXPECT_FALSE(m.view.isVisible("BACK_PAGE"));
  ASSERT_EQ(m.view.rows.size(), 29u);  // entries 1 .. 29
  EXPECT_EQ(m.view.rows[26].caption, "27-AA");

  const std::string f1 = std::to_string(first(1)), f2 = std::to_string(first(2));
  // 1150 and 512 disc sectors (the lead-out counts 150 more): 2.2 MB and 1.0 MB.
  EXPECT_EQ(
      m.view.rows[0],
      makeRow("1-A", {"Used (CD)", "2.2 MB", "CD", "Sub A", "Sub B", "Note", "1", f1, "4096"}, 1));
  EXPECT_EQ(m.view.rows[1],
            makeRow("2-B",
                    {"Used (ISO)", "1.0 MB", "ISO", "Sub A", "Sub B", "Note", "2", f2, "4096"}, 1));
  EXPECT_EQ(m.view.rows[2],
            makeRow("3-C", {"", "", "", "", "", "", "3", std::to_string(first(3)), "4096"}, 1));
  // LSI: 2048 sectors in use, no titles.
  EXPECT_EQ(
      m.view.rows[3],
      makeRow("4-D",
              {"Used (LSI) ", "1.0 MB", "", "", "", "", "4", std::to_string(first(4)), "4096"}, 1));
  EXPECT_THAT(std::vector<std::string>(m.view.rows[4].subItems.begin() + 2,
                                       m.view.rows[4].subItems.begin() + 6),
              ElementsAre("", "", "", ""));

  EXPECT_EQ(rowTypeCode(m.manager, 1), "11");
  EXPECT_EQ(rowTypeCode(m.manager, 2), "12");
  EXPECT_EQ(rowTypeCode(m.manager, 3), "00");
  EXPECT_EQ(rowTypeCode(m.manager, 4), "14");
  EXPECT_EQ(rowTypeCode(m.manager, 500), "00");
  EXPECT_EQ(m.view.selected, 0);
  EXPECT_EQ(m.view.waitDepth, 0);
  EXPECT_EQ(m.view.updates, 0);
  EXPECT_EQ(m.view.eventsProcessed, 29);
  EXPECT_TRUE(m.view.messages.shown.empty());
  EXPECT_FALSE(m.device.useShortCommands);
}

TEST(PartitionList, DlCopierShowsNoRowAbove217) {
  test::TempDir dir;
  constexpr uint32_t kDl = 9856617;
  constexpr uint16_t kCount = 224;  // the most a table in the header area holds
  ImageFile file(dir.file("dl.img"), 8192 + uint64_t{kCount} * kDl);
  ASSERT_TRUE(test::writeTable(file, diskHeader(kDvdCopierSignature, kCount, kDl),
                               evenPartitions(kCount, kDl)));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.view.text("Label_PartSize"), "DL Partition");
  EXPECT_EQ(m.manager.partitionKindCode, PartitionKindCode::DlPartitions);
  ASSERT_EQ(m.view.rows.size(), 217u);
  EXPECT_EQ(m.view.rows.back().subItems[kSubEntryIndex], "217");
}

TEST(PartitionList, DvdCopierDoubleLayerAndBluRayRows) {
  test::TempDir dir;
  constexpr uint32_t kSize = 4500000;
  ImageFile file(dir.file("dvd.img"), 8192 + 8 * uint64_t{kSize});
  ASSERT_TRUE(
      test::writeTable(file, diskHeader(kDvdCopierSignature, 8, kSize), evenPartitions(8, kSize)));
  auto first = [](uint32_t i) { return uint64_t{8192} + (i - 1) * kSize; };
  // A 3,000,000-sector DVD is double-layer: it runs on through partition 2.
  ASSERT_TRUE(
      test::putImage(file, first(1), test::dvdImageHeader(3000000), first(2) + kSize - 1, "DL"));
  ASSERT_TRUE(
      test::putImage(file, first(3), test::dvdImageHeader(1000000), first(3) + kSize - 1, "DVD"));
  // Blu-ray images above the double-layer mark spill into the next partition as well.
  ASSERT_TRUE(test::putImage(file, first(4), test::dvdImageHeader(13000000, 0xD1),
                             first(5) + kSize - 1, "BDDL"));
  ASSERT_TRUE(test::putImage(file, first(6), test::dvdImageHeader(1000000, 0xD0),
                             first(6) + kSize - 1, "BD"));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.view.text("Label_PartSize"), "DVD Partition");
  EXPECT_TRUE(m.view.isVisible("BTN_Load_DVM"));
  EXPECT_THAT(m.view.captions(), ElementsAre("1-A", "3-C", "4-D", "6-F", "7-G"));
  EXPECT_THAT(m.column(kSubUsedStatus),
              ElementsAre("Used (DVD DL)", "Used (DVD)", "Used (BD DL) ", "Used (BD) ", ""));
  EXPECT_THAT(m.column(kSubSize),
              ElementsAre("5859.4 MB", "1953.1 MB", "25390.6 MB", "1953.1 MB", ""));
  EXPECT_THAT(m.column(kSubTitle1), ElementsAre("DL", "DVD", "BDDL", "BD", ""));
  EXPECT_EQ(m.view.rows[0].subItems[kSubSectorCount], std::to_string(2 * uint64_t{kSize}));
  EXPECT_EQ(m.view.rows[0].data, 2u);
  EXPECT_EQ(rowTypeCode(m.manager, 1), "13");
  EXPECT_EQ(rowTypeCode(m.manager, 4), "00");  // Blu-ray images have no code of their own
}

TEST(PartitionList, AutoSizeModeSpreadsAnImageAndShowsTheDvmButtons) {
  test::TempDir dir;
  // CD partitions on a DVD copier (unit 1.5 GiB in the header), entries of 4,000,000 sectors.
  constexpr uint32_t kSize = 4000000;
  ImageFile file(dir.file("auto.img"), 8192 + 6 * uint64_t{kSize});
  ASSERT_TRUE(test::writeTable(file, diskHeader(kDvdCopierSignature, 6, 1048576),
                               evenPartitions(6, kSize, kAutoSizeEntry0Sectors)));
  auto first = [](uint32_t i) { return uint64_t{8192} + (i - 1) * kSize; };
  // 2,400,000 disc sectors (above the double-layer mark) need three partitions.
  ASSERT_TRUE(
      test::putImage(file, first(1), test::dvdImageHeader(2400000), first(3) + kSize - 1, "WIDE"));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  EXPECT_TRUE(m.manager.autoSizeMode);
  EXPECT_EQ(m.view.text("Label_PartSize"), "Auto Partition Size:1.5GB");
  EXPECT_TRUE(m.view.isVisible("BTN_Load_DVM"));
  EXPECT_THAT(m.view.captions(), ElementsAre("1-A", "4-D", "5-E"));
  // Not double-layer in auto-size mode, however large.
  EXPECT_EQ(m.view.rows[0].subItems[kSubUsedStatus], "Used (DVD)");
  EXPECT_EQ(m.view.rows[0].subItems[kSubTitle1], "WIDE");
  EXPECT_EQ(m.view.rows[0].data, 3u);
  EXPECT_EQ(m.view.rows[0].subItems[kSubSectorCount], std::to_string(3 * uint64_t{kSize}));
}

TEST(PartitionList, AutoPartitionRunIsOneRow) {
  test::TempDir dir;
  constexpr uint32_t kUnit = 9017754;
  constexpr uint16_t kCount = 14;
  ImageFile file(dir.file("ap.img"), 8192 + kCount * uint64_t{kUnit});
  std::vector<PartitionEntry> entries;
  for (uint32_t i = 0; i < kCount; ++i)
    entries.push_back(test::partitionEntry(8192 + i * kUnit, kUnit));
  entries[2].runLength = 3;  // a CD image in a run of units 2, 3, 4
  entries[3].runLength = 2;
  entries[4].runLength = 1;
  entries[6].runLength = 1;  // a claimed unit whose load never finished: no header
  ASSERT_TRUE(test::writeTable(file, diskHeader(kAutoPartSignature, kCount, kUnit), entries));
  const uint64_t first2 = 8192 + 2 * uint64_t{kUnit};
  ASSERT_TRUE(test::putImage(file, first2, test::cdImageHeader(ImageKind::Cd, 500),
                             first2 + 3 * uint64_t{kUnit} - 1, "RUN"));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.view.text("Label_PartSize"), "Partition Size:4.3GB");
  EXPECT_FALSE(m.view.isVisible("BTN_Load_LSI"));
  EXPECT_THAT(m.view.captions(), ElementsAre("0-A0", "1-A1", "2-A2", "5-A5", "6-A6", "7-A7", "8-A8",
                                             "9-A9", "10-B0", "11-B1", "12-B2", "13-B3"));
  EXPECT_EQ(m.view.rows[2].subItems[kSubUsedStatus], "Used (CD)");
  EXPECT_EQ(m.view.rows[2].subItems[kSubTitle1], "RUN");
  EXPECT_EQ(m.view.rows[2].subItems[kSubSectorCount], std::to_string(3 * uint64_t{kUnit}));
  EXPECT_EQ(m.view.rows[2].data, 3u);

  // Delete follows the run: on for the empty but claimed unit 6, off for the free unit 5,
  // and on for the image.
  m.select(4);
  EXPECT_TRUE(m.view.isEnabled("BTN_Delete"));
  EXPECT_TRUE(m.view.isEnabled("BTN_Load_CPM"));
  m.select(3);
  EXPECT_FALSE(m.view.isEnabled("BTN_Delete"));
  m.select(2);
  EXPECT_TRUE(m.view.isEnabled("BTN_Delete"));
  EXPECT_TRUE(m.view.isEnabled("BTN_Export_CPM"));
}

TEST(PartitionList, SelectionSetsTheButtonsOfTheImageKind) {
  test::TempDir dir;
  constexpr uint32_t kSize = 4500000;
  ImageFile file(dir.file("kinds.img"), 8192 + 7 * uint64_t{kSize});
  ASSERT_TRUE(
      test::writeTable(file, diskHeader(kDvdCopierSignature, 7, kSize), evenPartitions(7, kSize)));
  auto first = [](uint32_t i) { return uint64_t{8192} + (i - 1) * kSize; };
  ASSERT_TRUE(test::putImage(file, first(1), test::cdImageHeader(ImageKind::Cd, 100),
                             first(1) + kSize - 1));
  ASSERT_TRUE(test::putImage(file, first(2), test::dvdImageHeader(1000), first(2) + kSize - 1));
  ASSERT_TRUE(test::putImage(file, first(3), test::cdImageHeader(ImageKind::Iso, 100),
                             first(3) + kSize - 1));
  ASSERT_TRUE(file.write(first(4), test::lsiTableOneFile(first(4))));
  ASSERT_TRUE(
      test::putImage(file, first(5), test::dvdImageHeader(1000, 0xD0), first(5) + kSize - 1));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  ASSERT_THAT(m.view.captions(), ElementsAre("1-A", "2-B", "3-C", "4-D", "5-E", "6-F"));
  const std::vector<std::string> buttons = {"BTN_Export_CPM", "BTN_Export_ISO", "BTN_Export_DVM",
                                            "BTN_Export_LSI", "BTN_Delete",     "BTN_ImageInfo",
                                            "BTN_EditTitle",  "BTN_Load_CPM",   "BTN_Load_ISO",
                                            "BTN_Load_DVM",   "BTN_Load_LSI"};
  auto states = [&] {
    std::string s;
    for (const std::string& b : buttons) s += m.view.isEnabled(b) ? '1' : '0';
    return s;
  };
  struct Case {
    int row;
    const char* states;
  };
  const Case cases[] = {
      {0, "10001111000"},  // CD
      {1, "00101110010"},  // DVD
      {2, "01001110100"},  // ISO
      // Load LSI stays off: LSI files load only on Simple FS disks, and this is a CD copier.
      {3, "00011100000"},  // LSI
      {5, "00000001110"},  // no image
      // Blu-ray leaves Image Information and Edit Title as the last row had them.
      {4, "00001000000"},
      {0, "10001111000"},
      {4, "00001110000"},
  };
  for (const Case& c : cases) {
    m.select(c.row);
    EXPECT_EQ(states(), c.states) << "row " << c.row;
    EXPECT_EQ(m.view.waitDepth, 0);
  }
}

TEST(PartitionList, DiskRefusing16ByteCommandsFallsBackTo10ByteCommands) {
  test::TempDir dir;
  constexpr uint32_t kSize = 4096;
  ImageFile file(dir.file("cd.img"), 8192 + 3 * kSize);
  ASSERT_TRUE(
      test::writeTable(file, diskHeader(kCdCopierSignature, 4, kSize), evenPartitions(4, kSize)));
  ASSERT_TRUE(test::putImage(file, 8192, test::cdImageHeader(ImageKind::Cd, 1000), 8192 + kSize - 1,
                             "OLD"));

  Manager m(file.path());
  m.stack.target(0).faults().refuse16ByteCommands = true;
  ASSERT_TRUE(m.open());
  ASSERT_EQ(m.view.messages.shown.size(), 1u);
  EXPECT_EQ(m.view.messages.shown[0].text,
            "The Connect drive can't use over 2TB CMD\n Change to use not over 2TB CMD");
  EXPECT_EQ(m.view.messages.shown[0].caption, "WARRING");
  EXPECT_EQ(m.view.messages.shown[0].kind, kBoxInformation);
  EXPECT_TRUE(m.device.useShortCommands);
  // Every later read went through the 10-byte commands: the image and its titles show.
  EXPECT_EQ(m.view.rows[0].subItems[kSubUsedStatus], "Used (CD)");
  EXPECT_EQ(m.view.rows[0].subItems[kSubTitle1], "OLD");
  EXPECT_TRUE(m.stack.messages().shown.empty());
}

TEST(PartitionList, UnknownSignatureOrNoCapacityOpensNothing) {
  test::TempDir dir;
  ImageFile file(dir.file("blank.img"), 65536);
  ASSERT_TRUE(
      test::writeTable(file, diskHeader("SOMETHINGELSE", 4, 4096), evenPartitions(4, 4096)));
  {
    Manager m(file.path());
    EXPECT_FALSE(m.open());
    EXPECT_FALSE(m.manager.managerShown);
    ASSERT_EQ(m.view.messages.shown.size(), 1u);
    EXPECT_EQ(m.view.messages.shown[0].text, "The image hard disk in copier is not initialized !");
    EXPECT_EQ(m.view.messages.shown[0].caption, "Error");
    EXPECT_EQ(m.view.messages.shown[0].kind, kBoxError);
    EXPECT_TRUE(m.view.rows.empty());
  }
  {
    Manager m(file.path());
    m.stack.target(0).faults().failCapacity = true;
    EXPECT_FALSE(m.open());
    EXPECT_FALSE(m.manager.managerShown);
    EXPECT_TRUE(m.view.messages.shown.empty());
  }
}

TEST(PartitionList, RunThatWrapsRoundHasNoContiguousExtent) {
  test::TempDir dir;
  ImageFile file(dir.file("wrap.img"), test::unitLast(9) + 1);
  std::vector<SimpleFsEntry> units(10);
  units[8] = test::simpleFsUnit(8, 2, 1);  // the run of unit 8 goes on in unit 1
  units[1] = test::simpleFsUnit(8, 2, 2);
  ASSERT_TRUE(test::writeSimpleFsTable(file, 10, units));
  ASSERT_TRUE(test::putImage(file, test::unitFirst(8), test::dvdImageHeader(600000),
                             test::unitLast(1), "WRAP"));

  Manager m(file.path());
  ASSERT_TRUE(m.open());
  EXPECT_THAT(m.view.captions(),
              ElementsAre("2-B", "3-C", "4-D", "5-E", "6-F", "7-G", "8-H", "9-I"));
  const ListRow& run = m.view.rows[6];
  EXPECT_EQ(run.subItems[kSubTitle1], "WRAP");  // the title block at the end of unit 1
  // Its last sector lies before its first: no count from the first sector describes the
  // run, so it is 0 rather than a number that wrapped round.
  EXPECT_EQ(run.subItems[kSubSectorCount], "0");
}

// Every sample disk of the builder lists each image, and where the builder put it.
TEST(PartitionList, BuilderSampleDisksListEveryImageWhereItLies) {
  size_t rowsChecked = 0;
  for (const SampleDisk& sample : sampleDisks()) {
    SCOPED_TRACE(sample.name);
    test::TempDir dir;
    const std::string path = dir.file("sample.img");
    BuiltDisk built;
    ASSERT_EQ(buildSample(sample, path, built), "");
    Manager m(path);
    ASSERT_TRUE(m.open());
    EXPECT_TRUE(m.view.messages.shown.empty());
    EXPECT_TRUE(m.stack.messages().shown.empty());
    for (const BuiltPlacement& p : built.placements) {
      SCOPED_TRACE(p.index);
      // The list starts at entry 1 on every disk but an auto-partition one, so a sample
      // image at entry 0 would be one no copier ever shows.
      EXPECT_TRUE(p.index != 0 || m.state->diskKind == DiskKind::AutoPartition);
      if (m.state->diskKind == DiskKind::SimpleFs) {
        const uint32_t page = (p.index + kPageEntries - 1) / kPageEntries;
        if (page != m.manager.currentPage) gotoPageClicked(m.ctx, std::to_string(page));
      }
      const std::vector<std::string> indexes = m.column(kSubEntryIndex);
      auto at = std::find(indexes.begin(), indexes.end(), std::to_string(p.index));
      if (at == indexes.end()) {
        ADD_FAILURE() << "no row for entry " << p.index;
        continue;
      }
      const ListRow& row = m.view.rows[static_cast<size_t>(at - indexes.begin())];
      EXPECT_EQ(row.subItems[kSubFirstSector], std::to_string(p.firstSector));
      EXPECT_THAT(row.subItems[kSubUsedStatus], testing::StartsWith("Used ("));
      if (p.lastSector >= p.firstSector) {
        EXPECT_EQ(row.subItems[kSubSectorCount], std::to_string(p.lastSector - p.firstSector + 1));
      }
      if (m.state->diskKind != DiskKind::SimpleFs) {
        EXPECT_EQ(row.data, p.entries);
      }
      const char* code = p.kind == ImageKind::Cd    ? "11"
                         : p.kind == ImageKind::Iso ? "12"
                         : p.kind == ImageKind::Dvd ? "13"
                         : p.kind == ImageKind::Lsi ? "14"
                                                    : "00";
      EXPECT_EQ(rowTypeCode(m.manager, p.index), code);
      ++rowsChecked;
    }
  }
  EXPECT_GT(rowsChecked, sampleDisks().size());
}

// The list reads its rows' headers and title blocks ahead in batches: on every sample disk
// it sends the same reads as a list whose batches all fail (each row then reads for
// itself, as lists always did) and shows the same rows, with no box either way. A Simple FS
// page's headers go in one batch.
TEST(PartitionList, ReadingAheadChangesWhenSectorsAreReadNeverWhich) {
  struct Listed {
    std::vector<ListRow> rows;
    std::vector<test::SentCommand> sent;
    std::vector<size_t> batches;
    DiskKind kind = DiskKind::VeRevuve;
  };
  for (const SampleDisk& sample : sampleDisks()) {
    SCOPED_TRACE(sample.name);
    test::TempDir dir;
    const std::string path = dir.file("sample.img");
    BuiltDisk built;
    ASSERT_EQ(buildSample(sample, path, built), "");
    auto list = [&](bool failBatches) {
      Manager m(path);
      test::CountingCommands counting(m.stack.commands());
      counting.failBatches = failBatches;
      LayoutContext layout{counting, m.device, m.texts, m.view};
      ManagerContext ctx{layout, *m.state, m.manager, m.titles, m.view};
      m.manager.firstLoad = true;
      EXPECT_TRUE(openManager(ctx));
      EXPECT_TRUE(m.view.messages.shown.empty());
      EXPECT_TRUE(m.stack.messages().shown.empty());
      std::sort(counting.sent.begin(), counting.sent.end());
      return Listed{m.view.rows, counting.sent, counting.batches, m.state->diskKind};
    };
    const Listed ahead = list(false);
    const Listed alone = list(true);
    EXPECT_EQ(ahead.rows, alone.rows);
    EXPECT_EQ(ahead.sent, alone.sent);
    ASSERT_FALSE(ahead.batches.empty());
    EXPECT_TRUE(alone.batches.empty());
    if (ahead.kind == DiskKind::SimpleFs) {
      EXPECT_GE(*std::max_element(ahead.batches.begin(), ahead.batches.end()), ahead.rows.size());
    }
  }
}

// The kind of disk decides the label and which of the DVM, LSI and paging controls show.
// Each control starts in the state opposite to the one expected, so only a control the
// build actually sets can pass; '-' marks a control this kind of disk leaves alone.
TEST(PartitionList, EachKindOfDiskSetsItsLabelAndControls) {
  const char* const controls[] = {
      "BTN_Load_DVM", "BTN_Export_DVM", "BTN_Load_LSI", "BTN_Export_LSI", "BACK_PAGE",
      "PAGE_DOWN",    "Search_Btn",     "goto_page",    "Label_page",     "Pages_number"};
  struct Case {
    const char* sample;
    const char* label;
    const char* shown;  // per control above: '1' shown, '0' hidden, '-' untouched
    int kindCode;       // partitionKindCode, -1 when this kind of disk sets none
  };
  const Case cases[] = {
      {"cd", "CD Partition", "00--000000", -1},
      {"dvd", "DVD Partition", "11--000000", 2},
      {"dl", "DL Partition", "11--000000", 1},
      {"vizadozod-cd", "CD Partition", "00--000000", 3},
      {"autopart", "Partition Size:1.0GB", "1100000000", 4},
      {"simplefs", "Simple FS Partition", "1111111111", 0},
      {"fat32-simplefs", "FAT32 + Simple FS Partition", "1100111111", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const SampleDisk* sample = findSampleDisk(c.sample);
    ASSERT_NE(sample, nullptr);
    test::TempDir dir;
    const std::string path = dir.file("sample.img");
    BuiltDisk built;
    std::string error;
    ASSERT_TRUE(buildCopierDisk(sample->describe(), path, built, error)) << error;
    Manager m(path);
    for (size_t i = 0; i < std::size(controls); ++i) {
      if (c.shown[i] != '-') m.view.setVisible(controls[i], c.shown[i] != '1');
    }
    // Not what any of these disks sets.
    m.manager.partitionKindCode = static_cast<PartitionKindCode>(9);
    ASSERT_TRUE(m.open());
    EXPECT_EQ(m.view.text("Label_PartSize"), c.label);
    EXPECT_TRUE(m.view.isVisible("Label_PartSize"));
    for (size_t i = 0; i < std::size(controls); ++i) {
      if (c.shown[i] == '-') continue;
      EXPECT_EQ(m.view.isVisible(controls[i]), c.shown[i] == '1') << controls[i];
    }
    if (c.kindCode >= 0) {
      EXPECT_EQ(static_cast<int>(m.manager.partitionKindCode), c.kindCode);
    }
  }
}

// Simple FS: 250 entries, so three pages of up to 100 entries.
class SimpleFsPaging : public testing::Test {
 protected:
  static constexpr uint16_t kCount = 250;

  void SetUp() override {
    file = std::make_unique<ImageFile>(dir.file("sfs.img"), test::unitLast(kCount) + 1);
    std::vector<SimpleFsEntry> units(kCount);
    units[2] = test::simpleFsUnit(2, 1, 1);  // a CD image in unit 2
    // One run of 127 units from 100 covers every entry of page 2 but its first.
    for (uint32_t k = 0; k < 127; ++k) {
      units[100 + k] = test::simpleFsUnit(100, 127, static_cast<uint8_t>(k + 1));
    }
    ASSERT_TRUE(test::writeSimpleFsTable(*file, kCount, units));
    ASSERT_TRUE(test::putImage(*file, test::unitFirst(2), test::cdImageHeader(ImageKind::Cd, 2000),
                               test::unitLast(2), "UNIT2"));
    m = std::make_unique<Manager>(file->path());
  }

  std::vector<std::string> indexes() const { return m->column(kSubEntryIndex); }

  test::TempDir dir;
  std::unique_ptr<ImageFile> file;
  std::unique_ptr<Manager> m;
};

TEST_F(SimpleFsPaging, PagesListTheirHundredEntries) {
  ASSERT_TRUE(m->open());
  EXPECT_EQ(m->view.text("Label_PartSize"), "Simple FS Partition");
  EXPECT_EQ(m->manager.pageCount, 3);
  EXPECT_EQ(m->manager.currentPage, 1);
  EXPECT_EQ(m->view.text("Pages_number"), "1/3");
  EXPECT_TRUE(m->view.isVisible("BACK_PAGE"));
  EXPECT_TRUE(m->view.isVisible("goto_page"));
  ASSERT_EQ(m->view.rows.size(), 100u);  // entries 1 .. 100
  EXPECT_EQ(indexes().front(), "1");
  EXPECT_EQ(indexes().back(), "100");
  const ListRow& image = m->view.rows[1];
  EXPECT_EQ(image.subItems[kSubUsedStatus], "Used (CD)");
  EXPECT_EQ(image.subItems[kSubTitle1], "UNIT2");
  EXPECT_EQ(image.subItems[kSubFirstSector], std::to_string(test::unitFirst(2)));
  EXPECT_EQ(image.subItems[kSubSectorCount], std::to_string(kSimpleFsUnitSectors));
  EXPECT_EQ(m->view.gauges["Refresh_list"].position, 100);

  m->select(1);
  EXPECT_EQ(m->manager.selectedSimpleFsIndex, 2u);

  pageDownClicked(m->ctx);
  pageDownClicked(m->ctx);
  EXPECT_EQ(m->manager.currentPage, 3);
  EXPECT_EQ(m->view.text("Pages_number"), "3/3");
  ASSERT_EQ(m->view.rows.size(), 23u);  // 227 .. 249; 201 .. 226 belong to the run
  EXPECT_EQ(indexes().front(), "227");
  EXPECT_EQ(indexes().back(), "249");
  EXPECT_EQ(m->view.selected, 0);
  EXPECT_FALSE(m->view.isVisible("bar_title"));
  EXPECT_FALSE(m->view.isVisible("bar_CGauge"));
  EXPECT_TRUE(m->view.isVisible("PAGE_DOWN"));
  EXPECT_TRUE(m->view.isEnabled("ListView_Partitions"));
  EXPECT_EQ(m->view.waitDepth, 0);

  pageDownClicked(m->ctx);  // already on the last page
  EXPECT_EQ(m->manager.currentPage, 3);

  for (const char* text : {"0", "4", "x", "", "2 "}) {
    gotoPageClicked(m->ctx, text);
    EXPECT_EQ(m->manager.currentPage, 3) << '"' << text << '"';
  }
  gotoPageClicked(m->ctx, "1");
  EXPECT_EQ(m->manager.currentPage, 1);
  EXPECT_EQ(indexes().back(), "100");
  backPageClicked(m->ctx);  // already on the first page
  EXPECT_EQ(m->manager.currentPage, 1);
}

TEST_F(SimpleFsPaging, DiskOpenedNextWithoutPagesHasOne) {
  ASSERT_TRUE(m->open());
  EXPECT_EQ(m->manager.pageCount, 3);
  // The same manager state opens a CD copier next: its page count is not the last disk's.
  ASSERT_TRUE(
      test::writeTable(*file, diskHeader(kCdCopierSignature, 30, 4096), evenPartitions(30, 4096)));
  ASSERT_TRUE(m->open());
  EXPECT_EQ(m->state->diskKind, DiskKind::VeRevuve);
  EXPECT_EQ(m->manager.pageCount, 1);
}

TEST_F(SimpleFsPaging, PageOfContinuationUnitsIsFull) {
  ASSERT_TRUE(m->open());
  gotoPageClicked(m->ctx, "2");
  EXPECT_EQ(m->manager.currentPage, 2);
  EXPECT_TRUE(m->view.rows.empty());
  EXPECT_TRUE(m->manager.fullPage);
  EXPECT_EQ(m->view.text("bar_title"), "The rage space of HDD is full!!");
  EXPECT_TRUE(m->view.isVisible("bar_title"));
  EXPECT_EQ(m->view.selected, -1);

  backPageClicked(m->ctx);
  EXPECT_EQ(m->manager.currentPage, 1);
  EXPECT_FALSE(m->manager.fullPage);
  EXPECT_FALSE(m->view.isVisible("bar_title"));
  EXPECT_EQ(m->view.rows.size(), 100u);
}

TEST_F(SimpleFsPaging, ClicksDuringABuildStartNoSecondBuild) {
  ASSERT_TRUE(m->open());
  int clicks = 0;
  m->view.onEvents = [&] {
    if (++clicks != 5) return;
    refreshClicked(m->ctx);
    pageDownClicked(m->ctx);
    gotoPageClicked(m->ctx, "3");
  };
  refreshClicked(m->ctx);
  EXPECT_EQ(m->manager.currentPage, 1);
  ASSERT_EQ(m->view.rows.size(), 100u);
  EXPECT_EQ(indexes().front(), "1");
  EXPECT_EQ(indexes().back(), "100");
  EXPECT_EQ(m->manager.listBuilding, 0);
}

TEST_F(SimpleFsPaging, ABuildInsideAnotherKeepsTheOuterOneMarked) {
  ASSERT_TRUE(m->open());
  int clicks = 0;
  bool innerRan = false, outerStillMarked = false;
  m->view.onEvents = [&] {
    if (++clicks != 5) return;
    // A load that ends while a build runs rebuilds the list itself.
    refreshPartitionList(m->ctx, 0);
    innerRan = true;
    outerStillMarked = m->manager.listBuilding > 0;
  };
  refreshClicked(m->ctx);
  EXPECT_TRUE(innerRan);
  EXPECT_TRUE(outerStillMarked);
  EXPECT_EQ(m->manager.listBuilding, 0);
}

TEST_F(SimpleFsPaging, RefreshKeepsTheSelectedUnitsRow) {
  ASSERT_TRUE(m->open());
  m->select(1);  // unit 2
  refreshClicked(m->ctx);
  EXPECT_EQ(m->view.selected, 1);
  closeClicked(m->ctx);
  EXPECT_EQ(m->manager.currentPage, 0);
  EXPECT_EQ(m->manager.selectedSimpleFsIndex, 0u);
}

}  // namespace
}  // namespace dv::catalogue
