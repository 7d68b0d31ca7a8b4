/*
 * Tests DeviceStack's start-up: whether tracing is on from the option or the DISCVAULT_TRACE
 * variable, how image files are attached on one adapter and answer commands, how a device that
 * cannot be opened stops start() with a message naming it, and how the read-only option sets the
 * mode images are opened with and refuses writes. Each test builds its own stack over a
 * NullPlatform and ScriptedMessages, and a second start() on the same stack is refused.
 */
#include "scsi/device_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scsi/null_platform.h"
#include "support/captured_file.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace dv::scsi {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::readAll;

TEST(DeviceStackTest, TraceIsOnByOptionOrByTheEnvironment) {
  struct Case {
    bool option;
    const char* environment;  // nullptr: unset
    bool on;
  };
  // From the environment only the exact value "1" turns tracing on; "0" and "yes" do not, and a
  // true option turns it on whatever the variable holds.
  const Case cases[] = {
      {false, nullptr, false}, {true, nullptr, true}, {false, "1", true},
      {false, "0", false},     {false, "yes", false}, {true, "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " " << (c.environment ? c.environment : "-"));
    if (c.environment != nullptr) {
      setenv("DISCVAULT_TRACE", c.environment, 1);
    } else {
      unsetenv("DISCVAULT_TRACE");
    }
    DeviceOptions options;
    options.trace = c.option;
    EXPECT_EQ(traceRequested(options), c.on);
  }
  // The variable is cleared afterwards so later tests do not inherit the last case's value.
  unsetenv("DISCVAULT_TRACE");
}

TEST(DeviceStackTest, ImagesSitOnTheirOwnAdapterAndTheTraceFollowsTheOption) {
  test::TempDir dir;
  ASSERT_TRUE(test::makeSparseFile(dir.file("a.img"), 64 * 512));
  ASSERT_TRUE(test::makeSparseFile(dir.file("b.img"), 128 * 512));
  for (bool trace : {false, true}) {
    SCOPED_TRACE(trace);
    unsetenv("DISCVAULT_TRACE");
    test::ScriptedMessages messages;
    std::FILE* traceOut = std::tmpfile();
    {
      DeviceStack stack(messages, std::make_unique<NullPlatform>(), traceOut);
      DeviceOptions options{{dir.file("a.img"), dir.file("b.img")}, {}, trace};
      std::string error;
      ASSERT_TRUE(stack.start(options, error)) << error;
      // The images sit on adapter 0, one target per image in the order given, so {0, 1, 0} is
      // b.img.
      EXPECT_EQ(stack.supportWord(), 0x101u);
      ASSERT_EQ(stack.imageAdapter(), 0);
      ASSERT_EQ(stack.images().size(), 2u);
      EXPECT_EQ(stack.commands().adapterName(0), kDiskImageAdapterName);

      uint32_t count = 0;
      stack.commands().readCapacity10({0, 1, 0}, &count, nullptr);
      // READ CAPACITY(10) of the 128-sector b.img reports 128.
      EXPECT_EQ(count, 128u);
      // One start per stack: a second would attach the images again.
      EXPECT_FALSE(stack.start(options, error));
      EXPECT_EQ(error, "The devices are already open");
    }
    std::string written = readAll(traceOut);
    if (trace) {
      // Each trace line gives the address, the CDB bytes in hex and the data direction with its
      // length; 25h is READ CAPACITY(10) with 8 bytes in.
      EXPECT_THAT(written, HasSubstr("[0,1,0] 25 00 00 00 00 00 00 00 00 00 | 8 bytes in"));
    } else {
      EXPECT_EQ(written, "");
    }
    std::fclose(traceOut);
  }
}

TEST(DeviceStackTest, ADeviceThatDoesNotOpenStopsTheStartWithItsName) {
  test::TempDir dir;
  ASSERT_TRUE(test::makeSparseFile(dir.file("good.img"), 64 * 512));
  const std::string missing = dir.file("missing.img");
  struct Case {
    DeviceOptions options;
    std::string error;
  };
  // Only the start of the message is compared, because the iSCSI case ends with the library's own
  // reason.
  const Case cases[] = {
      {{{dir.file("good.img"), missing}, {}, false},
       "Cannot use the disk image " + missing +
           ": cannot open the image (No such file or directory)"},
      // Nothing listens on port 1; libiscsi's own reason follows in brackets.
      {{{dir.file("good.img")}, {"iscsi://127.0.0.1:1/iqn.2026-01.test:copier/0"}, false},
       "Cannot use the iSCSI device iscsi://127.0.0.1:1/iqn.2026-01.test:copier/0: cannot log in "
       "at 127.0.0.1:1 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    test::ScriptedMessages messages;
    DeviceStack stack(messages, std::make_unique<NullPlatform>());
    std::string error;
    EXPECT_FALSE(stack.start(c.options, error));
    EXPECT_THAT(error, StartsWith(c.error));
    // Nothing was attached or scanned.
    EXPECT_EQ(stack.commands().adapterCount(), 0);
    EXPECT_EQ(stack.imageAdapter(), -1);
  }
}

// The access mode this process holds `path` open with, from /proc/self/fdinfo; -1 when no
// descriptor of the process refers to it.
int openAccessMode(const std::string& path) {
  // Both sides are compared as canonical paths; a link that cannot be read yields an empty path,
  // which never matches.
  const std::filesystem::path target = std::filesystem::canonical(path);
  for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(link.path(), ec) != target) continue;
    std::ifstream info("/proc/self/fdinfo/" + link.path().filename().string());
    std::string key;
    std::string value;
    while (info >> key >> value) {
      // The fdinfo "flags:" value is octal; masking with O_ACCMODE keeps only the read/write mode.
      if (key == "flags:") return static_cast<int>(std::stoul(value, nullptr, 8)) & O_ACCMODE;
    }
  }
  return -1;
}

// Tests run as root, who may open a 0444 file for writing: what counts is the mode the image
// is opened with, and that a write through it is refused with a message.
TEST(DeviceStackTest, TheReadOnlyOptionOpensImagesForReadingAndRefusesWrites) {
  test::TempDir dir;
  const std::string path = dir.file("copier.img");
  ASSERT_TRUE(test::makeSparseFile(path, 64 * 512));
  // Read-only first, so the sector it must leave alone is still blank.
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly);
    test::ScriptedMessages messages;
    DeviceStack stack(messages, std::make_unique<NullPlatform>());
    DeviceOptions options;
    options.diskImages = {path};
    options.readOnly = readOnly;
    std::string error;
    ASSERT_TRUE(stack.start(options, error)) << error;
    EXPECT_EQ(openAccessMode(path), readOnly ? O_RDONLY : O_RDWR);
    EXPECT_EQ(stack.images().at(0)->readOnly(), readOnly);

    const std::vector<uint8_t> sector(512, 0xA5);
    // The write to sector 5 is read back through the same stack to see whether it reached the
    // image.
    const int result = stack.commands().writeSectors10({0, 0, 0}, 512, 5, 1, sector.data());
    std::vector<uint8_t> back(512, 0);
    ASSERT_EQ(stack.commands().readSectors10({0, 0, 0}, 512, 5, 1, back.data(), true), 0);
    if (readOnly) {
      EXPECT_EQ(result, -1);
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_THAT(messages.shown[0].text, HasSubstr("Write protected"));
      // Refused: one box mentioning write protection, and the sector still holds zeros.
      EXPECT_EQ(back, std::vector<uint8_t>(512, 0));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(messages.shown.empty());
      EXPECT_EQ(back, sector);
    }
  }
  EXPECT_EQ(openAccessMode(path), -1);  // closed with its stack
}

}  // namespace
}  // namespace dv::scsi
