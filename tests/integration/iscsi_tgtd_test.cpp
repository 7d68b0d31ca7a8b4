// The disk command set and the transport against tgtd, a SCSI target we did not write,
// through our iSCSI device: identity, both capacity forms on a disk above 2 TiB, 10- and
// 16-byte reads and writes (beyond LBA 2^32 too), a read past the end and the VPD inquiries;
// and a list over iSCSI against the same list of the image file, its batches seen on the
// wire by a relay between the two.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "builder/copier_disk_builder.h"
#include "support/temp_dir.h"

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

// One 64 MiB LUN of a private tgtd, reached through a device stack of its own.
class TgtdLostConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (target.unavailable()) GTEST_SKIP() << "tgtd cannot run here: " << target.error();
    ASSERT_TRUE(target.ok()) << target.error();
    DeviceOptions options;
    options.iscsiUrls = {target.url(0)};
    std::string error;
    ASSERT_TRUE(stack.start(options, error)) << error;
  }

  test::TgtdFixture target{{64ull << 20}};
  test::ScriptedMessages messages;
  DeviceStack stack{messages, std::make_unique<NullPlatform>(), nullptr};
  const DeviceAddress disk{0, 0, 0};
};

// A target that goes away mid-session: the next command fails at the transport (made-up
// sense key 4) after a few reconnection attempts instead of waiting for the target forever.
TEST_F(TgtdLostConnectionTest, ACommandAfterTheTargetWentAwayFails) {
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

// The same for a batch: every read in it fails, without a box, and the device stays failed.
TEST_F(TgtdLostConnectionTest, ABatchAfterTheTargetWentAwayFailsWithoutABox) {
  std::vector<uint8_t> first(512, 0xEE), second(512, 0xEE);
  BatchRead reads[] = {{0, 1, first.data(), -1}, {8, 1, second.data(), -1}};
  stack.commands().readBatch(disk, 512, reads, false);
  EXPECT_EQ(reads[0].result, 0);
  EXPECT_EQ(reads[1].result, 0);

  target.stop();
  std::fill(first.begin(), first.end(), 0xEE);
  stack.commands().readBatch(disk, 512, reads, false);
  EXPECT_EQ(reads[0].result, -1);
  EXPECT_EQ(reads[1].result, -1);
  EXPECT_EQ(first, std::vector<uint8_t>(512, 0));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(stack.commands().readSectors10(disk, 512, 0, 1, first.data(), true), -1);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_THAT(messages.shown[0].text, HasSubstr("Error Code = 04h / 00h / 00h"));
}

// A relay on 127.0.0.1 between one initiator and tgtd that reads the iSCSI PDUs going
// each way (no digests: ours asks for none first) and keeps the most SCSI commands that
// had gone out with no answer back yet. Commands sent one after another never pass 1.
class CommandRelay {
 public:
  explicit CommandRelay(int targetPort) : targetPort_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CommandRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  CommandRelay(const CommandRelay&) = delete;
  CommandRelay& operator=(const CommandRelay&) = delete;

  int port() const { return port_; }
  int commands() const { return commands_; }
  int mostOutstanding() const { return mostOutstanding_; }

 private:
  // Whole PDUs at the front of `stream`, taken off it; `seen` gets each one's first bytes.
  template <typename Seen>
  static void takePdus(std::vector<uint8_t>& stream, Seen seen) {
    constexpr size_t kHeader = 48;
    while (stream.size() >= kHeader) {
      const size_t data = (size_t{stream[5]} << 16) | (size_t{stream[6]} << 8) | stream[7];
      const size_t length = kHeader + size_t{stream[4]} * 4 + (data + 3) / 4 * 4;
      if (stream.size() < length) return;
      seen(stream[0] & 0x3F, stream[1]);
      stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
    }
  }

  void run() {
    pollfd accepting{listener_, POLLIN, 0};
    while (!stop_ && ::poll(&accepting, 1, 100) == 0) {
    }
    if (stop_) return;
    const int initiator = ::accept(listener_, nullptr, nullptr);
    const int target = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(targetPort_));
    if (initiator >= 0 && target >= 0 &&
        ::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      relay(initiator, target);
    }
    if (initiator >= 0) ::close(initiator);
    if (target >= 0) ::close(target);
  }

  void relay(int initiator, int target) {
    std::vector<uint8_t> out, in;  // initiator to target, target to initiator
    int outstanding = 0;
    uint8_t chunk[65536];
    while (!stop_) {
      pollfd ends[2] = {{initiator, POLLIN, 0}, {target, POLLIN, 0}};
      if (::poll(ends, 2, 100) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(ends[side].fd, chunk, sizeof chunk);
        if (n <= 0) return;
        const int to = side == 0 ? target : initiator;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = ::write(to, chunk + sent, static_cast<size_t>(n - sent));
          if (w <= 0) return;
          sent += w;
        }
        std::vector<uint8_t>& stream = side == 0 ? out : in;
        stream.insert(stream.end(), chunk, chunk + n);
        takePdus(stream, [&](uint8_t opcode, uint8_t flags) {
          if (side == 0 && opcode == 0x01) {  // SCSI Command
            ++commands_;
            mostOutstanding_ = std::max<int>(mostOutstanding_, ++outstanding);
          }
          // SCSI Response, or Data-In carrying the status
          if (side == 1 && (opcode == 0x21 || (opcode == 0x25 && (flags & 0x01) != 0))) {
            --outstanding;
          }
        });
      }
    }
  }

  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> commands_{0};
  std::atomic<int> mostOutstanding_{0};
  std::thread thread_;
};

// The commands of a --trace, without the adapter number (the image file and the iSCSI LUN
// each sit on an adapter of their own).
std::vector<std::string> tracedCommands(const std::string& trace) {
  std::vector<std::string> commands;
  size_t at = 0;
  while (at < trace.size()) {
    const size_t end = std::min(trace.find('\n', at), trace.size());
    const std::string line = trace.substr(at, end - at);
    if (line.rfind('[', 0) == 0) commands.push_back(line.substr(line.find(']')));
    at = end + 1;
  }
  return commands;
}

// The demo sample disk listed over iSCSI prints what the list of its image file prints and
// sends the same commands in the same order; its batches reach tgtd with several commands
// in flight at once.
TEST(TgtdListTest, ListOverIscsiIsTheImageFilesListWithItsBatchesInFlight) {
  const builder::SampleDisk* sample = builder::findSampleDisk("demo");
  ASSERT_NE(sample, nullptr);
  test::TempDir dir;
  const std::string file = dir.file("demo.img");
  builder::BuiltDisk built;
  std::string error;
  ASSERT_TRUE(builder::buildCopierDisk(sample->describe(), file, built, error)) << error;
  test::TgtdFixture target({built.sectors * 512});
  if (target.unavailable()) GTEST_SKIP() << "tgtd cannot run here: " << target.error();
  ASSERT_TRUE(target.ok()) << target.error();
  builder::BuiltDisk again;
  ASSERT_TRUE(builder::buildCopierDisk(sample->describe(), target.backingFile(0), again, error))
      << error;

  CommandRelay relay(target.port());
  ASSERT_NE(relay.port(), 0);
  // The first disk's URL (LUN 1), through the relay.
  const std::string url =
      "iscsi://127.0.0.1:" + std::to_string(relay.port()) + "/" + target.targetName() + "/1";
  ASSERT_EQ(target.url(0), "iscsi://127.0.0.1:" + std::to_string(target.port()) + "/" +
                               target.targetName() + "/1");
  const test::CliRun overFile =
      test::runCliCaptured({"--disk", file, "--trace", "list", "--device", "0:0:0"});
  const test::CliRun overIscsi =
      test::runCliCaptured({"--iscsi", url, "--trace", "list", "--device", "0:0:0"});
  ASSERT_EQ(overFile.code, 0) << overFile.err;
  ASSERT_EQ(overIscsi.code, 0) << overIscsi.err;
  EXPECT_FALSE(overFile.out.empty());
  EXPECT_EQ(overIscsi.out, overFile.out);
  const std::vector<std::string> sent = tracedCommands(overIscsi.err);
  EXPECT_EQ(sent, tracedCommands(overFile.err));
  // Every traced command crossed the wire (the login adds commands of libiscsi's own), and
  // the batches overlapped there.
  EXPECT_GE(relay.commands(), static_cast<int>(sent.size()));
  EXPECT_GT(relay.mostOutstanding(), 1);
}

}  // namespace
}  // namespace dv::scsi
