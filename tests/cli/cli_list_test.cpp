// discvault-cli list over disk-image files on a system without SCSI devices of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "scsi/null_platform.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::CliRun;

// Runs the CLI in-process on the null platform, so only the images passed with --disk are seen,
// and returns the exit code and both printed streams.
CliRun run(const std::vector<std::string>& args) {
  return test::runCliCaptured(args);
}

// Splits with std::getline, so a trailing separator adds no empty part and empty text gives none:
// output ending in a newline splits into exactly its line count, while TABs between fields still
// give empty parts, e.g. "a\t\tb" gives three.
std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

class CliList : public testing::Test {
 protected:
  void SetUp() override { setenv("LC_ALL", "C", 1); }  // English texts
  // runCli runs in this process, so the locale set for it is removed again to keep it out of later
  // tests.
  void TearDown() override { unsetenv("LC_ALL"); }
  test::TempDir dir;
};

TEST_F(CliList, PrintsOneLineOfElevenFieldsPerRow) {
  test::ImageFile file(dir.file("cd.img"), test::kSmallCdCopierSectors);
  ASSERT_TRUE(test::writeSmallCdCopier(file));
  const uint64_t first = test::smallPartitionFirst(1);
  // An image header at the first sector of partition 1 makes row 1 a used CD row; that same sector
  // comes back as the row's ninth field.
  ASSERT_TRUE(file.write(first, test::cdImageHeader(catalogue::ImageKind::Cd, 1000)));
  // A TAB inside a title must not split the row.
  ASSERT_TRUE(file.write(test::smallPartitionLast(1), test::titleBlock("A\tB", "Sub", "", "Note")));

  const CliRun r = run({"--disk", file.path(), "list"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = split(r.out, '\n');
  // The small CD copier disk yields three rows, A to C; row 2 is counted but its text is not
  // checked.
  ASSERT_EQ(lines.size(), 3u);
  // The TAB in the title is printed as a space, and the empty subtitle keeps its field, so the
  // comment still lands in field 7.
  EXPECT_EQ(lines[0],
            "1-A\tUsed (CD)\t2.2 MB\tA B\tSub\t\tNote\t1\t" + std::to_string(first) + "\t4096\t1");
  EXPECT_EQ(lines[2],
            "3-C\t\t\t\t\t\t\t3\t" + std::to_string(test::smallPartitionFirst(3)) + "\t4096\t1");
  // Every row, the empty row 3 included, must have exactly eleven fields; this count works because
  // the last field is never empty, since split drops a trailing empty part.
  for (const std::string& line : lines) EXPECT_EQ(split(line, '\t').size(), 11u) << line;
}

TEST_F(CliList, ExitStatusSaysWhatWentWrong) {
  test::ImageFile blank(dir.file("blank.img"), 65536);
  test::ImageFile odd(dir.file("odd.img"), 65536);
  std::array<uint8_t, 512> sector{};
  std::memcpy(sector.data(), "NOTACOPIER", 10);
  ASSERT_TRUE(odd.write(0, sector));

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  // Status 2 covers both no disk found and bad arguments; status 1 is kept for a disk that answers
  // at the address given but whose first sector is not a copier header.
  const Case cases[] = {
      // No copier disk anywhere, or nothing at the address given.
      {{"--disk", blank.path(), "list"},
       2,
       "Error: No Duplicators connect to PC, or HD has not been formatted correctly !"},
      {{"--disk", blank.path(), "list", "--device", "0:5:0"}, 2, "Error: No Duplicators"},
      // A disk whose header is not a copier's.
      {{"--disk", odd.path(), "list", "--device", "0:0:0"},
       1,
       "Error: The image hard disk in copier is not initialized !"},
      {{"--disk", odd.path(), "list", "--device", "0:0"}, 2, "--device wants"},
      {{"--disk", odd.path(), "list", "--page", "x"}, 2, "--page wants"},
      {{"--disk", odd.path(), "list", "extra"}, 2, "unexpected argument extra"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    // The last argument is printed to tell the cases apart in a failure message.
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    // A failed run prints nothing to standard output, only its message on standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

TEST_F(CliList, PageOfASimpleFsDisk) {
  // Sized to end right after unit 250, just large enough for the 250 entries written.
  test::ImageFile file(dir.file("sfs.img"), test::unitLast(250) + 1);
  ASSERT_TRUE(test::writeSmallSimpleFs(file, 250));

  const CliRun first = run({"--disk", file.path(), "list"});
  EXPECT_EQ(first.code, 0) << first.err;
  // Entries 1 .. 100, but units 4 and 5 continue the run of unit 3.
  EXPECT_EQ(split(first.out, '\n').size(), 98u);

  const CliRun last = run({"--disk", file.path(), "list", "--page", "3"});
  EXPECT_EQ(last.code, 0) << last.err;
  const std::vector<std::string> lines = split(last.out, '\n');
  ASSERT_EQ(lines.size(), 49u);  // 201 .. 249
  // Field 0 is the row name and field 7 the entry index.
  EXPECT_EQ(split(lines.front(), '\t')[0], "201-GS");
  EXPECT_EQ(split(lines.back(), '\t')[7], "249");

  // Asking past the last page is a usage error whose message gives the page count.
  const CliRun beyond = run({"--disk", file.path(), "list", "--page", "4"});
  EXPECT_EQ(beyond.code, 2);
  EXPECT_EQ(beyond.out, "");
  EXPECT_THAT(beyond.err, HasSubstr("3 page(s)"));
}

}  // namespace
}  // namespace dv::cli
