// The backup flows over the whole device stack: a backup torn by a read error or an abort
// leaves no half file behind a good name and resumes where it stopped; the manifest's
// reader refuses what it cannot trust; file names stay readable and inside the folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/control_names.h"
#include "support/backup_disks.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"
#include "transfer/backup_manifest.h"
#include "transfer/disk_backup.h"
#include "transfer/file_digest.h"

namespace dv::transfer {
namespace {

namespace fs = std::filesystem;
using catalogue::ImageKind;
using ::testing::HasSubstr;

// The files in `dir` and its folders, relative to it, sorted.
std::vector<std::string> filesIn(const std::string& dir) {
  // Only regular files are listed, so empty folders do not show. Paths stay relative, keeping any
  // subfolder (such as "012-lsi/boot.lsi"), and are sorted so the list can be compared with
  // manifestFiles.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The manifest's own file plus every file each image lists, sorted the same way as filesIn. If the
// two lists are equal, the folder has no extra file and no missing one.
std::vector<std::string> manifestFiles(const BackupManifest& manifest) {
  std::vector<std::string> names = {kManifestName};
  for (const BackupImage& image : manifest.images) {
    for (const BackupFile& file : image.files) names.push_back(file.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DiskBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second described backup disk is built into dvd.img. Its four placements are the four
    // images each backup copies, and the tests pick images by their placement index.
    const test::BackupDisk& dvd = test::backupDisks()[1];
    std::string error;
    ASSERT_TRUE(test::buildDisk(dvd.describe(), disk, built, error)) << error;
    ASSERT_EQ(built.placements.size(), 4u);
  }

  // If the manifest cannot be read, the error is reported and an empty manifest is returned, so
  // later comparisons fail too rather than crash.
  BackupManifest manifestOf(const std::string& dir) {
    BackupManifest manifest;
    std::string error;
    EXPECT_TRUE(readManifestFile(dir, manifest, error)) << error;
    return manifest;
  }

  test::TempDir tmp;
  // tmp is declared before disk, and members are constructed in declaration order, so tmp already
  // exists when disk's initializer calls tmp.file.
  std::string disk = tmp.file("dvd.img");
  builder::BuiltDisk built;
};

TEST_F(DiskBackupTest, ReadErrorMidImageLeavesNoHalfFileAndTheNextRunCompletes) {
  const std::string out = tmp.file("out");
  BackupReport report;
  {
    test::OpenedManager m(disk);
    ASSERT_TRUE(m.opened);
    // A sector in the middle of the second image's data cannot be read.
    test::FaultPlan& faults = m.stack.target(0).faults();
    // A single unreadable sector, 700 sectors into the second image's data. The first image
    // finishes, and the second fails partway.
    faults.failReadFirst = builder::builtDataLba(built.placements[1].firstSector, 700);
    faults.failReadCount = 1;
    EXPECT_NE(backupDisk(m.tctx, out, report), TransferResult::Ok);
    EXPECT_EQ(report.copied, 1u);
  }
  // Only the first image made it, with its manifest; nothing else, no partial folder.
  const BackupManifest torn = manifestOf(out);
  ASSERT_EQ(torn.images.size(), 1u);
  EXPECT_EQ(filesIn(out), manifestFiles(torn));
  // The partial folder used while an image is being copied must be gone once the run ends.
  EXPECT_FALSE(fs::exists(out + "/" + kPartialFolder));

  // A new run on the same folder with no fault skips the one image already backed up and copies
  // the other three.
  test::OpenedManager again(disk);
  ASSERT_EQ(backupDisk(again.tctx, out, report), TransferResult::Ok);
  EXPECT_EQ(report.skipped, 1u);
  EXPECT_EQ(report.copied, 3u);

  // The same folder a backup in one go makes.
  const std::string clean = tmp.file("clean");
  // A single clean run into a fresh folder. Its manifest must equal the resumed one, so resuming
  // gives the same result as copying in one go.
  test::OpenedManager once(disk);
  ASSERT_EQ(backupDisk(once.tctx, clean, report), TransferResult::Ok);
  const BackupManifest resumed = manifestOf(out);
  EXPECT_EQ(resumed, manifestOf(clean));
  EXPECT_EQ(filesIn(out), manifestFiles(resumed));
}

TEST_F(DiskBackupTest, AbortInsideAnImageKeepsTheImagesBeforeIt) {
  const std::string out = tmp.file("out");
  test::OpenedManager m(disk);
  // The Abort button, pressed while the third image copies.
  m.view.onEvents = [&] {
    // The label reads "Image 3/4" while the third image copies. Setting abortRequested here does
    // what the Abort button does.
    if (m.view.texts[catalogue::ui::Label_Images] == "Image 3/4") {
      m.manager.abortRequested = true;
    }
  };
  BackupReport report;
  EXPECT_EQ(backupDisk(m.tctx, out, report), TransferResult::Aborted);
  const BackupManifest torn = manifestOf(out);
  // The two finished images are kept. Because filesIn must equal manifestFiles, nothing from the
  // third image is left in the folder.
  ASSERT_EQ(torn.images.size(), 2u);
  EXPECT_EQ(filesIn(out), manifestFiles(torn));
  // The window is idle again: transfer layout off, its image gauge hidden.
  EXPECT_FALSE(m.manager.transferRunning);
  EXPECT_FALSE(m.view.isVisible(catalogue::ui::PercentBar_Images));

  // The hook is cleared so that the resumed run is not aborted again. That run skips the two kept
  // images and copies the other two.
  m.view.onEvents = nullptr;
  ASSERT_EQ(backupDisk(m.tctx, out, report), TransferResult::Ok);
  EXPECT_EQ(report.skipped, 2u);
  EXPECT_EQ(report.copied, 2u);
}

TEST_F(DiskBackupTest, TheOverallGaugeCountsImages) {
  test::OpenedManager m(disk);
  std::vector<int> positions;
  m.view.onEvents = [&] {
    const int at = m.view.gauges[catalogue::ui::PercentBar_Images].position;
    // Only changes of position are recorded, so the list shows one step per finished image, from 0
    // up to the maximum of 4.
    if (positions.empty() || positions.back() != at) positions.push_back(at);
  };
  BackupReport report;
  ASSERT_EQ(backupDisk(m.tctx, tmp.file("out"), report), TransferResult::Ok);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(m.view.gauges[catalogue::ui::PercentBar_Images].maximum, 4);
  // One closing message for the run, none per image.
  ASSERT_EQ(m.view.messages.shown.size(), 1u);
  EXPECT_EQ(m.view.messages.shown[0].text, "Backup complete!");
}

// The window's remaining-time timer ticks the engine the context names whenever events run,
// between images as well as inside one; it must never be handed an engine that has ended
// (under AddressSanitizer a stale one is a use after scope).
TEST_F(DiskBackupTest, TheTimerOnlyTicksAnEngineThatRuns) {
  test::OpenedManager m(disk);
  int ticks = 0;
  m.view.onEvents = [&] {
    if (m.tctx.running != nullptr) {
      // The tick runs only while the context names an engine. The test expects at least one tick
      // to happen and the pointer to be null again once the backup returns.
      m.tctx.running->remainTimerTick();
      ++ticks;
    }
  };
  BackupReport report;
  ASSERT_EQ(backupDisk(m.tctx, tmp.file("out"), report), TransferResult::Ok);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(m.tctx.running, nullptr);
}

TEST_F(DiskBackupTest, RestoreChecksEveryFileBeforeItWritesAndAsksOnce) {
  const std::string out = tmp.file("out");
  {
    test::OpenedManager m(disk);
    BackupReport report;
    ASSERT_EQ(backupDisk(m.tctx, out, report), TransferResult::Ok);
  }
  // The blank disk has the same described layout with no images, so the restore has rows to fill.
  const std::string blank = tmp.file("blank.img");
  std::string error;
  builder::BuiltDisk blankBuilt;
  ASSERT_TRUE(
      test::buildDisk(test::blankOf(test::backupDisks()[1].describe()), blank, blankBuilt, error));

  // The last file of the backup changed: nothing is written, not even after a Yes.
  const BackupManifest manifest = manifestOf(out);
  const std::string last = out + "/" + manifest.images.back().files.back().name;
  // The file is opened with in and out so it is not truncated. Its first byte is overwritten with
  // '?', which keeps the size the same and changes only the checksum.
  std::ofstream(last, std::ios::binary | std::ios::in | std::ios::out).put('?');
  {
    test::OpenedManager m(blank);
    // Yes is scripted, but the checksums are checked before any question, so the one bad file is
    // reported and nothing is written.
    m.view.messages.answers = {kResultYes};
    BackupReport report;
    EXPECT_EQ(restoreDisk(m.tctx, out, report), TransferResult::BadFile);
    EXPECT_TRUE(m.writes().empty());
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0], manifest.images.back().files.back().name);
    EXPECT_THAT(m.view.messages.shown.back().text, HasSubstr("does not match its checksum"));
  }

  // Put right, the one question answered No still writes nothing; Yes restores all.
  {
    test::OpenedManager m(disk);
    BackupReport report;
    // Backing up into the same folder again copies only the image whose file changed, because the
    // other three still match their manifest entries.
    ASSERT_EQ(backupDisk(m.tctx, out, report), TransferResult::Ok);
    EXPECT_EQ(report.copied, 1u);
  }
  test::OpenedManager m(blank);
  BackupReport report;
  // No answer is scripted, so the single question is treated as declined: the restore ends Quiet
  // and writes nothing.
  EXPECT_EQ(restoreDisk(m.tctx, out, report), TransferResult::Quiet);
  EXPECT_TRUE(m.writes().empty());
  m.view.messages.shown.clear();
  m.view.messages.answers = {kResultYes};
  ASSERT_EQ(restoreDisk(m.tctx, out, report), TransferResult::Ok);
  EXPECT_EQ(report.copied, 4u);
  size_t questions = 0;
  for (const test::ShownMessage& shown : m.view.messages.shown) {
    // Only Yes/No and Ok/Cancel boxes count as questions. Restoring all four images must ask
    // exactly once.
    questions += shown.kind == kBoxYesNo || shown.kind == kBoxOkCancel ? 1 : 0;
  }
  EXPECT_EQ(questions, 1u);
  // Each line of the closing message maps a backed-up entry to the row it was restored to,
  // followed by that image's file. Here each entry returns to its own index.
  EXPECT_EQ(m.view.messages.shown.back().text,
            "Restore complete!\n\n1 -> 1  001-Home_Video.dvm\n2 -> 2  002-Concert.dvm\n"
            "4 -> 4  004-BD_Sample.dvm\n5 -> 5  005-Data_ISO.iso");
}

TEST_F(DiskBackupTest, RestoreWritesOnlyInsideTheRowsItFills) {
  const std::string out = tmp.file("out");
  {
    test::OpenedManager m(disk);
    BackupReport report;
    ASSERT_EQ(backupDisk(m.tctx, out, report), TransferResult::Ok);
  }
  const std::string blank = tmp.file("blank.img");
  std::string error;
  builder::BuiltDisk blankBuilt;
  ASSERT_TRUE(
      test::buildDisk(test::blankOf(test::backupDisks()[1].describe()), blank, blankBuilt, error));
  test::OpenedManager m(blank);
  m.view.messages.answers = {kResultYes};
  BackupReport report;
  ASSERT_EQ(restoreDisk(m.tctx, out, report), TransferResult::Ok);
  // The extents of the rows that now hold an image.
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  // A row with a non-empty used status holds an image. Its extent is built from the first-sector
  // and sector-count columns.
  for (const catalogue::ListRow& row : m.view.rows) {
    if (row.subItems[catalogue::kSubUsedStatus].empty()) continue;
    const uint64_t first = std::stoull(row.subItems[catalogue::kSubFirstSector]);
    extents.emplace_back(first, first + std::stoull(row.subItems[catalogue::kSubSectorCount]));
  }
  ASSERT_EQ(extents.size(), 4u);
  const std::vector<test::WriteRecord> writes = m.writes();
  ASSERT_FALSE(writes.empty());
  for (const test::WriteRecord& w : writes) {
    // Every write must fit wholly inside a single filled extent. A write that crosses two extents,
    // or touches a free row, fails the check.
    const bool inside = std::any_of(extents.begin(), extents.end(), [&](const auto& e) {
      return w.lba >= e.first && w.lba + w.count <= e.second;
    });
    EXPECT_TRUE(inside) << "write of " << w.count << " at " << w.lba;
  }
}

// ---- Manifest -----------------------------------------------------------------------------

BackupManifest sampleManifest() {
  // The three images between them set every optional field. The CD has titles, including a
  // non-ASCII comment, and an extent size. The Blu-ray has a book type and two files. The LSI
  // image has a chain position and a file name with a subfolder. Each digest is 64 lowercase hex
  // characters.
  BackupManifest manifest;
  manifest.diskKind = catalogue::DiskKind::SimpleFs;
  manifest.diskSectors = 123456789;
  BackupImage cd;
  cd.entryIndex = 3;
  cd.kind = ImageKind::Cd;
  cd.titles.text = {"Install Disc", "Version 2.1", "", "日本語のコメント"};
  cd.size = "1.2 MB";
  cd.extentSectors = 2097152;
  cd.files = {{"003-Install_Disc.cpm", 1234, std::string(64, 'a')}};
  BackupImage bd;
  bd.entryIndex = 7;
  bd.kind = ImageKind::BluRay;
  bd.bookType = 0xD0;
  bd.size = "1.4 MB";
  bd.files = {{"007.dvm", 4124, std::string(64, 'b')}, {"007.dvm.001", 5, std::string(64, 'c')}};
  BackupImage lsi;
  lsi.entryIndex = 12;
  lsi.kind = ImageKind::Lsi;
  lsi.chainPosition = 2;
  lsi.files = {{"012-lsi/boot.lsi", 600, std::string(64, 'd')}};
  manifest.images = {cd, bd, lsi};
  return manifest;
}

TEST(BackupManifestTest, RoundTripsEveryField) {
  const BackupManifest manifest = sampleManifest();
  const std::string text = encodeManifest(manifest);
  BackupManifest decoded;
  std::string error;
  ASSERT_TRUE(decodeManifest(text, decoded, error)) << error;
  EXPECT_EQ(decoded, manifest);
  // Titles stay readable UTF-8 in the file.
  EXPECT_THAT(text, HasSubstr("\"comment\": \"日本語のコメント\""));
  // 123456789 sectors × 512 bytes = 63209875968 bytes, written beside the sector count.
  EXPECT_THAT(text, HasSubstr("\"bytes\": 63209875968"));  // the disk's bytes, beside its sectors
}

TEST(BackupManifestTest, RefusesWhatItCannotTrust) {
  const std::string good = encodeManifest(sampleManifest());
  struct Case {
    const char* what;
    std::string from, to;
    const char* error;
  };
  // Each case replaces the first occurrence of `from` in the good text with `to`, and the error
  // must name the field at fault. The ASSERT on the search catches a case whose text no longer
  // matches the encoder's output.
  const Case cases[] = {
      {"not JSON", "{", "", "not a JSON object"},
      {"another format", "discvault-backup", "other", "format"},
      {"a later version", "\"version\": 1", "\"version\": 2", "version 2"},
      {"unknown disk kind", "SimpleFs", "Floppy", "disk.kind"},
      {"unknown image kind", "\"kind\": \"bd\"", "\"kind\": \"vhs\"", "images[1].kind"},
      {"a title missing", "\"title2\": \"Version 2.1\",", "", "images[0].title2 is missing"},
      {"an index that is text", "\"entry\": 3", "\"entry\": \"3\"", "images[0].entry"},
      {"a name leaving the folder", "012-lsi/boot.lsi", "../boot.lsi", "leaves the folder"},
      {"an absolute name", "007.dvm.001", "/etc/passwd", "leaves the folder"},
      {"a short digest", std::string(64, 'c'), "abc", "images[1].files[1].sha256"},
      {"a digest in capitals", std::string(64, 'd'), std::string(64, 'D'), "sha256"},
      {"no files", "\"files\": [\n        {\n          \"name\": \"003",
       "\"files\": [], \"x\": [{\"name\": \"003", "images[0].files"},
      {"a book type beyond a byte", "\"bookType\": 208", "\"bookType\": 300", "bookType"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = good;
    // "{" also occurs inside the good text, so this case replaces the whole document rather than
    // just its first brace.
    if (std::string(c.what) == "not JSON") {
      text = "{";
    } else {
      const size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      text.replace(at, c.from.size(), c.to);
    }
    BackupManifest decoded;
    std::string error;
    EXPECT_FALSE(decodeManifest(text, decoded, error));
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

// ---- Names and checksums ------------------------------------------------------------------

TEST(BackupNamesTest, StemsAreTheIndexAndAReadableTitle) {
  struct Case {
    uint32_t index;
    catalogue::TitleTexts titles;
    const char* stem;
  };
  // Only the first three titles are used, and the first non-empty one is chosen. Slashes become
  // '_'. Leading and trailing dots are trimmed. Runs of unsafe characters collapse into one '_'.
  // Non-ASCII text is dropped. Long titles are cut short. The index is padded to at least three
  // digits.
  const Case cases[] = {
      {3, {{"Install Disc", "Version 2.1", "", ""}}, "003-Install_Disc"},
      {12, {{"", "Second", "Third", ""}}, "012-Second"},
      {1, {{"", "", "", "only a comment"}}, "001"},
      {1234, {{"A/B..C", "", "", ""}}, "1234-A_B..C"},
      {5, {{"..hidden.", "", "", ""}}, "005-hidden"},
      {6, {{"Ab  :*?cd", "", "", ""}}, "006-Ab_cd"},
      {7, {{"", "", "日本語", ""}}, "007"},
      {8,
       {{std::string(60, 'x'), "", "", ""}},
       "008-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageFileStem(c.index, c.titles), c.stem) << c.titles.text[0];
  }
  // LSI names keep their own text with '/' and tabs made '_'. A name made only of dots, or an
  // empty name, gets a leading '_'.
  EXPECT_EQ(lsiFileName("boot.lsi"), "boot.lsi");
  EXPECT_EQ(lsiFileName("a/b\tc.lsi"), "a_b_c.lsi");
  EXPECT_EQ(lsiFileName(".."), "_..");
  EXPECT_EQ(lsiFileName(""), "_");
}

TEST(FileDigestTest, Sha256OfKnownTexts) {
  const std::string abc = "abc";
  EXPECT_EQ(sha256Hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  test::TempDir tmp;
  const std::string path = tmp.file("three-chunks");
  // Three full 4096-byte buffers plus 17 bytes, so the file is read in four pieces.
  std::string content(3 * 4096 + 17, 'z');
  std::ofstream(path, std::ios::binary) << content;
  uint8_t buffer[4096];
  std::string hex;
  uint64_t bytes = 0;
  int calls = 0;
  // The callback runs once per piece, four times here. Returning false lets the hashing go on to
  // the end.
  ASSERT_EQ(fileSha256(path, buffer, sizeof buffer, hex, bytes,
                       [&](uint64_t) {
                         ++calls;
                         return false;
                       }),
            DigestResult::Ok);
  EXPECT_EQ(hex, sha256Hex(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  EXPECT_EQ(bytes, content.size());
  EXPECT_EQ(calls, 4);
  // A callback that returns true stops the digest after the first piece.
  EXPECT_EQ(fileSha256(path, buffer, sizeof buffer, hex, bytes, [](uint64_t) { return true; }),
            DigestResult::Stopped);
  // The call without a callback shows that the argument may be left out. A missing file gives
  // FileError.
  EXPECT_EQ(fileSha256(tmp.file("missing"), buffer, sizeof buffer, hex, bytes),
            DigestResult::FileError);
}

}  // namespace
}  // namespace dv::transfer
