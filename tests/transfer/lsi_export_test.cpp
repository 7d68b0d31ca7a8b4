// Exporting one LSI file: the list box it is chosen from, the end-marker rule that decides
// the length of the last piece, a load and export that give back the same bytes, and the
// paths that leave no file behind.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/lsi_export.h"
#include "transfer/lsi_fixture.h"
#include "transfer/lsi_load.h"

namespace dv::transfer {
namespace {

using namespace lsitest;
using test::unitFirst;

constexpr uint64_t kData = lsi::kLsiDataOffsetSectors;

// The cut is 15 bytes past the first 0x01 behind the first 0x02, so 0x01 at 100 gives 115; with no
// such pair the piece is 512 + 15 = 527 bytes, reaching into the next sector.
TEST(LsiLastPiece, EndsFifteenBytesAfterTheFirstOneThatFollowsTheFirstTwo) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> bytes;
    size_t expected;
  };
  const Case cases[] = {
      {"0x02 at 50, 0x01 at 100", {{50, 0x02}, {100, 0x01}}, 115},
      {"only the first 0x01 after the 0x02 counts", {{10, 0x02}, {20, 0x01}, {30, 0x01}}, 35},
      {"0x01 before the 0x02 and none after it", {{5, 0x01}, {40, 0x02}}, 527},
      {"no 0x02", {{100, 0x01}}, 527},
      {"an empty sector", {}, 527},
      {"the pair at the sector's end", {{510, 0x02}, {511, 0x01}}, 526},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 1024 bytes, because the piece can run 15 bytes into the following sector.
    std::array<uint8_t, 1024> sector{};
    for (auto [at, value] : c.bytes) sector[at] = value;
    EXPECT_EQ(lsiLastPieceBytes(sector.data()), c.expected);
  }
}

class LsiExportTest : public ::testing::Test {
 protected:
  // Partition 1 holds "a.lsi" (deleted) and "b.lsi" and "c.lsi" (present).
  void SetUp() override {
    ASSERT_TRUE(writeDisk(disk, {1}));
    // Slot 1 is deleted (one sector, one reserved); b.lsi has two sectors and c.lsi none, each
    // placed right after the slot before it.
    ASSERT_TRUE(disk.write(unitFirst(1),
                           lsiTable(1, {{"a.lsi", 1, false, 1}, {"b.lsi", 2}, {"c.lsi", 0}})));
  }
  // Reads the slot's file position back from the table on disk, so tests seed data where the
  // program will look for it.
  uint64_t slotLba(uint32_t slot) { return slotAt(disk, 1, slot).fileLba; }
  // Fills the whole sector with `fill`, then sets the listed bytes, so the only 0x02/0x01 bytes
  // are the ones a case places.
  void putSector(uint64_t lba, std::vector<std::pair<size_t, uint8_t>> bytes, uint8_t fill) {
    test::Sector s;
    s.fill(fill);
    for (auto [at, value] : bytes) s[at] = value;
    ASSERT_TRUE(disk.write(lba, s));
  }
  std::vector<uint8_t> sectorBytes(uint64_t lba) {
    const test::Sector s = disk.read(lba);
    return {s.begin(), s.end()};
  }
  // Export needs the LSI partition selected first; the dialog lists that partition's files.
  void openDialog(Opened& m) {
    ASSERT_TRUE(m.selectEntry(1));
    ASSERT_TRUE(exportLsiClicked(m.ctx));
  }

  test::TempDir dir;
  // Sized to end where unit kUnits begins, so units 1..7 fit.
  test::ImageFile disk{dir.file("sfs.img"), unitFirst(kUnits)};
  std::string out = dir.file("out.lsi");
};

TEST_F(LsiExportTest, TheDialogListsThePresentFilesInTheBusyLayout) {
  Opened m(disk.path());
  openDialog(m);
  // The deleted a.lsi is left out, so list index 0 is b.lsi and index 1 is c.lsi.
  EXPECT_EQ(m.view.listItems["LsiSelectBox"], (std::vector<std::string>{"b.lsi", "c.lsi"}));
  for (const char* shown : {"LsiSelectBox", "LSIOKBtn", "LSICancelBtn", "CheckBox_Verify"}) {
    EXPECT_TRUE(m.view.isVisible(shown)) << shown;
  }
  EXPECT_FALSE(m.view.isVisible("Animate_Copy"));
  EXPECT_FALSE(m.view.isVisible("PAGE_DOWN"));
  EXPECT_FALSE(m.view.isEnabled("ListView_Partitions"));

  // Cancel brings back the controls the dialog hid and writes nothing.
  lsiExportCancelClicked(m.ctx);
  for (const char* hidden : {"LsiSelectBox", "LSIOKBtn", "LSICancelBtn"}) {
    EXPECT_FALSE(m.view.isVisible(hidden)) << hidden;
  }
  EXPECT_TRUE(m.view.isVisible("CheckBox_Verify"));
  EXPECT_TRUE(m.view.isVisible("PAGE_DOWN"));
  EXPECT_TRUE(m.view.isEnabled("ListView_Partitions"));
  EXPECT_TRUE(m.writes().empty());
}

TEST_F(LsiExportTest, TheLastSectorIsCutAtItsEndMarker) {
  // b.lsi: two whole sectors, then the last one with the marker 0x02 .. 0x01 at 100.
  const uint64_t b = slotLba(2);
  putSector(b, {}, 0x11);
  putSector(b + 1, {}, 0x22);
  putSector(b + 2, {{50, 0x02}, {100, 0x01}}, 0x33);
  // c.lsi: no whole sector, and a last one without the pair: 512 bytes and 15 of the next.
  const uint64_t c = slotLba(3);
  putSector(c, {{3, 0x01}}, 0x44);
  putSector(c + 1, {}, 0x55);
  struct Case {
    int pick;
    std::vector<uint8_t> expected;
  };
  std::vector<uint8_t> bBytes = sectorBytes(b);
  for (uint8_t v : sectorBytes(b + 1)) bBytes.push_back(v);
  const std::vector<uint8_t> last = sectorBytes(b + 2);
  // b.lsi has two whole sectors, then 115 bytes of its third, cut at 0x01 at 100.
  bBytes.insert(bBytes.end(), last.begin(), last.begin() + 115);
  std::vector<uint8_t> cBytes = sectorBytes(c);
  // No 0x02 in c's sector, so the byte 0x01 at 3 does not count: the whole sector plus 15 fill
  // bytes of the next.
  cBytes.insert(cBytes.end(), 15, 0x55);
  for (const Case& k : {Case{0, bBytes}, Case{1, cBytes}}) {
    SCOPED_TRACE(k.pick);
    Opened m(disk.path());
    openDialog(m);
    m.view.listSelection["LsiSelectBox"] = k.pick;
    ASSERT_EQ(lsiExportOkClicked(m.tctx, out), TransferResult::Ok);
    EXPECT_EQ(readFile(out), k.expected);
    EXPECT_EQ(m.lastMessage(), "Export file successfully !");
    EXPECT_FALSE(m.view.isVisible("LsiSelectBox"));
    EXPECT_TRUE(m.writes().empty());
  }
}

TEST_F(LsiExportTest, AFileLoadedAndExportedComesBackWhole) {
  // Files that end in the marker the copier's files end in: 0x02 ... 0x01 and 14 bytes.
  for (size_t bytes : {size_t{200}, size_t{512 * 300 + 40}}) {
    SCOPED_TRACE(bytes);
    std::vector<uint8_t> data = lsiBytes(bytes);
    // Every 0x02 and 0x01 behind the 5-byte magic is replaced, so the planted pair is the only
    // marker; the magic's own 0x01 comes before any 0x02 and is ignored.
    std::replace(data.begin() + 5, data.end(), uint8_t{0x02}, uint8_t{0x03});
    std::replace(data.begin() + 5, data.end(), uint8_t{0x01}, uint8_t{0x03});
    data[bytes - 20] = 0x02;
    // The 0x01 lies 15 bytes before the end, so the cut falls exactly at the file's length: 185 +
    // 15 = 200 for the small file.
    data[bytes - 15] = 0x01;
    const std::string in = dir.file("round.lsi");
    ASSERT_TRUE(writeFile(in, data));
    Opened m(disk.path());
    ASSERT_TRUE(m.selectEntry(1));
    ASSERT_EQ(loadLsiClicked(m.tctx, in), TransferResult::Ok);
    openDialog(m);
    const std::vector<std::string>& names = m.view.listItems["LsiSelectBox"];
    const auto at = std::find(names.begin(), names.end(), "round.lsi");
    ASSERT_NE(at, names.end());
    m.view.listSelection["LsiSelectBox"] = static_cast<int>(at - names.begin());
    ASSERT_EQ(lsiExportOkClicked(m.tctx, out), TransferResult::Ok);
    EXPECT_EQ(readFile(out), data);
    // Writes the three-slot table again, so the second size starts from the same disk as the
    // first.
    SetUp();
  }
}

TEST_F(LsiExportTest, WithoutAPickOrAFileTheDialogStaysAndNothingIsLeft) {
  Opened m(disk.path());
  openDialog(m);
  // With nothing picked, the export refuses and the dialog stays open for another choice.
  EXPECT_EQ(lsiExportOkClicked(m.tctx, out), TransferResult::Quiet);
  EXPECT_EQ(m.lastMessage(), "Select one file item, Please");
  EXPECT_TRUE(m.view.isVisible("LsiSelectBox"));

  m.view.listSelection["LsiSelectBox"] = 0;
  // The parent directory does not exist, so opening the output fails and the box names the path.
  EXPECT_EQ(lsiExportOkClicked(m.tctx, dir.file("no/such/dir.lsi")), TransferResult::FileError);
  EXPECT_EQ(m.lastMessage().rfind("Can't write '", 0), 0u);

  openDialog(m);
  m.view.listSelection["LsiSelectBox"] = 0;
  // The flag is set on the first event pump, so the copy stops after it has begun and the partial
  // output file is removed.
  m.view.onEvents = [&m] { m.manager.abortRequested = true; };
  EXPECT_EQ(lsiExportOkClicked(m.tctx, out), TransferResult::Aborted);
  EXPECT_EQ(m.lastMessage(), "Process has been aborted !");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(LsiExportTest, ASlotPointingOutsideItsPartitionIsNotRead) {
  // far.lsi claims to start at unit 2, outside partition 1, so the export refuses it before
  // reading and writes no file.
  ASSERT_TRUE(disk.write(unitFirst(1), lsiTable(1, {{"far.lsi", 4, true, 0, unitFirst(2)}})));
  Opened m(disk.path());
  openDialog(m);
  m.view.listSelection["LsiSelectBox"] = 0;
  EXPECT_EQ(lsiExportOkClicked(m.tctx, out), TransferResult::Quiet);
  EXPECT_EQ(m.view.messages.shown.front().text, "Load disk localation is not correct!!");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace dv::transfer
