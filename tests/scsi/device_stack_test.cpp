#include "scsi/device_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
      EXPECT_EQ(stack.supportWord(), 0x101u);
      ASSERT_EQ(stack.imageAdapter(), 0);
      ASSERT_EQ(stack.images().size(), 2u);
      EXPECT_EQ(stack.commands().adapterName(0), kDiskImageAdapterName);

      uint32_t count = 0;
      stack.commands().readCapacity10({0, 1, 0}, &count, nullptr);
      EXPECT_EQ(count, 128u);
      // One start per stack: a second would attach the images again.
      EXPECT_FALSE(stack.start(options, error));
      EXPECT_EQ(error, "The devices are already open");
    }
    std::string written = readAll(traceOut);
    if (trace) {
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

}  // namespace
}  // namespace dv::scsi
