#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_command.h"
#include "scsi/null_platform.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using test::ImageFile;
using test::smallPartitionFirst;
using test::smallPartitionLast;
using test::titleBlock;
using ::testing::HasSubstr;

std::string readAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string all;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) all.append(chunk, n);
  return all;
}

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

CliRun run(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int code = runCli(args, out, err, std::make_unique<scsi::NullPlatform>());
  CliRun r{code, readAll(out), readAll(err)};
  std::fclose(out);
  std::fclose(err);
  return r;
}

class CliTitlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    unsetenv("DISCVAULT_TRACE");
    ASSERT_TRUE(disk.ok() && test::writeSmallCdCopier(disk));
    // 1: ISO with titles, 2: empty, 3: LSI.
    ASSERT_TRUE(
        disk.write(smallPartitionFirst(1), test::cdImageHeader(catalogue::ImageKind::Iso, 3000)));
    ASSERT_TRUE(disk.write(smallPartitionLast(1), titleBlock("GAME", "DISC 1", "", "boxed")));
    ASSERT_TRUE(disk.write(smallPartitionFirst(3), test::lsiTableOneFile(smallPartitionFirst(3))));
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  CliRun onDisk(std::vector<std::string> args) {
    args.insert(args.begin(), {"--disk", disk.path()});
    return run(args);
  }

  test::TempDir dir;
  ImageFile disk{dir.file("cd.img"), test::kSmallCdCopierSectors};
};

TEST_F(CliTitlesTest, InfoPrintsTheReportOrTheLsiListing) {
  CliRun iso = onDisk({"info", "1"});
  EXPECT_EQ(iso.code, kExitOk) << iso.err;
  EXPECT_EQ(iso.out,
            "ISO\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 003150"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 003000  (Data)\n");

  CliRun lsi = onDisk({"info", "3"});
  EXPECT_EQ(lsi.code, kExitOk) << lsi.err;
  EXPECT_THAT(lsi.out, HasSubstr("[No:1]\nFileName:GAME.LSI FileSize:1.0 MB\n"));
  EXPECT_THAT(lsi.out, HasSubstr("[File Count:1]\n"));
}

TEST_F(CliTitlesTest, TitlesPrintsTheFourTextsOnePerLine) {
  CliRun r = onDisk({"titles", "1"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "GAME\nDISC 1\n\nboxed\n");
}

TEST_F(CliTitlesTest, SetWritesTheBlockAsTheEditorDoes) {
  CliRun set =
      onDisk({"titles", "--device=0:0:0", "1", "--set", "NEW", "-sub-", "", "caf\xC3\xA9"});
  EXPECT_EQ(set.code, kExitOk) << set.err;
  EXPECT_EQ(set.out, "");

  test::Sector expected = titleBlock("GAME", "DISC 1", "", "boxed");
  std::memcpy(expected.data() + 12, "NEW", 4);
  std::memcpy(expected.data() + 26, "-sub-", 6);
  std::memcpy(expected.data() + 256, "caf\xE9", 5);  // Windows-1252 on the disk
  EXPECT_EQ(disk.read(smallPartitionLast(1)), expected);

  CliRun back = onDisk({"titles", "1"});
  EXPECT_EQ(back.out, "NEW\n-sub-\n\ncaf\xC3\xA9\n");
}

TEST_F(CliTitlesTest, SetRefusesWhatTheFieldsWouldNotTake) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    const char* says;
  };
  const Case cases[] = {
      {"14-character title",
       {"ABCDEFGHIJKLMN", "", "", ""},
       "TITLE \"ABCDEFGHIJKLMN\" is longer than 13 bytes"},
      {"accent in a subtitle",
       {"", "caf\xC3\xA9", "", ""},
       "Subtitle 1 \"caf\xC3\xA9\" holds a character of code 128"},
      {"Chinese comment in English", {"", "", "", "\xE4\xB8\xAD"}, "Windows-1252 code page"},
      {"line break", {"", "", "a\nb", ""}, "Subtitle 2 \"a\nb\" holds a line break"},
      {"129-byte comment", {"", "", "", std::string(129, 'c')}, "longer than 128 bytes"},
  };
  const test::Sector before = disk.read(smallPartitionLast(1));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"titles", "1", "--set"};
    args.insert(args.end(), c.texts.begin(), c.texts.end());
    CliRun r = onDisk(args);
    EXPECT_EQ(r.code, kExitFailed) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.name;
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
    EXPECT_EQ(r.out, "") << c.says;
  }
}

TEST(CliTitles, NoCopierDiskEndsWithStatus2) {
  test::TempDir dir;
  ASSERT_TRUE(test::makeSparseFile(dir.file("blank.img"), 1 << 20));
  setenv("LC_ALL", "C", 1);
  CliRun r = run({"--disk", dir.file("blank.img"), "info", "1"});
  unsetenv("LC_ALL");
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_THAT(r.err, HasSubstr("no copier disk found"));
}

// A Simple FS disk of 150 entries: entry 120 lies on the second page of the list.
TEST(CliTitles, SimpleFsRowOnALaterPage) {
  test::TempDir dir;
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  ImageFile disk(dir.file("sfs.img"), test::unitFirst(151));
  ASSERT_TRUE(disk.ok() && test::writeSmallSimpleFs(disk, 150));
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
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 256), "\xA4\xA4\xA4\xE5");
  CliRun back = run({"--disk", disk.path(), "titles", "120"});
  EXPECT_EQ(back.out, "T\n\n\n\xE4\xB8\xAD\xE6\x96\x87\n");
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace dv::cli
