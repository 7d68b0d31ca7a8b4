// discvault-cli check, and the read-only opening of the commands that never write, through
// the whole CLI over builder disks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "catalogue/records.h"
#include "cli/cli.h"
#include "cli/cli_run.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using builder::BuiltPartition;
using builder::CopierDiskDescription;
using builder::CopierLayout;
using catalogue::ImageKind;
using ::testing::HasSubstr;
using ::testing::Not;

using test::CliRun;

BuiltPartition image(uint32_t index, ImageKind kind, uint32_t sectors,
                     std::vector<uint32_t> moreUnits = {}) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = kind;
  p.image.sectors = sectors;
  p.image.titles = builder::BuiltTitles{"Title", "", "", ""};
  p.moreUnits = std::move(moreUnits);
  return p;
}

// CD copier, entries 0..3 of 4096 sectors from sector 128: a CD at entry 1, an ISO at 2.
CopierDiskDescription cdDisk() {
  CopierDiskDescription d;
  d.layout = CopierLayout::CdCopier;
  d.partitionCount = 4;
  d.partitionSize = 4096;
  d.partitions = {image(1, ImageKind::Cd, 500), image(2, ImageKind::Iso, 500)};
  return d;
}

// Simple FS: a small DVD over units 2 and 3, an LSI partition at unit 5 with one file.
CopierDiskDescription simpleFsDisk() {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.partitionCount = 6;
  d.partitionSize = catalogue::kSimpleFsUnitSectors;
  BuiltPartition lsi;
  lsi.index = 5;
  lsi.image.kind = ImageKind::Lsi;
  lsi.image.lsiFiles = {{"boot.lsi", 4096, builder::LsiSlotState::Present, 0}};
  d.partitions = {image(2, ImageKind::Dvd, 100, {3}), lsi};
  return d;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// What a write would change: the bytes of a small image, and its modification time.
struct Snapshot {
  std::string bytes;
  timespec modified{};

  explicit Snapshot(const std::string& path) : bytes(fileBytes(path)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) modified = st.st_mtim;
  }
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

class CliCheck : public testing::Test {
 protected:
  void SetUp() override { setenv("LC_ALL", "C", 1); }  // English texts
  void TearDown() override { unsetenv("LC_ALL"); }

  std::string build(const CopierDiskDescription& d, const std::string& name) {
    const std::string path = dir.file(name);
    builder::BuiltDisk built;
    std::string error;
    EXPECT_TRUE(builder::buildCopierDisk(d, path, built, error)) << error;
    return path;
  }

  test::TempDir dir;
};

TEST_F(CliCheck, ExitStatusAndLinesSayWhatWasFound) {
  const std::string sound = build(cdDisk(), "sound.img");
  const std::string damaged = build(cdDisk(), "damaged.img");
  {
    // Entry 2 moved 100 sectors into entry 3, in both copies of the table.
    std::string bytes = fileBytes(damaged);
    for (size_t copy : {size_t{0}, catalogue::kTableCopyOffset}) {
      uint8_t* at = reinterpret_cast<uint8_t*>(bytes.data()) + copy + catalogue::kTableOffset +
                    catalogue::kEntryBytes * 2;
      catalogue::PartitionEntry e = catalogue::decodePartitionEntry(at);
      e.startLba += 100;
      catalogue::encodePartitionEntry(e, at);
    }
    std::ofstream(damaged, std::ios::binary | std::ios::in | std::ios::out)
        .write(bytes.data(), 8192);
  }
  const std::string blank = dir.file("blank.img");
  ASSERT_TRUE(test::makeSparseFile(blank, 65536 * 512));

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;  // contained in standard error
  };
  const std::string noCopier =
      "Error: No Duplicators connect to PC, or HD has not been formatted correctly !";
  const Case cases[] = {
      {{"--disk", sound, "check"}, 0, "", "Information: The copier disk is sound.\n"},
      {{"--disk", damaged, "check"},
       1,
       "entry 2: overlaps entry 3 (sectors 8420 to 12515 against 12416 to 16511)\n",
       "Error: 1 problem(s) found on the copier disk; nothing was changed.\n"},
      // The copier disk is found among others, or named by its address.
      {{"--disk", blank, "--disk", damaged, "check"}, 1, "entry 2: overlaps entry 3", "1 problem"},
      {{"--disk", blank, "--disk", sound, "check", "--device", "0:1:0"}, 0, "", "sound"},
      {{"--disk", blank, "--disk", sound, "check", "--device=0:1:0"}, 0, "", "sound"},
      // No copier disk: none at all, none at the address, or a disk without a copier layout.
      {{"--disk", blank, "check"}, 2, "", noCopier},
      {{"--disk", sound, "check", "--device", "0:5:0"}, 2, "", noCopier},
      {{"--disk", blank, "--disk", sound, "check", "--device", "0:0:0"}, 2, "", noCopier},
      // The command line is wrong.
      {{"--disk", sound, "check", "--device", "0:0"}, 2, "", "--device wants"},
      {{"--disk", sound, "check", "1"}, 2, "", "unexpected argument 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Snapshot before(sound);
    const Snapshot damagedBefore(damaged);
    const CliRun r = test::runCliCaptured(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.out.empty() || c.out.back() == '\n') {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_THAT(r.out, HasSubstr(c.out));
    }
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_TRUE(Snapshot(sound) == before);
    EXPECT_TRUE(Snapshot(damaged) == damagedBefore);
  }
}

TEST_F(CliCheck, TheVerdictIsInTheLocaleLanguage) {
  const std::string sound = build(cdDisk(), "sound.img");
  struct Case {
    const char* locale;
    const char* verdict;
  };
  const Case cases[] = {
      {"zh_TW.UTF-8", "訊息: 拷貝機硬碟檢查完畢，沒有發現問題。"},
      {"ja_JP.UTF-8", "メッセージ: コピー機のディスクに問題は見つかりませんでした。"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    const CliRun r = test::runCliCaptured({"--disk", sound, "check"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.err, HasSubstr(c.verdict)) << c.locale;
  }
}

// Every command that only reads works on disks opened read-only: had one of them written, the
// disk would have refused with "Write protected" and the command failed.
TEST_F(CliCheck, CommandsThatOnlyReadWorkOnDisksOpenedReadOnly) {
  const std::string cd = build(cdDisk(), "cd.img");
  const std::string sfs = build(simpleFsDisk(), "sfs.img");
  const std::vector<std::vector<std::string>> runs = {
      {"--disk", cd, "devices"},
      {"--disk", cd, "list"},
      {"--disk", cd, "info", "1"},
      {"--disk", cd, "check"},
      {"--disk", cd, "export-cpm", "1", dir.file("one.cpm")},
      {"--disk", cd, "export-iso", "2", dir.file("two.iso")},
      {"--disk", sfs, "list"},
      {"--disk", sfs, "check"},
      {"--disk", sfs, "export-dvm", "2", dir.file("two.dvm")},
      {"--disk", sfs, "export-lsi", "5", "boot.lsi", dir.file("boot.lsi")},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_TRUE(opensDisksReadOnly(args[2]));
    const Snapshot before(cd);
    const CliRun r = test::runCliCaptured(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Write protected")));
    EXPECT_TRUE(Snapshot(cd) == before);
  }
  // The LSI file begins with the sector the builder wrote for it.
  const std::vector<uint8_t> head = builder::builtLsiFileSector("boot.lsi");
  EXPECT_EQ(fileBytes(dir.file("boot.lsi")).substr(0, head.size()),
            std::string(head.begin(), head.end()));
}

TEST_F(CliCheck, CommandsThatWriteOpenDisksForWriting) {
  for (const char* command : {"titles", "load-cpm", "load-iso", "load-dvm", "load-lsi", "delete",
                              "delete-lsi", "no-such-command"}) {
    EXPECT_FALSE(opensDisksReadOnly(command)) << command;
  }
}

}  // namespace
}  // namespace dv::cli
