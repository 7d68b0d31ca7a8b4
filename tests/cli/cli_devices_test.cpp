/*
 * Exercises the devices command and the CLI's opening of disks end to end. Sparse image files act
 * as disks, and each --disk takes the next target number in order. Listings, trace output, usage
 * and open errors, the missing-adapter message and the copier-only plain listing are checked on
 * captured standard output and error. One further test skips the command line: it builds a
 * DeviceStack over a recording platform whose scripted devices report things an image file cannot,
 * such as other sector sizes, other device types and gaps in the LUNs. It then calls runDevices
 * directly with a CliContext.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "base/byte_order.h"
#include "builder/copier_disk_builder.h"
#include "cli/cli.h"
#include "cli/cli_run.h"
#include "cli/commands.h"
#include "scsi/device_stack.h"
#include "scsi/null_platform.h"
#include "support/recording_device.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace dv::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using test::CliRun;
using Capture = test::CapturedFile;

// Every run captures exit code, standard output and standard error, so each test compares full
// texts.
CliRun run(const std::vector<std::string>& args) {
  return test::runCliCaptured(args);
}

class CliDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // English device type names, and no trace unless a test asks for it.
    setenv("LC_ALL", "C", 1);
    unsetenv("DISCVAULT_TRACE");
    // 3 << 40 bytes is 3 TiB. At 512 bytes a sector that is 6442450944 sectors, more than 32 bits
    // can count, so the capacity has to come from READ CAPACITY(16).
    ASSERT_TRUE(test::makeSparseFile(big, 3ull << 40));
    // 1 << 20 bytes is 1 MiB, which is 2048 sectors of 512 bytes.
    ASSERT_TRUE(test::makeSparseFile(small, 1 << 20));
  }
  void TearDown() override { unsetenv("DISCVAULT_TRACE"); }

  test::TempDir dir;
  std::string big = dir.file("big.img");
  std::string small = dir.file("small.img");
};

TEST_F(CliDevicesTest, ListsEveryImageWithItsCapacity) {
  // Both the spaced and the "=" forms of --disk are accepted. The first disk becomes target 0 and
  // the second target 1.
  CliRun r = run({"--disk", big, "--disk=" + small, "devices", "--all"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "[0,0,0] Hard Disk  DISCVLT  Disk Image       1.0   6442450944 sectors x 512 bytes "
            "(3.0 TiB)\n"
            "[0,1,0] Hard Disk  DISCVLT  Disk Image       1.0   2048 sectors x 512 bytes "
            "(1.0 MiB)\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliDevicesTest, TraceShowsReadCapacity16WithItsServiceAction) {
  CliRun plain = run({"--disk", big, "devices", "--all"});
  // Without tracing, no 9E command appears in standard error.
  EXPECT_THAT(plain.err, Not(HasSubstr("9E")));

  CliRun traced = run({"--disk", big, "--trace", "devices", "--all"});
  EXPECT_EQ(traced.code, kExitOk);
  // The traced command carries service action 10 and asks for 12 bytes, which matches the "12
  // bytes in" part of the line.
  EXPECT_THAT(traced.err, HasSubstr("[0,0,0] 9E 10 00 00 00 00 00 00 00 00 00 00 00 0C 00 00 | "
                                    "12 bytes in | status 01"));
  // The trace goes to standard error only; the listing stays clean.
  EXPECT_EQ(traced.out, plain.out);

  // The environment variable turns tracing on without --trace. TearDown clears it again so that
  // later tests stay untraced.
  setenv("DISCVAULT_TRACE", "1", 1);
  CliRun fromEnvironment = run({"--disk", big, "devices", "--all"});
  EXPECT_THAT(fromEnvironment.err, HasSubstr("[0,0,0] 9E 10"));
}

TEST_F(CliDevicesTest, UsageAndOpenErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, kExitUsage, "discvault-cli: no command given\n"},
      {{"--disk", small}, kExitUsage, "discvault-cli: no command given\n"},
      {{"nonsense"}, kExitUsage, "discvault-cli: unknown command nonsense\n"},
      {{"--frobnicate", "devices"}, kExitUsage, "discvault-cli: unknown option --frobnicate\n"},
      {{"--disk", small, "devices", "--disk"},
       kExitUsage,
       "discvault-cli devices: the only option is --all\n"},
      {{"--disk"}, kExitUsage, "discvault-cli: --disk needs a value\n"},
      {{"--disk=", "devices"}, kExitUsage, "discvault-cli: --disk needs a value\n"},
      {{"--disk", dir.file("missing.img"), "devices"},
       kExitFailed,
       "discvault-cli: Cannot use the disk image " + dir.file("missing.img") +
           ": cannot open the image (No such file or directory)\n"},
      {{"--disk", dir.path(), "devices"},
       kExitFailed,
       "discvault-cli: Cannot use the disk image " + dir.path() +
           ": not a disk image file or block device\n"},
      // Nothing listens on port 1; libiscsi's own reason follows in brackets.
      {{"--iscsi", "iscsi://127.0.0.1:1/iqn.2026-01.test:disk/0", "devices"},
       kExitFailed,
       "discvault-cli: Cannot use the iSCSI device iscsi://127.0.0.1:1/iqn.2026-01.test:disk/0: "
       "cannot log in at 127.0.0.1:1 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    // Only the first line of standard error is compared, by prefix. This leaves room for the iSCSI
    // case, whose reason from the library follows and is not fixed.
    EXPECT_THAT(r.err.substr(0, r.err.find('\n') + 1), StartsWith(c.message));
    EXPECT_EQ(r.out, "");
  }

  CliRun help = run({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_THAT(help.out, HasSubstr("devices"));
}

TEST_F(CliDevicesTest, NoAdapterAtAllEndsAsTheMainWindowDoes) {
  // With no --disk or --iscsi there is no adapter, so every command ends with the same abort text
  // and kExitUsage.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"devices", "--all"}, {"list"}, {"load-cpm", "1", "a.cpm"}}) {
    CliRun r = run(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: System error !\n\nASPI driver initial fail or can't find any CDR(W) devices "
              "!\n\nProgram abort !\n");
  }
}

TEST_F(CliDevicesTest, PlainListingShowsOnlyCopierDisksWithTheirHints) {
  const std::string copier = dir.file("copier.img");
  builder::BuiltDisk built;
  std::string error;
  ASSERT_TRUE(
      builder::buildCopierDisk(builder::findSampleDisk("cd")->describe(), copier, built, error))
      << error;

  // The blank small image is target 0 and the copier disk is target 1. Without --all, only the
  // copier disk is listed.
  CliRun r = run({"--disk", small, "--disk", copier, "devices"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The blank image at target 0 is no copier disk; the hint's lines are joined by " | ".
  EXPECT_THAT(r.out, testing::StartsWith("[0,1,0] "));
  EXPECT_THAT(r.out, HasSubstr(" | "));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.err, "");

  // When no copier disk is found at all, the plain listing prints nothing on standard output and
  // exits with kExitUsage.
  CliRun none = run({"--disk", small, "devices"});
  EXPECT_EQ(none.code, kExitUsage);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, HasSubstr("No Duplicators connect to PC"));
}

// Devices an image file cannot stand for: other sector sizes, other device types, LUNs.
TEST(CliDevicesListingTest, ShowsWhatEachDeviceSaysAndFollowsTheLunRules) {
  auto platform = std::make_unique<test::RecordingPlatform>();
  auto disk4k = std::make_shared<test::RecordingDevice>();
  // The READ CAPACITY(10) answer holds the last LBA, 999, and the block length, 4096, both
  // big-endian. That gives 1000 sectors of 4096 bytes, 4,096,000 bytes, shown as 3.9 MiB.
  disk4k->capacity10.assign(8, 0);
  putBe32(&disk4k->capacity10[0], 999);
  putBe32(&disk4k->capacity10[4], 4096);
  auto noDeviceType = std::make_shared<test::RecordingDevice>();
  noDeviceType->inquiryData()[0] = 0x7F;  // LUN not present
  auto cdrom = std::make_shared<test::RecordingDevice>();
  cdrom->inquiryData()[0] = 0x05;  // no capacity answers: unknown
  auto behindAGap = std::make_shared<test::RecordingDevice>();
  platform->addDevice(0, 0, disk4k);
  platform->addDevice(0, 1, noDeviceType);
  platform->addDevice(0, 2, cdrom);
  platform->addDevice(1, 1, behindAGap);  // target 1 has no LUN 0: never asked

  test::ScriptedMessages messages;
  Capture trace;
  // The trace file is captured, so the test can prove that nothing was traced without --trace.
  scsi::DeviceStack devices(messages, std::move(platform), trace.file());
  std::string error;
  ASSERT_TRUE(devices.start({}, error)) << error;
  app::TextTable texts(messages, app::kEnglish);
  Capture out, err;
  // Standard output and error are captured files, and the command's own arguments are just
  // "--all".
  CliContext context{devices, texts, messages, out.file(), err.file(), {"--all"}};

  EXPECT_EQ(runDevices(context), kExitOk);
  // The device reporting type 0x7F is left out of the listing. The CD-ROM, which answers no
  // capacity command, is listed as "capacity unknown".
  EXPECT_EQ(out.text(),
            "[0,0,0] Hard Disk  RECORDER Recording Disk   0001  1000 sectors x 4096 bytes "
            "(3.9 MiB)\n"
            "[0,0,2] CDROM  RECORDER Recording Disk   0001  capacity unknown\n");
  // The device behind the gap received no command, no message was shown to the user, and the trace
  // stayed empty.
  EXPECT_TRUE(behindAGap->commands.empty());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(trace.text(), "");
}

}  // namespace
}  // namespace dv::cli
