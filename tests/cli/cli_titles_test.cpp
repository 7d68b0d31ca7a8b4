/*
 * Checks the info and titles commands end to end on copier disk images: info prints an image's
 * report or an LSI partition's file listing, titles prints a row's four texts one per line, and
 * titles --set encodes them for the locale and writes the title block. The fixture builds a small
 * CD copier disk with an ISO image and titles in partition 1, nothing in partition 2 and an LSI
 * table in partition 3. Refusals must leave the block as it was and print nothing on standard
 * output. The later tests check that the block lands at the last sector of each row's extent, both
 * on hand-made layouts and on every builder sample.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "builder/copier_disk_builder.h"
#include "cli/cli.h"
#include "cli/cli_run.h"
#include "cli/commands.h"
#include "scsi/null_platform.h"
#include "support/copier_tables.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using test::ImageFile;
using test::smallPartitionFirst;
using test::smallPartitionLast;
using test::titleBlock;
using ::testing::HasSubstr;

using test::CliRun;

CliRun run(const std::vector<std::string>& args) {
  return test::runCliCaptured(args);
}

class CliTitlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    unsetenv("DISCVAULT_TRACE");
    // disk is created before SetUp runs, so ok() tells whether the image file could be made.
    ASSERT_TRUE(disk.ok() && test::writeSmallCdCopier(disk));
    // 1: ISO with titles, 2: empty, 3: LSI.
    ASSERT_TRUE(
        disk.write(smallPartitionFirst(1), test::cdImageHeader(catalogue::ImageKind::Iso, 3000)));
    // The block sits in the last sector of partition 1, where the titles command reads it.
    ASSERT_TRUE(disk.write(smallPartitionLast(1), titleBlock("GAME", "DISC 1", "", "boxed")));
    ASSERT_TRUE(disk.write(smallPartitionFirst(3), test::lsiTableOneFile(smallPartitionFirst(3))));
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  CliRun onDisk(std::vector<std::string> args) {
    args.insert(args.begin(), {"--disk", disk.path()});
    return run(args);
  }

  test::TempDir dir;
  // Declared after dir so dir.file can name the image when this member is built.
  ImageFile disk{dir.file("cd.img"), test::kSmallCdCopierSectors};
};

TEST_F(CliTitlesTest, InfoPrintsTheReportOrTheLsiListing) {
  CliRun iso = onDisk({"info", "1"});
  EXPECT_EQ(iso.code, kExitOk) << iso.err;
  // The whole report is compared, so any change of spacing or wording fails this test.
  EXPECT_EQ(iso.out,
            "ISO\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 003150"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 003000  (Data)\n");

  CliRun lsi = onDisk({"info", "3"});
  EXPECT_EQ(lsi.code, kExitOk) << lsi.err;
  // For an LSI partition info prints the file listing instead of a report.
  EXPECT_THAT(lsi.out, HasSubstr("[No:1]\nFileName:GAME.LSI FileSize:1.0 MB\n"));
  EXPECT_THAT(lsi.out, HasSubstr("[File Count:1]\n"));
}

TEST_F(CliTitlesTest, TitlesPrintsTheFourTextsOnePerLine) {
  CliRun r = onDisk({"titles", "1"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // Subtitle 2 is empty and still gets its own empty line.
  EXPECT_EQ(r.out, "GAME\nDISC 1\n\nboxed\n");

  // Another tool stored an escape sequence and a line break: they reach the terminal as blanks.
  ASSERT_TRUE(disk.write(smallPartitionLast(1), titleBlock("\x1b[2J", "a\nb", "", "")));
  r = onDisk({"titles", "1"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // ESC and the newline each become one space; the printable rest is kept.
  EXPECT_EQ(r.out, " [2J\na b\n\n\n");
}

TEST_F(CliTitlesTest, SetWritesTheBlockAsTheEditorDoes) {
  // The --device=ADDRESS form is accepted as well as the two-word form; the four texts are title,
  // subtitle 1, subtitle 2 and comment.
  CliRun set =
      onDisk({"titles", "--device=0:0:0", "1", "--set", "NEW", "-sub-", "", "caf\xC3\xA9"});
  EXPECT_EQ(set.code, kExitOk) << set.err;
  EXPECT_EQ(set.out, "");

  // The expected block starts from the old one and copies each new text with its terminating NUL
  // over the start of its field: the title at byte 12, subtitle 1 at byte 26, the comment at byte
  // 256; e.g. "NEW" plus NUL covers bytes 12 to 15.
  test::Sector expected = titleBlock("GAME", "DISC 1", "", "boxed");
  std::memcpy(expected.data() + 12, "NEW", 4);
  std::memcpy(expected.data() + 26, "-sub-", 6);
  // The two UTF-8 bytes of é become one byte here, so the comment is 5 bytes with its NUL.
  std::memcpy(expected.data() + 256, "caf\xE9", 5);  // Windows-1252 on the disk
  EXPECT_EQ(disk.read(smallPartitionLast(1)), expected);

  CliRun back = onDisk({"titles", "1"});
  // Read back, the comment is converted to UTF-8 again.
  EXPECT_EQ(back.out, "NEW\n-sub-\n\ncaf\xC3\xA9\n");
}

TEST_F(CliTitlesTest, SetRefusesWhatTheFieldsWouldNotTake) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    const char* says;
  };
  // The title holds 13 bytes (with its NUL, bytes 12 to 25, up to subtitle 1 at 26) and the
  // comment 128; subtitles take only codes below 128, while the comment accepts Windows-1252
  // characters in the C locale.
  const Case cases[] = {
      {"14-character title",
       {"ABCDEFGHIJKLMN", "", "", ""},
       "TITLE \"ABCDEFGHIJKLMN\" is longer than 13 bytes"},
      {"accent in a subtitle",
       {"", "caf\xC3\xA9", "", ""},
       "Subtitle 1 \"caf\xC3\xA9\" holds a character of code 128"},
      {"Chinese comment in English", {"", "", "", "\xE4\xB8\xAD"}, "Windows-1252 code page"},
      // What was refused is spelled out, never sent to the terminal as it stands.
      {"line break", {"", "", "a\nb", ""}, "Subtitle 2 \"a\\x0Ab\" holds a line break"},
      {"escape sequence", {"\x1b[2J", "", "", ""}, "TITLE \"\\x1B[2J\" holds a line break"},
      {"129-byte comment", {"", "", "", std::string(129, 'c')}, "longer than 128 bytes"},
  };
  // Read once before all cases: no refused --set may change a byte of the block.
  const test::Sector before = disk.read(smallPartitionLast(1));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"titles", "1", "--set"};
    args.insert(args.end(), c.texts.begin(), c.texts.end());
    CliRun r = onDisk(args);
    EXPECT_EQ(r.code, kExitFailed) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.name;
    // Every refusal says that nothing was written.
    EXPECT_THAT(r.err, HasSubstr("nothing was written")) << c.name;
  }
  EXPECT_EQ(disk.read(smallPartitionLast(1)), before);
}

TEST_F(CliTitlesTest, RowsWithoutTitlesAndBadArgumentsFail) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Rows holding no titles fail with kExitFailed; a missing or non-numeric INDEX, a short --set, a
  // bad address or --set given to info are usage errors.
  const Case cases[] = {
      {{"info", "2"}, kExitFailed, "partition 2 holds no image"},
      {{"titles", "2"}, kExitFailed, "partition 2 holds no image"},
      {{"titles", "3"}, kExitFailed, "LSI partition; it has no titles"},
      {{"info", "7"}, kExitFailed, "no partition row has the entry index 7"},
      {{"titles", "1", "--set", "a", "b"}, kExitUsage, "--set needs four texts"},
      {{"info"}, kExitUsage, "an entry INDEX is needed"},
      {{"info", "x1"}, kExitUsage, "unexpected argument x1"},
      {{"info", "--device", "0:0", "1"}, kExitUsage, "--device wants ADAPTER:TARGET:LUN"},
      {{"info", "1", "--set", "a", "b", "c", "d"}, kExitUsage, "takes no --set"},
  };
  for (const Case& c : cases) {
    CliRun r = onDisk(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    // Neither kind of failure prints anything on standard output.
    EXPECT_EQ(r.out, "") << c.says;
  }
}

TEST(CliTitles, NoCopierDiskEndsWithStatus2) {
  test::TempDir dir;
  // A sparse file reads as zeros, so it holds no copier header and no disk is found.
  ASSERT_TRUE(test::makeSparseFile(dir.file("blank.img"), 1 << 20));
  setenv("LC_ALL", "C", 1);
  CliRun r = run({"--disk", dir.file("blank.img"), "info", "1"});
  unsetenv("LC_ALL");
  // Not finding a copier disk shares the usage status, 2, as the list tests also expect.
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_THAT(r.err, HasSubstr("No Duplicators connect to PC"));
}

// A Simple FS disk of 150 entries: entry 120 lies on the second page of the list.
TEST(CliTitles, SimpleFsRowOnALaterPage) {
  test::TempDir dir;
  // Under zh_TW.UTF-8 the report is printed in Chinese and title texts are converted to Big5 on
  // the disk.
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  // Sized to end where unit 151 would begin, so units up to 150 fit.
  ImageFile disk(dir.file("sfs.img"), test::unitFirst(151));
  ASSERT_TRUE(disk.ok() && test::writeSmallSimpleFs(disk, 150));
  // A DVD header at unit 120's first sector makes entry 120 a used row on page 2.
  ASSERT_TRUE(disk.write(test::unitFirst(120), test::dvdImageHeader(5000)));

  CliRun info = run({"--disk", disk.path(), "info", "120"});
  EXPECT_EQ(info.code, kExitOk) << info.err;
  EXPECT_EQ(info.out,
            "DVD\n[碟軌資訊 (Track)]\n  碟軌 01 : 開始 = 000000  長度 = 005000  (Data)\n");

  // A Big5 comment through the disk: 中文.
  CliRun set = run(
      {"--disk", disk.path(), "titles", "120", "--set", "T", "", "", "\xE4\xB8\xAD\xE6\x96\x87"});
  EXPECT_EQ(set.code, kExitOk) << set.err;
  const test::Sector block = disk.read(test::unitLast(120));
  // Reading from byte 256 as a C string stops at the comment's NUL, so exactly the stored Big5
  // bytes are compared.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 256), "\xA4\xA4\xA4\xE5");
  CliRun back = run({"--disk", disk.path(), "titles", "120"});
  // Read back, the Big5 bytes become the original UTF-8 again.
  EXPECT_EQ(back.out, "T\n\n\n\xE4\xB8\xAD\xE6\x96\x87\n");
  unsetenv("LC_ALL");
}

// The title block goes where the list says the row's extent ends, on every kind of disk:
// a run of units, a double-layer image spilling into the next partition, an image spread
// over partitions in auto-size mode, and a Simple FS table behind a PC partition.
TEST(CliTitles, BlockLandsAtTheExtentsLastSectorOnEveryDiskKind) {
  using catalogue::ImageKind;
  // Each case names an entry, the sector its title block must reach, a writer for the layout, and
  // the image size in sectors.
  struct Disk {
    const char* name;
    uint32_t index;
    uint64_t last;  // where the block belongs
    std::function<bool(ImageFile&)> write;
    uint64_t sectors;
  };
  constexpr uint32_t kUnit = 4096;
  constexpr uint32_t kDvd = 4500000;
  constexpr uint32_t kSpread = 2000000;
  constexpr uint64_t kBase = 1000 + 63;  // behind a PC partition of 1000 sectors
  const Disk disks[] = {
      {"auto-partition run of 3 units", 1, 8192 + 3 * uint64_t{kUnit} - 1,
       [&](ImageFile& f) {
         std::vector<catalogue::PartitionEntry> entries;
         for (uint32_t i = 0; i < 5; ++i) {
           // Entry 1 heads a run of 3 units (run counts 3, 2, 1 on entries 1 to 3), so its block
           // belongs at 8192 + 3 × 4096 - 1 = 20479, the last sector of entry 3.
           const int8_t run = i == 1 ? 3 : i == 2 ? 2 : i == 3 ? 1 : 0;
           entries.push_back(test::partitionEntry(4096 + i * kUnit, kUnit, run));
         }
         // The image header goes at 4096 + kUnit = 8192, the first sector of entry 1.
         return test::writeTable(f, test::diskHeader(catalogue::kAutoPartSignature, 5, kUnit),
                                 entries) &&
                f.write(4096 + kUnit, test::cdImageHeader(ImageKind::Cd, 2000));
       },
       8192 + 5 * uint64_t{kUnit}},
      {"double-layer DVD over two partitions", 1, test::evenPartitionFirst(3, kDvd) - 1,
       [&](ImageFile& f) {
         // Four equal partitions; the DVD header is in partition 1 and its block belongs at the
         // sector before partition 3, the end of partition 2.
         return test::writeTable(f, test::diskHeader(catalogue::kDvdCopierSignature, 4, kDvd),
                                 test::evenPartitions(4, kDvd)) &&
                f.write(test::evenPartitionFirst(1, kDvd), test::dvdImageHeader(3000000));
       },
       test::evenPartitionFirst(4, kDvd)},
      {"auto-size mode spread over three partitions", 1, test::evenPartitionFirst(4, kSpread) - 1,
       [&](ImageFile& f) {
         // Six partitions laid out with the auto-size entry-0 size; the ISO header in partition 1
         // puts its block just before partition 4.
         return test::writeTable(
                    f, test::diskHeader(catalogue::kDvdCopierSignature, 6, kSpread),
                    test::evenPartitions(6, kSpread, catalogue::kAutoSizeEntry0Sectors)) &&
                f.write(test::evenPartitionFirst(1, kSpread),
                        test::cdImageHeader(ImageKind::Iso, 1200000));
       },
       test::evenPartitionFirst(6, kSpread)},
      {"FAT32 + Simple FS", 2, kBase + test::unitLast(2),
       [&](ImageFile& f) {
         test::Sector mbr{};
         // The first MBR partition entry starts at byte 446, so its sector count at 446 + 12 = 458
         // is set to 1000, the PC partition the copier area follows.
         putLe32(mbr.data() + 458, 1000);
         std::vector<uint8_t> area(1024, 0);
         putBe16(area.data() + 25, 4);
         // Two signature texts mark the Simple FS area, one at its start and one at byte 512.
         std::memcpy(area.data() + 512, "KORVA SimpleFS", 14);
         std::memcpy(area.data(), "KORVAVIZADOZOD", 14);
         putBe32(area.data() + 27, catalogue::kSimpleFsUnitSectors);
         // Every sector this case writes is offset by kBase, the start of the copier area.
         return f.write(0, mbr) && f.write(kBase, area) &&
                f.write(kBase + test::unitFirst(2), test::dvdImageHeader(1000));
       },
       kBase + test::unitFirst(4)},
  };
  // Each case gets its own directory and image, and the C locale for its texts.
  for (const Disk& d : disks) {
    test::TempDir dir;
    setenv("LC_ALL", "C", 1);
    ImageFile file(dir.file("disk.img"), d.sectors);
    ASSERT_TRUE(file.ok() && d.write(file)) << d.name;
    CliRun set = run(
        {"--disk", file.path(), "titles", std::to_string(d.index), "--set", "HERE", "", "", ""});
    EXPECT_EQ(set.code, kExitOk) << d.name << ": " << set.err;
    test::Sector expected{};
    // A fresh block: the marker text and its NUL fill bytes 0 to 11, "HERE" sits at the title's
    // byte 12, and every other byte must be zero.
    std::memcpy(expected.data(), "KORVACOPIER\0HERE", 16);
    EXPECT_EQ(file.read(d.last), expected) << d.name;
    CliRun back = run({"--disk", file.path(), "titles", std::to_string(d.index)});
    EXPECT_EQ(back.out, "HERE\n\n\n\n") << d.name << ": " << back.err;
    unsetenv("LC_ALL");
  }
}

// Reads length bytes at sector lba (512 bytes each) without the test helpers; a failed open or
// short read returns an empty string, which then fails the comparison.
std::string sectorText(const std::string& path, uint64_t lba, size_t length) {
  std::string bytes(length, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::pread(fd, bytes.data(), length, static_cast<off_t>(lba * 512));
  ::close(fd);
  return n == static_cast<ssize_t>(length) ? bytes : std::string();
}

// Every sample disk the builder makes, every image on it: the report through `info`, and a
// title written through `titles --set` at the sector the builder put the block at.
TEST(CliTitles, EverySampleDiskAndImage) {
  using catalogue::ImageKind;
  // Set once for all samples, so the kind lines and messages are in English.
  setenv("LC_ALL", "C", 1);
  for (const builder::SampleDisk& sample : builder::sampleDisks()) {
    test::TempDir dir;
    const std::string path = dir.file(std::string(sample.name) + ".img");
    builder::BuiltDisk built;
    std::string error;
    ASSERT_TRUE(builder::buildCopierDisk(sample.describe(), path, built, error))
        << sample.name << ": " << error;
    // The entries the list shows as rows (sub-item 6 is the 8th TAB-separated field).
    std::set<std::string> listed;
    // Only a Simple FS list has more than page 1 to read; the loop ends at the first failing or
    // empty page, or after 41 pages.
    for (int page = 1; page <= 41; ++page) {
      CliRun list = run({"--disk", path, "list", "--page", std::to_string(page)});
      if (list.code != kExitOk || list.out.empty()) break;
      std::istringstream lines(list.out);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int f = 0; f < 8 && std::getline(fields, field, '\t'); ++f) {
        }
        listed.insert(field);
      }
      if (built.diskKind != catalogue::DiskKind::SimpleFs) break;
    }
    int checked = 0;
    for (const builder::BuiltPlacement& p : built.placements) {
      const std::string where = std::string(sample.name) + " entry " + std::to_string(p.index);
      const std::string index = std::to_string(p.index);
      // Every image the builder placed must be on a row the list shows; otherwise info and titles
      // are not tried for it.
      if (listed.count(index) == 0) {
        ADD_FAILURE() << where << ": the image is on no listed row";
        continue;
      }
      ++checked;
      CliRun info = run({"--disk", path, "info", index});
      EXPECT_EQ(info.code, kExitOk) << where << ": " << info.err;
      // An LSI partition answers info with its file listing and has no titles.
      if (p.kind == ImageKind::Lsi) {
        EXPECT_THAT(info.out, HasSubstr("[File Count:")) << where;
        EXPECT_EQ(run({"--disk", path, "titles", index}).code, kExitFailed) << where;
        continue;
      }
      // The report starts with the image kind's line; the strings are compared as they stand.
      const char* kindLine = p.kind == ImageKind::Cd    ? "CD\n"
                             : p.kind == ImageKind::Iso ? "ISO\n"
                             : p.kind == ImageKind::Dvd ? "DVD\n"
                                                        : "Bule Ray\n";
      EXPECT_EQ(info.out.rfind(kindLine, 0), 0u) << where << ": " << info.out;

      CliRun set = run({"--disk", path, "titles", index, "--set", "HERE", "", "", ""});
      EXPECT_EQ(set.code, kExitOk) << where << ": " << set.err;
      // 17 bytes: the marker text and NUL, then "HERE" and its NUL, read at the sector where the
      // builder says the block is.
      EXPECT_EQ(sectorText(path, p.lastSector, 17), std::string("KORVACOPIER\0HERE\0", 17))
          << where;
    }
    // Fails a sample whose placements were all missing from the list, so the loop cannot pass by
    // checking nothing.
    EXPECT_GT(checked, 0) << sample.name;
  }
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace dv::cli
