// load-cpm and export-cpm through the whole CLI: exit statuses, --yes before or after the
// command, the questions answered No without it, refusals that write nothing, and Ctrl-C
// standing for the Abort button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/commands.h"
#include "cli/terminal_transfer_view.h"
#include "scsi/null_platform.h"
#include "support/cpm_files.h"
#include "support/disc_files.h"
#include "support/fake_views.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using test::CliRun;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for the CLI transfer tests. Each test gets its own temporary folder, holding a small CD
// copier disk image and a CPM input file. Commands run against that image through onDisk.
class CliTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed C locale keeps the printed messages identical to the English text the tests match.
    // Clearing DISCVAULT_TRACE stops a value left in the environment from reaching the runs.
    setenv("LC_ALL", "C", 1);
    unsetenv("DISCVAULT_TRACE");
    // disk.ok() is checked first because the image file itself may have failed to open. Writing
    // the copier layout here means every test starts with empty partitions.
    ASSERT_TRUE(disk.ok() && test::writeSmallCdCopier(disk));
    // This is the CPM input that the load tests put into partition 2, and the file the export
    // round trip is compared with.
    ASSERT_TRUE(test::writeCpmFile(cpm, test::cpmRecord({{1, 10}, {0, 5}})));
  }
  // Only LC_ALL is removed here, so later tests in the same process do not run under the C locale
  // set in SetUp.
  void TearDown() override { unsetenv("LC_ALL"); }

  // args is taken by value, so prepending "--disk <image>" never changes the caller's vector.
  // Every command then runs against this fixture's image.
  CliRun onDisk(std::vector<std::string> args) {
    args.insert(args.begin(), {"--disk", disk.path()});
    return test::runCliCaptured(args);
  }
  bool partitionUsed(uint32_t i) {
    // The first sector of partition i is where a load writes its image header.
    const test::Sector header = disk.read(test::smallPartitionFirst(i));
    // The sector is read as a NUL-terminated C string and compared with the marker that every
    // image header written by a load or by cdImageHeader begins with. An unused partition fails
    // the comparison.
    return std::string(reinterpret_cast<const char*>(header.data())) == "KORVACOPIER";
  }

  // Members are initialised in declaration order. dir must come first so that disk and cpm can be
  // given paths inside it.
  test::TempDir dir;
  test::ImageFile disk{dir.file("cd.img"), test::kSmallCdCopierSectors};
  std::string cpm = dir.file("in.cpm");
};

// --yes is accepted before the command, after its arguments, and between the command and its
// partition. All three loads target partition 2 of the same disk, and each must report the
// confirmation answered by --yes.
TEST_F(CliTransferTest, LoadAndExportWithYesAnywhereAfterTheProgram) {
  for (std::vector<std::string> args : {std::vector<std::string>{"load-cpm", "2", cpm, "--yes"},
                                        {"--yes", "load-cpm", "2", cpm},
                                        {"load-cpm", "--yes", "2", cpm, "--verify"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    CliRun r = onDisk(args);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_THAT(r.err, HasSubstr("-> OK (--yes)"));
    EXPECT_THAT(r.err, HasSubstr("Information: Import file successfully !\n"));
    // The success and confirmation text go to stderr, so stdout stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(partitionUsed(2));
  }
  const std::string out = dir.file("out.cpm");
  // Export takes no --yes here. err then holds nothing but the success line, which shows the
  // export asked no question.
  CliRun r = onDisk({"export-cpm", "2", out});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "Information: Export file successfully !\n");
  EXPECT_EQ(test::readWholeFile(out), test::readWholeFile(cpm));
}

TEST_F(CliTransferTest, AnythingButOkEndsWithStatusOne) {
  const std::string big = dir.file("big.cpm");
  // big.cpm is built so that its record needs more room than partition 2 has, which triggers the
  // "too small" refusal.
  ASSERT_TRUE(test::writeCpmFile(big, test::cpmRecord({{1, 3000}})));
  const std::string notCpm = dir.file("not.cpm");
  ASSERT_TRUE(test::writeCpmFile(notCpm, test::cpmRecord({{7, 10}})));
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      // Without --yes and without a terminal the confirmation is answered Cancel.
      {{"load-cpm", "2", cpm}, "-> Cancel (give --yes to answer OK)"},
      {{"load-cpm", "2", big, "--yes"}, "This partition is too small to load !"},
      {{"load-cpm", "2", notCpm, "--yes"}, "This file can not be used !"},
      {{"load-cpm", "2", dir.file("missing.cpm"), "--yes"}, "Can't read '"},
      {{"load-cpm", "9", cpm, "--yes"}, "no partition row has the entry index 9"},
      {{"export-cpm", "3", dir.file("no-folder/out.cpm")}, "Can't write '"},
  };
  // Partition 3 is given an image header first. That way the export-cpm 3 case gets past the
  // partition check and fails only when writing into a folder that does not exist.
  ASSERT_TRUE(
      disk.write(test::smallPartitionFirst(3), test::cdImageHeader(catalogue::ImageKind::Cd, 5)));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun r = onDisk(c.args);
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr(c.said));
    // Every refusal must happen before anything is written, so partition 2 stays unused after each
    // case.
    EXPECT_FALSE(partitionUsed(2));
  }
  // The failed export must not create the missing folder or the output file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no-folder/out.cpm")));
}

// ISO and DVM images go in and come back out under the same contract.
TEST_F(CliTransferTest, IsoAndDvmImagesGoInAndComeBackOut) {
  const std::string iso = dir.file("in.iso");
  ASSERT_TRUE(test::writeBytes(iso, test::isoImage(false, 100)));
  // The record bytes followed by the data bytes are the whole DVM. The export must give back
  // exactly this joined sequence, even though the input is split into volumes.
  std::vector<uint8_t> dvmBytes = test::dvmRecordBytes(test::dvmRecord(70, {{0, 9}, {10, 69}}));
  const std::vector<uint8_t> data = test::dvmData(70);
  dvmBytes.insert(dvmBytes.end(), data.begin(), data.end());
  const std::string dvm = dir.file("in.dvm");
  ASSERT_TRUE(test::writeDvmVolumes(dvm, dvmBytes, {50000}));  // two volumes
  struct Case {
    const char* load;
    const char* exportCommand;
    uint32_t partition;
    std::string in;
    std::string out;
    std::vector<uint8_t> want;
  };
  // ISO goes to partition 1 and DVM to partition 3. Partition 2 is left unused so the refusal loop
  // below can check that nothing reached it.
  const Case cases[] = {
      {"load-iso", "export-iso", 1, iso, dir.file("out.iso"), test::readWholeFile(iso)},
      {"load-dvm", "export-dvm", 3, dvm, dir.file("out.dvm"), dvmBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    CliRun r = onDisk({c.load, std::to_string(c.partition), c.in, "--yes", "--verify"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Information: Import file successfully !\n"));
    EXPECT_TRUE(partitionUsed(c.partition));
    r = onDisk({c.exportCommand, std::to_string(c.partition), c.out});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err, "Information: Export file successfully !\n");
    EXPECT_EQ(test::readWholeFile(c.out), c.want);
  }

  // Refusals end with status 1 and write nothing.
  const std::string notIso = dir.file("not.iso");
  // A file of zero bytes only, which load-iso refuses as not usable.
  ASSERT_TRUE(test::writeBytes(notIso, std::vector<uint8_t>(40000, 0)));
  // Removing the volume file next to in.dvm leaves the set incomplete. The expected read error
  // names the path of the first volume.
  std::filesystem::remove(dvm + ".001");
  for (std::vector<std::string> args : {std::vector<std::string>{"load-iso", "2", notIso, "--yes"},
                                        {"load-dvm", "2", dvm, "--yes"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    CliRun r = onDisk(args);
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr(args[0] == "load-iso" ? "This file can not be used !"
                                                       : "Can't read '" + dvm + "'"));
    EXPECT_FALSE(partitionUsed(2));
  }
}

TEST_F(CliTransferTest, RowsTheWindowOffersNoSuchCommandForAreRefused) {
  // A DVD image in partition 1: neither a CPM load nor a CPM export is offered there.
  ASSERT_TRUE(disk.write(test::smallPartitionFirst(1), test::dvdImageHeader(100)));
  for (const char* command : {"load-cpm", "export-cpm"}) {
    // The same x.cpm path serves both commands. The test checks that neither a refused load nor a
    // refused export creates it.
    CliRun r = onDisk({command, "1", dir.file("x.cpm"), "--yes"});
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("does not take this command"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.cpm")));
}

TEST_F(CliTransferTest, UsageErrorsEndWithStatusTwo) {
  // The cases are: missing file, missing partition, an extra argument, --verify given to an
  // export, and a partition that is not a number. Each must end with kExitUsage and the usage text
  // naming the program.
  for (std::vector<std::string> args : {std::vector<std::string>{"load-cpm", "2"},
                                        {"load-cpm", cpm},
                                        {"export-cpm", "2", "a", "b"},
                                        {"export-cpm", "2", "a", "--verify"},
                                        {"load-cpm", "x", cpm}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    CliRun r = onDisk(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_THAT(r.err, HasSubstr("discvault-cli "));
  }
}

TEST_F(CliTransferTest, QuestionsAreAskedWhereThereIsSomeoneToAnswer) {
  // With an image already in partition 2, the load asks a second question after OK/Cancel. The
  // two-line answers cover both questions. A lone newline takes the capital default C and cancels.
  ASSERT_TRUE(
      disk.write(test::smallPartitionFirst(2), test::cdImageHeader(catalogue::ImageKind::Cd, 5)));
  struct Case {
    const char* typed;
    int code;
  };
  const Case cases[] = {{"o\ny\n", kExitOk}, {"o\nn\n", kExitFailed}, {"\n", kExitFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string answers = dir.file("answers.txt");
    // "w+" allows writing the answers and then reading them back. rewind puts the read position at
    // the start before runCli reads from the file.
    FILE* in = std::fopen(answers.c_str(), "w+");
    ASSERT_NE(in, nullptr);
    std::fputs(c.typed, in);
    std::rewind(in);
    test::CapturedFile out, err;
    // Calling runCli directly, with an explicit input stream, is what gives the questions someone
    // to answer.
    const int code = runCli({"--disk", disk.path(), "load-cpm", "2", cpm}, out.file(), err.file(),
                            std::make_unique<scsi::NullPlatform>(), in);
    std::fclose(in);
    EXPECT_EQ(code, c.code) << err.text();
    EXPECT_THAT(err.text(), HasSubstr("OK or Cancel? [o/C] "));
  }
}

TEST_F(CliTransferTest, AFailedDiskCommandMakesTheRunFail) {
  // A disk cut short: the list still prints its rows, but a read failed on the way.
  test::ImageFile cut(dir.file("cut.img"), 8192 + 4096 + 100);
  ASSERT_TRUE(test::writeSmallCdCopier(cut));
  ASSERT_TRUE(
      cut.write(test::smallPartitionFirst(1), test::cdImageHeader(catalogue::ImageKind::Cd, 5)));
  CliRun r = test::runCliCaptured({"--disk", cut.path(), "list"});
  // The rows already printed do not save the run: one failed read makes the exit status
  // kExitFailed.
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_THAT(r.out, HasSubstr("1-A"));
  EXPECT_THAT(r.err, HasSubstr("ReadDiskSector"));
}

TEST(TerminalTransferView, CtrlCIsTheAbortButtonAnsweredYes) {
  test::FakeManagerView inner;
  TerminalTransferView view(inner, stderr, false, true);
  EXPECT_TRUE(view.isChecked("CheckBox_Verify"));  // --verify ticks the box
  test::ScriptedMessages messages;
  app::TextTable texts(messages, app::kEnglish);
  scsi::DeviceSelection device;
  // The contexts below exist only so that attach() gets a TransferContext. manager is the state
  // whose abortRequested flag the view sets.
  auto state = std::make_unique<catalogue::LayoutState>();
  catalogue::ManagerState manager;
  catalogue::TitleEditorState titles;
  scsi::NullPlatform platform;
  scsi::Transport transport(platform);
  scsi::DiskCommands commands(transport, messages);
  catalogue::LayoutContext layout{commands, device, texts, messages};
  catalogue::ManagerContext ctx{layout, *state, manager, titles, view};
  auto buffers = std::make_unique<transfer::TransferBuffers>();
  transfer::TransferContext tctx{ctx, *buffers, transfer::systemClock()};
  view.attach(tctx);

  // The guard is created before raiseForTest, because the simulated Ctrl-C is read back through it
  // in processPendingEvents.
  InterruptGuard guard;
  view.processPendingEvents();
  EXPECT_FALSE(manager.abortRequested);
  InterruptGuard::raiseForTest();
  view.processPendingEvents();
  EXPECT_TRUE(manager.abortRequested);
  // The flag is taken once: the next chunk does not see a second press.
  manager.abortRequested = false;
  view.processPendingEvents();
  EXPECT_FALSE(manager.abortRequested);
  // Each processPendingEvents call also forwards to the inner view, so three calls give three
  // processed events.
  EXPECT_EQ(inner.eventsProcessed, 3);
}

}  // namespace
}  // namespace dv::cli
