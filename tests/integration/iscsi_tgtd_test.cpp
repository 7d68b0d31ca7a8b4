// The disk command set and the transport against tgtd, a SCSI target we did not write,
// through our iSCSI device: identity, both capacity forms on a disk above 2 TiB, 10- and
// 16-byte reads and writes (beyond LBA 2^32 too), a read past the end and the VPD inquiries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "scsi/device_stack.h"
#include "scsi/null_platform.h"
#include "support/scripted_messages.h"
#include "support/tgtd_fixture.h"

namespace dv::scsi {
namespace {

using ::testing::HasSubstr;

constexpr uint64_t kSmallBytes = 4ull << 30;  // 4 GiB
constexpr uint64_t kLargeBytes = 3ull << 40;  // 3 TiB: READ CAPACITY(10) cannot say it
constexpr uint64_t kSmallSectors = kSmallBytes / 512;
constexpr uint64_t kLargeSectors = kLargeBytes / 512;

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return data;
}

// What the target really stored: read straight from its backing file.
std::vector<uint8_t> backingBytes(const std::string& path, uint64_t offset, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes));
  if (!in) data.clear();
  return data;
}

class TgtdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tgtd = new test::TgtdFixture({kSmallBytes, kLargeBytes}); }
  static void TearDownTestSuite() {
    delete tgtd;  // stops the daemon
    tgtd = nullptr;
  }

  void SetUp() override {
    if (tgtd->unavailable()) GTEST_SKIP() << "tgtd cannot run here: " << tgtd->error();
    ASSERT_TRUE(tgtd->ok()) << tgtd->error();
    std::string error;
    DeviceOptions options;
    options.iscsiUrls = {tgtd->url(0), tgtd->url(1)};
    ASSERT_TRUE(stack.start(options, error)) << error;
    ASSERT_EQ(stack.supportWord(), 0x101u);
  }

  DiskCommands& commands() { return stack.commands(); }

  static test::TgtdFixture* tgtd;
  test::ScriptedMessages messages;
  DeviceStack stack{messages, std::make_unique<NullPlatform>(), nullptr};
  // The iSCSI adapter is the only one: target i is URL i.
  const DeviceAddress small{0, 0, 0};
  const DeviceAddress large{0, 1, 0};
};

test::TgtdFixture* TgtdTest::tgtd = nullptr;

TEST_F(TgtdTest, AdapterAndInquiryFields) {
  EXPECT_EQ(commands().adapterCount(), 1);
  EXPECT_EQ(commands().adapterName(0), "iSCSI");
  for (DeviceAddress address : {small, large}) {
    DeviceIdentity identity;
    commands().inquiryDevice(address, identity);
    EXPECT_EQ(identity.deviceType, 0);
    EXPECT_EQ(identity.bridgeKind, 0);
    EXPECT_EQ(identity.vendor, "IET     ");
    EXPECT_EQ(identity.product, "VIRTUAL-DISK    ");
    EXPECT_EQ(identity.revision, "0001");
  }
  // Nothing answers at the next target of the adapter.
  DeviceIdentity none;
  commands().inquiryDevice({0, 2, 0}, none);
  EXPECT_EQ(none.deviceType, -1);
  EXPECT_EQ(none.vendor, "");
}

TEST_F(TgtdTest, CapacityInBothFormsAboveAndBelowTwoTebibytes) {
  uint32_t count10 = 1, size10 = 0;
  commands().readCapacity10(small, &count10, &size10);
  EXPECT_EQ(count10, kSmallSectors);
  EXPECT_EQ(size10, 512u);

  commands().readCapacity10(large, &count10, &size10);
  EXPECT_EQ(count10, 0u);  // the 10-byte form says "ask the long form"
  uint64_t count16 = 0;
  uint32_t size16 = 0;
  commands().readCapacity16(large, &count16, &size16);
  EXPECT_EQ(count16, kLargeSectors);
  EXPECT_EQ(size16, 512u);

  DiskCapacity capacity = commands().readCapacity(large);
  EXPECT_EQ(capacity.sectorCount, kLargeSectors);
  EXPECT_TRUE(capacity.longForm);
}

TEST_F(TgtdTest, ReadsAndWritesRoundTripInBothWidths) {
  struct Case {
    const char* name;
    DeviceAddress address;
    size_t disk;
    uint64_t lba;
    uint32_t count;
    bool longForm;
  };
  const Case cases[] = {
      {"10-byte, 64 KiB", small, 0, 1000, 128, false},
      {"10-byte, last sector", small, 0, kSmallSectors - 1, 1, false},
      {"16-byte above 2^32", large, 1, (1ull << 32) + 12345, 128, true},
      {"16-byte, last sector", large, 1, kLargeSectors - 1, 1, true},
  };
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> written = pattern(c.count * 512u, seed++);
    std::vector<uint8_t> read(written.size(), 0xEE);
    if (c.longForm) {
      ASSERT_EQ(commands().writeSectors(c.address, 512, c.lba, c.count, written.data(), false), 0);
      ASSERT_EQ(commands().readSectors(c.address, 512, c.lba, c.count, read.data(), true, false),
                0);
    } else {
      auto lba = static_cast<uint32_t>(c.lba);
      auto count = static_cast<uint16_t>(c.count);
      ASSERT_EQ(commands().writeSectors10(c.address, 512, lba, count, written.data()), 0);
      ASSERT_EQ(commands().readSectors10(c.address, 512, lba, count, read.data(), true), 0);
    }
    EXPECT_EQ(read, written);
    EXPECT_EQ(backingBytes(tgtd->backingFile(c.disk), c.lba * 512, written.size()), written);
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TgtdTest, ReadPastTheEndIsOutOfRange) {
  struct Case {
    const char* name;
    DeviceAddress address;
    uint64_t lba;
    bool longForm;
  };
  for (Case c :
       {Case{"10-byte", small, kSmallSectors, false}, Case{"16-byte", large, kLargeSectors, true},
        Case{"16-byte, straddling the end", large, kLargeSectors - 1, true}}) {
    SCOPED_TRACE(c.name);
    messages.shown.clear();
    std::vector<uint8_t> buffer(2 * 512, 0xEE);
    EXPECT_EQ(commands().readSectors(c.address, 512, c.lba, 2, buffer.data(), true, !c.longForm),
              -1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_THAT(messages.shown[0].text,
                HasSubstr("ReadDiskSector\n\nError Code = 05h / 21h / 00h"));
    EXPECT_THAT(messages.shown[0].text, HasSubstr("Logical block address out of range"));
  }
  // Nothing was written beyond the disk, and the write reports the same way.
  messages.shown.clear();
  std::vector<uint8_t> data(512, 0x5A);
  EXPECT_EQ(commands().writeSectors(large, 512, kLargeSectors, 1, data.data(), false), -1);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_THAT(messages.shown[0].text, HasSubstr("WriteDiskSector"));
  EXPECT_THAT(messages.shown[0].text, HasSubstr("Logical block address out of range"));
}

TEST_F(TgtdTest, VitalProductDataInquiriesFindNoBridge) {
  for (DeviceAddress address : {small, large}) {
    int bridgeKind = -1;
    std::string model = "untouched";
    commands().inquiryBridge(address, bridgeKind, model);
    EXPECT_EQ(bridgeKind, 0);
    // The disk still answers afterwards: the refused pages left nothing pending.
    uint32_t count = 0;
    commands().readCapacity10(address, &count, nullptr);
    EXPECT_EQ(count, address == small ? kSmallSectors : 0u);
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TgtdTest, CliListsBothDisks) {
  const test::CliRun run =
      test::runCliCaptured({"--iscsi", tgtd->url(0), "--iscsi", tgtd->url(1), "devices", "--all"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("[0,0,0]"));
  EXPECT_THAT(run.out, HasSubstr("8388608 sectors x 512 bytes (4.0 GiB)"));
  EXPECT_THAT(run.out, HasSubstr("[0,1,0]"));
  EXPECT_THAT(run.out, HasSubstr("6442450944 sectors x 512 bytes (3.0 TiB)"));
}

// A target that goes away mid-session: the next command fails at the transport (made-up
// sense key 4) after a few reconnection attempts instead of waiting for the target forever.
TEST(TgtdLostConnectionTest, ACommandAfterTheTargetWentAwayFails) {
  test::TgtdFixture target({64ull << 20});
  if (target.unavailable()) GTEST_SKIP() << "tgtd cannot run here: " << target.error();
  ASSERT_TRUE(target.ok()) << target.error();
  test::ScriptedMessages messages;
  DeviceStack stack(messages, std::make_unique<NullPlatform>(), nullptr);
  DeviceOptions options;
  options.iscsiUrls = {target.url(0)};
  std::string error;
  ASSERT_TRUE(stack.start(options, error)) << error;
  const DeviceAddress disk{0, 0, 0};
  std::vector<uint8_t> buffer(512, 0xEE);
  ASSERT_EQ(stack.commands().readSectors10(disk, 512, 0, 1, buffer.data(), true), 0);

  target.stop();
  EXPECT_EQ(stack.commands().readSectors10(disk, 512, 0, 1, buffer.data(), true), -1);
  EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_THAT(messages.shown[0].text, HasSubstr("Error Code = 04h / 00h / 00h"));
  // The device stays failed; nothing more is sent to the lost session.
  EXPECT_EQ(stack.commands().writeSectors10(disk, 512, 0, 1, buffer.data()), -1);
  EXPECT_EQ(messages.shown.size(), 2u);
}

}  // namespace
}  // namespace dv::scsi
