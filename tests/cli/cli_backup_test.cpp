// backup, restore and verify through the whole CLI on small disks of every layout: a backup
// restored onto a blank disk of the same layout lists the same images with the same titles
// and sizes, and backs up again into the same bytes; a damaged backup writes nothing; verify
// finds one changed sector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/commands.h"
#include "support/backup_disks.h"
#include "support/temp_dir.h"
#include "transfer/backup_manifest.h"

namespace dv::cli {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using ::testing::HasSubstr;

// Opening at the end makes tellg the file size, so one read fills the buffer. A file that cannot
// be opened gives -1 there, which the max turns into an empty string, so a missing file compares
// as "".
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The rows that hold an image, without the sectors they start at: caption, used status,
// size, the four titles and the entry index.
std::vector<std::string> imageRows(const std::string& list) {
  // Each line is split on tabs. Lines with fewer than 8 fields, or an empty second field, are
  // skipped. The first 8 fields are joined with a trailing "|" each, so fields after the eighth
  // never take part in the comparison.
  std::vector<std::string> rows;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
    if (fields.size() < 8 || fields[1].empty()) continue;
    std::string row;
    for (size_t f = 0; f < 8; ++f) row += fields[f] + "|";
    rows.push_back(row);
  }
  return rows;
}

// A manifest that cannot be read records a non-fatal failure carrying the reader's error and
// returns a default manifest. The caller's check on an empty image list then stops the test.
transfer::BackupManifest manifestOf(const std::string& dir) {
  transfer::BackupManifest manifest;
  std::string error;
  EXPECT_TRUE(transfer::readManifestFile(dir, manifest, error)) << error;
  return manifest;
}

// Every test runs the CLI in-process through on(), against disk images built under a temporary
// folder that the fixture owns.
class CliBackupTest : public ::testing::Test {
 protected:
  // LC_ALL=C keeps the messages in English, so the HasSubstr checks match. Clearing
  // DISCVAULT_TRACE keeps trace lines out of the captured standard error.
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    unsetenv("DISCVAULT_TRACE");
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  // Writes the disk to <name>.img in the temporary folder. When built is null, the builder's
  // record goes into a local that is thrown away.
  std::string build(const builder::CopierDiskDescription& description, const std::string& name,
                    builder::BuiltDisk* built = nullptr) {
    builder::BuiltDisk local;
    std::string error;
    const std::string path = dir.file(name + ".img");
    EXPECT_TRUE(test::buildDisk(description, path, built ? *built : local, error)) << error;
    return path;
  }
  // Puts "--disk <disk>" before the command, so each run sees exactly this one image.
  static CliRun on(const std::string& disk, std::vector<std::string> args) {
    args.insert(args.begin(), {"--disk", disk});
    return test::runCliCaptured(args);
  }

  test::TempDir dir;
};

TEST_F(CliBackupTest, RestoredBlankDiskListsTheSameImagesAndBacksUpToTheSameBytes) {
  // Covers every layout the support code offers. The LSI loads happen before the backup, so LSI
  // partitions are part of what gets restored and compared.
  for (const test::BackupDisk& sample : test::backupDisks()) {
    SCOPED_TRACE(sample.name);
    const std::string name = sample.name;
    const std::string original = build(sample.describe(), name);
    for (const test::LsiLoad& load : sample.lsiLoads) {
      const std::string file = dir.file(load.name);
      ASSERT_TRUE(test::writeLsiFile(file, load.name, load.bytes));
      const CliRun loaded = on(original, {"load-lsi", std::to_string(load.index), file, "--yes"});
      ASSERT_EQ(loaded.code, kExitOk) << loaded.err;
    }
    // The blank disk shares the sample's description, so the restored images must land on the same
    // entry numbers.
    const std::string blank = build(test::blankOf(sample.describe()), name + "-blank");
    const std::string first = dir.file(name + "-first");
    const std::string second = dir.file(name + "-second");

    const CliRun backup = on(original, {"backup", first});
    ASSERT_EQ(backup.code, kExitOk) << backup.err;
    const transfer::BackupManifest manifest = manifestOf(first);
    ASSERT_FALSE(manifest.images.empty());
    // A finished backup leaves no .partial entry in its folder.
    EXPECT_FALSE(fs::exists(first + "/.partial"));

    const CliRun restore = on(blank, {"restore", first, "--yes"});
    ASSERT_EQ(restore.code, kExitOk) << restore.err;
    EXPECT_THAT(restore.out, Not(HasSubstr("(moved)")));  // every entry was free

    // The original is listed again here, after the backup and restore, and compared row by row
    // with the restored blank disk.
    const CliRun listed = on(original, {"list"});
    const CliRun restored = on(blank, {"list"});
    ASSERT_EQ(restored.code, kExitOk) << restored.err;
    EXPECT_EQ(imageRows(restored.out), imageRows(listed.out));

    // Backs up the restored disk into a second folder, so both manifests and their files can be
    // compared.
    ASSERT_EQ(on(blank, {"backup", second}).code, kExitOk);
    const transfer::BackupManifest again = manifestOf(second);
    ASSERT_EQ(again.images.size(), manifest.images.size());
    for (size_t i = 0; i < manifest.images.size(); ++i) {
      // Same entry, kind, titles, size, book type and place in the LSI chain. The extent may
      // differ: a load claims the units its image needs, where the builder may give more.
      transfer::BackupImage expected = manifest.images[i];
      // Only the extent is taken from the second manifest, so every other field of the image must
      // match exactly.
      expected.extentSectors = again.images[i].extentSectors;
      EXPECT_EQ(again.images[i], expected);
      ASSERT_EQ(again.images[i].files, manifest.images[i].files);
      for (const transfer::BackupFile& file : manifest.images[i].files) {
        // Each file of the second backup must match the first byte for byte.
        EXPECT_EQ(contentOf(second + "/" + file.name), contentOf(first + "/" + file.name))
            << file.name;
      }
    }
    // The first backup must also verify against the restored disk, not only against the original.
    EXPECT_EQ(on(blank, {"verify", first}).code, kExitOk);
  }
}

TEST_F(CliBackupTest, FilesCarryTheEntryIndexAndTitleAndTheManifestTheirChecksums) {
  const std::string disk = build(test::backupDisks()[0].describe(), "cd");
  const std::string out = dir.file("out");
  const CliRun backup = on(disk, {"backup", out});
  ASSERT_EQ(backup.code, kExitOk) << backup.err;
  // Without a terminal each image gets a line of its own, then the closing message.
  EXPECT_THAT(backup.err, HasSubstr("Image 1/3\nImage 2/3\nImage 3/3\n"));
  EXPECT_THAT(backup.err, HasSubstr("Information: Backup complete!"));
  // On a fresh folder all three images are copied and none is skipped.
  EXPECT_THAT(backup.out, HasSubstr("3 image(s): 3 copied, 0 already in"));
  const transfer::BackupManifest manifest = manifestOf(out);
  EXPECT_EQ(manifest.diskKind, catalogue::DiskKind::VeRevuve);
  EXPECT_GT(manifest.diskSectors, 0u);
  std::vector<std::string> names;
  for (const transfer::BackupImage& image : manifest.images) {
    for (const transfer::BackupFile& file : image.files) names.push_back(file.name);
  }
  // File names are the three-digit entry index, then "-" and the first title with spaces turned to
  // "_", then the kind's extension. Entry 4 has no title and so gets "004.cpm".
  EXPECT_EQ(names,
            (std::vector<std::string>{"001-Holiday.cpm", "003-Install_Disc.iso", "004.cpm"}));
  const transfer::BackupImage& iso = manifest.images[1];
  EXPECT_EQ(iso.kind, catalogue::ImageKind::Iso);
  EXPECT_EQ(iso.titles.text[1], "Version 2.1");
  // 500 sectors of 2048 bytes: the ISO file holds 1,024,000 bytes, and its size on disk must agree
  // with the manifest.
  EXPECT_EQ(iso.files[0].bytes, 500u * 2048);
  EXPECT_EQ(fs::file_size(out + "/003-Install_Disc.iso"), iso.files[0].bytes);
}

TEST_F(CliBackupTest, SecondBackupSkipsImagesAlreadyThere) {
  const std::string disk = build(test::backupDisks()[0].describe(), "cd");
  const std::string out = dir.file("out");
  // The first backup fills the folder, so the second finds every file already there and copies
  // nothing.
  ASSERT_EQ(on(disk, {"backup", out}).code, kExitOk);
  const CliRun again = on(disk, {"backup", out});
  ASSERT_EQ(again.code, kExitOk) << again.err;
  EXPECT_THAT(again.out, HasSubstr("3 image(s): 0 copied, 3 already in"));

  // A file changed in the folder is copied again, the others stay.
  std::ofstream(out + "/004.cpm", std::ios::binary | std::ios::app) << "x";
  const CliRun repaired = on(disk, {"backup", out});
  // Only 004.cpm is copied again. The verify after it shows that the repaired folder matches the
  // disk.
  EXPECT_THAT(repaired.out, HasSubstr("1 copied, 2 already in"));
  EXPECT_EQ(on(disk, {"verify", out}).code, kExitOk);
}

TEST_F(CliBackupTest, DamagedBackupWritesNothing) {
  const test::BackupDisk& sample = test::backupDisks()[0];
  const std::string disk = build(sample.describe(), "cd");
  const std::string out = dir.file("out");
  ASSERT_EQ(on(disk, {"backup", out}).code, kExitOk);

  // Each case names a damage, a function that applies it to a copy of the backup, and the file
  // name the error must mention.
  struct Damage {
    const char* what;
    void (*apply)(const std::string& out);
    const char* named;
  };
  const Damage damages[] = {
      {"one byte changed",
       [](const std::string& o) {
         std::fstream f(o + "/003-Install_Disc.iso",
                        std::ios::in | std::ios::out | std::ios::binary);
         // Offset 40000 lies inside the 1,024,000-byte ISO, so the size stays the same and only
         // the checksum can catch the change.
         f.seekp(40000);
         f.put('\x5A');
       },
       "003-Install_Disc.iso"},
      {"file missing", [](const std::string& o) { fs::remove(o + "/004.cpm"); }, "004.cpm"},
      {"file cut short", [](const std::string& o) { fs::resize_file(o + "/001-Holiday.cpm", 100); },
       "001-Holiday.cpm"},
      {"manifest unreadable",
       [](const std::string& o) { std::ofstream(o + "/manifest.json") << "{\"format\": 1"; },
       "manifest.json"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // Every damage gets its own recursive copy of the intact backup, so the damages never add up.
    const std::string copy = dir.file(std::string("copy-") + damage.what);
    fs::copy(out, copy, fs::copy_options::recursive);
    damage.apply(copy);
    // A fresh blank disk is built for each case under the same name, replacing the one from the
    // previous case.
    const std::string blank = build(test::blankOf(sample.describe()), "blank");
    const std::string before = contentOf(blank);
    const CliRun restore = on(blank, {"restore", copy, "--yes"});
    EXPECT_EQ(restore.code, kExitFailed);
    EXPECT_THAT(restore.err, HasSubstr(damage.named));
    // The whole image is compared byte for byte, so even a partial write before the failure is
    // caught.
    EXPECT_TRUE(contentOf(blank) == before) << "the disk was written";
  }
}

TEST_F(CliBackupTest, RestoreWithoutYesAsksAndWritesNothing) {
  const test::BackupDisk& sample = test::backupDisks()[0];
  const std::string out = dir.file("out");
  ASSERT_EQ(on(build(sample.describe(), "cd"), {"backup", out}).code, kExitOk);
  const std::string blank = build(test::blankOf(sample.describe()), "blank");
  const std::string before = contentOf(blank);
  // With no --yes, the confirmation is answered No, the command exits as failed, and the disk
  // stays unchanged.
  const CliRun restore = on(blank, {"restore", out});
  EXPECT_EQ(restore.code, kExitFailed);
  EXPECT_THAT(restore.err, HasSubstr("-> No (give --yes to answer Yes)"));
  EXPECT_TRUE(contentOf(blank) == before);
}

TEST_F(CliBackupTest, RestoreMovesAnImageWhoseEntryIsTakenAndSaysSo) {
  const test::BackupDisk& sample = test::backupDisks()[0];
  const std::string out = dir.file("out");
  ASSERT_EQ(on(build(sample.describe(), "cd"), {"backup", out}).code, kExitOk);
  // The target holds another image in entry 3, where the backup's ISO came from.
  builder::CopierDiskDescription target = test::blankOf(sample.describe());
  builder::BuiltPartition other;
  other.index = 3;
  other.image.kind = catalogue::ImageKind::Cd;
  other.image.sectors = 100;
  other.image.titles = builder::BuiltTitles{"Keep me", "", "", ""};
  target.partitions = {other};
  // Entry 3 holds "Keep me" on the target, so the backup's ISO from entry 3 has to go elsewhere
  // while the CD from entry 1 keeps its entry.
  const std::string disk = build(target, "target");
  const CliRun restore = on(disk, {"restore", out, "--yes"});
  ASSERT_EQ(restore.code, kExitOk) << restore.err;
  // Entry 2 is free but waits for nothing; 5 comes after 3 and is free.
  EXPECT_THAT(restore.out, HasSubstr("3\t->\t5\tiso\t003-Install_Disc.iso\t(moved)"));
  EXPECT_THAT(restore.out, HasSubstr("1\t->\t1\tcd\t001-Holiday.cpm\n"));
  // Entry 3 still carries its own title after the restore, and the moved ISO's title now shows
  // under entry 5.
  const CliRun titles = on(disk, {"titles", "3"});
  EXPECT_THAT(titles.out, HasSubstr("Keep me"));
  const CliRun moved = on(disk, {"titles", "5"});
  EXPECT_THAT(moved.out, HasSubstr("Install Disc"));
}

TEST_F(CliBackupTest, RestoreOntoAFullDiskStopsAtTheImageWithoutRoom) {
  // Restored onto the disk it came from: entries 2 and 5 are the only free ones.
  const std::string disk = build(test::backupDisks()[0].describe(), "cd");
  const std::string out = dir.file("out");
  ASSERT_EQ(on(disk, {"backup", out}).code, kExitOk);
  // Entry 1 moves to 2 and entry 3 moves to 5. After that no free entry is left, so 004.cpm fails
  // and the exit code is kExitFailed.
  const CliRun restore = on(disk, {"restore", out, "--yes"});
  EXPECT_EQ(restore.code, kExitFailed);
  EXPECT_THAT(restore.out, HasSubstr("1\t->\t2\tcd\t001-Holiday.cpm\t(moved)"));
  EXPECT_THAT(restore.out, HasSubstr("3\t->\t5\tiso\t003-Install_Disc.iso\t(moved)"));
  EXPECT_THAT(restore.err, HasSubstr("No free partition of this disk can take the image:"));
  EXPECT_THAT(restore.err, HasSubstr("004.cpm"));
}

TEST_F(CliBackupTest, LsiFilesNeedASimpleFsDisk) {
  // Sample 5 is the Simple FS disk that carries an LSI load; sample 3 provides the AutoPartition
  // target.
  const test::BackupDisk& simple = test::backupDisks()[5];
  const std::string disk = build(simple.describe(), "simplefs");
  const test::LsiLoad& load = simple.lsiLoads.front();
  const std::string file = dir.file(load.name);
  ASSERT_TRUE(test::writeLsiFile(file, load.name, load.bytes));
  ASSERT_EQ(on(disk, {"load-lsi", std::to_string(load.index), file, "--yes"}).code, kExitOk);
  const std::string out = dir.file("out");
  ASSERT_EQ(on(disk, {"backup", out}).code, kExitOk);
  // An AutoPartition disk takes the disc images, but no LSI partition.
  const std::string target = build(test::blankOf(test::backupDisks()[3].describe()), "autopart");
  const CliRun restore = on(target, {"restore", out, "--yes"});
  EXPECT_EQ(restore.code, kExitFailed);
  // The disc image at entry 7 is restored before the LSI partition fails, so restore reports its
  // progress up to the failure.
  EXPECT_THAT(restore.out, HasSubstr("7\t->\t7\tbd\t007-Simple_BD.dvm\n"));
  EXPECT_THAT(restore.err, HasSubstr("No free partition of this disk can take the image:"));
  EXPECT_THAT(restore.err, HasSubstr("006-lsi/first-boot.lsi"));
}

TEST_F(CliBackupTest, VerifyFindsOneChangedSector) {
  builder::BuiltDisk built;
  const test::BackupDisk& sample = test::backupDisks()[1];  // DVD copier
  // The BuiltDisk records where the builder placed each image, which gives the sector to change.
  const std::string disk = build(sample.describe(), "dvd", &built);
  const std::string out = dir.file("out");
  ASSERT_EQ(on(disk, {"backup", out}).code, kExitOk);
  ASSERT_EQ(on(disk, {"verify", out}).code, kExitOk);

  // One sector in the middle of the Blu-ray image's data.
  const builder::BuiltPlacement& bd = built.placements[2];
  ASSERT_EQ(bd.kind, catalogue::ImageKind::BluRay);
  {
    std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
    // The byte offset is one sector past the one builtDataLba returns, times 512 bytes per sector,
    // so the write lands inside the image's data.
    f.seekp(static_cast<std::streamoff>((builder::builtDataLba(bd.firstSector, 300) + 1) * 512));
    f.write("changed", 7);
  }
  const CliRun verify = on(disk, {"verify", out});
  EXPECT_EQ(verify.code, kExitFailed);
  // Only the Blu-ray image differs. The other three still match, and the mismatch is named both in
  // the listing and in standard error.
  EXPECT_THAT(verify.out, HasSubstr("3 of 4 image(s) match"));
  EXPECT_THAT(verify.out, HasSubstr("differs\t004-BD_Sample.dvm"));
  EXPECT_THAT(verify.err, HasSubstr("004-BD_Sample.dvm"));
}

TEST_F(CliBackupTest, UsageErrors) {
  const std::string disk = build(test::backupDisks()[0].describe(), "cd");
  // Each argument list is malformed: a missing folder, an extra argument, an option without a
  // value, or an unknown option. All four must end with kExitUsage.
  for (std::vector<std::string> args : {std::vector<std::string>{"backup"},
                                        {"restore", "a", "b"},
                                        {"verify", "--device"},
                                        {"backup", "--bogus", "a"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(on(disk, args).code, kExitUsage);
  }
  // A folder without a manifest: nothing to restore or verify.
  const std::string empty = dir.file("empty");
  fs::create_directories(empty);
  // Both commands need manifest.json in the folder, and their errors name it.
  for (const char* command : {"restore", "verify"}) {
    const CliRun run = on(disk, {command, empty, "--yes"});
    EXPECT_EQ(run.code, kExitFailed);
    EXPECT_THAT(run.err, HasSubstr("manifest.json"));
  }
}

}  // namespace
}  // namespace dv::cli
