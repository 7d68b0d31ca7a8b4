// load-lsi, export-lsi, delete and delete-lsi through the whole CLI, on the builder's
// Simple FS disk (LSI partitions 8 -> 4) and on a CD copier: exit statuses, questions
// answered No without --yes, and the refusals that write nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "cli/cli_run.h"
#include "cli/commands.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using test::CliRun;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads a file's bytes whole in binary mode; a file that cannot be opened yields an empty string,
// so a comparison then fails rather than throws.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliLsiTest : public ::testing::Test {
 protected:
  // Each test starts from a freshly built simplefs sample disk and a small LSI file; the ASSERT
  // ends SetUp, and with it the test, if the builder fails.
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    // Unset so that a value in the environment cannot change what is printed on standard error,
    // which the export test compares in full.
    unsetenv("DISCVAULT_TRACE");
    builder::BuiltDisk built;
    std::string error;
    ASSERT_TRUE(builder::buildCopierDisk(builder::findSampleDisk("simplefs")->describe(), disk,
                                         built, error))
        << error;
    // Written with an explicit length so the literal's terminating NUL is left out of the file.
    static const char kContent[] = "\x84\x95YH\x01 a small file";
    std::ofstream(lsi, std::ios::binary) << std::string(kContent, sizeof kContent - 1);
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  // Takes args by value and puts --disk IMAGE in front of the command.
  CliRun on(const std::string& image, std::vector<std::string> args) {
    args.insert(args.begin(), {"--disk", image});
    return test::runCliCaptured(args);
  }
  CliRun onDisk(std::vector<std::string> args) { return on(disk, std::move(args)); }
  // The standard output of info for an entry, which lists an LSI partition's files; empty when
  // info fails.
  std::string listing(uint32_t index) { return onDisk({"info", std::to_string(index)}).out; }

  // Declared before disk and lsi, so the directory exists when their initializers call dir.file.
  test::TempDir dir;
  std::string disk = dir.file("sfs.img");
  std::string lsi = dir.file("small.lsi");
};

TEST_F(CliLsiTest, LoadAsksFirstAndLoadsWithYes) {
  // Without --yes the question is answered No: the command fails after printing it, and partition
  // 9 gets no file.
  CliRun r = onDisk({"load-lsi", "9", lsi});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_THAT(r.err, HasSubstr("LSI file name:small.lsi"));
  EXPECT_THAT(listing(9), Not(HasSubstr("FileName:")));

  r = onDisk({"load-lsi", "9", lsi, "--yes"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Information: Import file successfully !"));
  EXPECT_THAT(listing(9), HasSubstr("FileName:small.lsi FileSize:0.0 MB"));

  // Into an LSI partition that has files: the deleted slot 2 has room for it.
  r = onDisk({"--yes", "load-lsi", "4", lsi});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_THAT(listing(4), HasSubstr("[No:2]\nFileName:small.lsi"));
}

TEST_F(CliLsiTest, LoadIsRefusedOnDisksOtherThanSimpleFs) {
  test::ImageFile cd(dir.file("cd.img"), test::kSmallCdCopierSectors);
  ASSERT_TRUE(cd.ok() && test::writeSmallCdCopier(cd));
  // The whole image is kept so the refusal can be shown to have written nothing.
  const std::string before = readAll(cd.path());
  CliRun r = on(cd.path(), {"load-lsi", "1", lsi, "--yes"});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_THAT(r.err, HasSubstr("LSI files load only into partitions of a Simple FS disk"));
  EXPECT_THAT(r.err, Not(HasSubstr("successfully")));
  EXPECT_EQ(readAll(cd.path()), before);
}

TEST_F(CliLsiTest, ExportTakesTheNameInfoLists) {
  const std::string out = dir.file("out.lsi");
  CliRun r = onDisk({"export-lsi", "4", "second-boot.lsi", out});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "Information: Export file successfully !\n");
  // The exported file must start with the sector the builder wrote for that file.
  const std::vector<uint8_t> head = builder::builtLsiFileSector("second-boot.lsi");
  const std::string got = readAll(out);
  ASSERT_GE(got.size(), head.size());
  EXPECT_EQ(std::memcmp(got.data(), head.data(), head.size()), 0);

  // A deleted file is not listed, so it cannot be exported.
  for (const char* name : {"second-old.lsi", "nothing.lsi"}) {
    r = onDisk({"export-lsi", "4", name, dir.file("none.lsi")});
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("holds no LSI file named"));
    // A failed export leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.lsi")));
  }
  // Only one name after the partition is a usage error, not a failed export.
  EXPECT_EQ(onDisk({"export-lsi", "4", out}).code, kExitUsage);
}

TEST_F(CliLsiTest, DeleteLsiNeedsYesAndKeepsTheOtherFiles) {
  CliRun r = onDisk({"delete-lsi", "4", "second-data.lsi"});
  EXPECT_EQ(r.code, kExitFailed);
  // Answered No, the file stays listed.
  EXPECT_THAT(listing(4), HasSubstr("FileName:second-data.lsi"));

  r = onDisk({"delete-lsi", "4", "second-data.lsi", "--yes"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Information: Delete file OK"));
  const std::string after = listing(4);
  EXPECT_THAT(after, Not(HasSubstr("FileName:second-data.lsi")));
  EXPECT_THAT(after, HasSubstr("FileName:second-boot.lsi"));
  // The freed slot stays in the listing, marked deleted and still showing its size.
  EXPECT_THAT(after, HasSubstr("[No:4]\nFileSize:0.3 MB [Deleted]"));
}

TEST_F(CliLsiTest, DeleteNeedsYesAndTakesAnLsiPartitionOutOfTheChain) {
  CliRun r = onDisk({"delete", "1"});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_THAT(onDisk({"list"}).out, HasSubstr("1-A\tUsed (CD)"));
  // No on an LSI partition opens nothing in the CLI and deletes nothing.
  r = onDisk({"delete", "4"});
  // Deleting a used LSI partition also asks first, and No leaves its files in place.
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_THAT(listing(4), HasSubstr("FileName:second-boot.lsi"));

  for (const char* index : {"1", "4"}) {
    r = onDisk({"delete", index, "--yes"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
  }
  const std::string list = onDisk({"list"}).out;
  // Both rows are empty afterwards, their status field blank, while partition 8 stays used.
  EXPECT_THAT(list, HasSubstr("1-A\t\t"));
  EXPECT_THAT(list, HasSubstr("4-D\t\t"));
  EXPECT_THAT(list, HasSubstr("8-H\tUsed (LSI) "));
  // The chain is 8 alone now: a new LSI partition joins behind 8.
  r = onDisk({"load-lsi", "4", lsi, "--yes"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // An empty row takes no delete.
  r = onDisk({"delete", "9", "--yes"});
  // An empty row has nothing to delete even with --yes, so the command fails.
  EXPECT_EQ(r.code, kExitFailed);
}

}  // namespace
}  // namespace dv::cli
