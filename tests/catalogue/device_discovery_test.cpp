// Discovery through the whole stack: image files and made-up devices on attached adapters,
// the transport, the disk commands and the layout search, with a scripted main window.
#include "catalogue/device_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scsi/image_target.h"
#include "scsi/null_platform.h"
#include "scsi/transport.h"
#include "support/fake_views.h"
#include "support/faulty_disk.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using test::FakeMainView;
using test::TempDir;

// Tests device discovery through a real transport whose adapters hold image files and wrapped
// devices, with scripted message boxes and a fake main window. makeCopierDisk makes a sparse disk
// with only a header sector, ShapedDevice swaps the INQUIRY answers to look like another device
// type or a bridge board, and Stack attaches the adapters, loads and scans the transport and hands
// out the DiscoveryContext. Each test calls listAdapters, listTargets, chooseAdapter or
// chooseTarget and then inspects the view's buttons, lists and hints, the selected address and the
// shown messages. The last tests check the capacity text on its own, including its rounding and
// its decimal point.
constexpr unsigned long long kMiB = 1024ull * 1024;

// A copier disk needs no more than its header sector to be found.
std::string makeCopierDisk(const TempDir& dir, const std::string& name, unsigned long long bytes,
                           const char* signature = kCdCopierSignature) {
  // With a null signature the file stays all zeros and carries no copier header.
  const std::string path = dir.file(name);
  EXPECT_TRUE(test::makeSparseFile(path, bytes));
  if (signature != nullptr) {
    std::array<uint8_t, kSectorBytes> sector{};
    DiskHeader h;
    std::memcpy(h.signature.data(), signature, std::strlen(signature));
    h.partitionCount = 10;
    h.partitionSize = 1000;
    encodeDiskHeader(h, sector.data());
    // Opening for input and output overwrites the first sector without truncating, so the sparse
    // file keeps its full size.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(sector.data()), sector.size());
  }
  return path;
}

// On failure the reason is recorded and a null target is returned, which later calls will then
// see.
std::shared_ptr<scsi::ImageTarget> openImage(const std::string& path) {
  std::string why;
  auto target = scsi::ImageTarget::open(path, &why);
  EXPECT_TRUE(target) << why;
  return target;
}

// An image disk whose standard INQUIRY answer is replaced: another device type, or the
// record of a bridge board with the disk's identity behind it. Given a vital product page,
// every vital product INQUIRY gets it.
class ShapedDevice : public scsi::ScsiDevice {
 public:
  ShapedDevice(std::shared_ptr<scsi::ImageTarget> disk, std::array<uint8_t, 96> inquiry,
               std::optional<std::array<uint8_t, 96>> vitalPage = std::nullopt)
      : disk_(std::move(disk)), inquiry_(inquiry), vitalPage_(vitalPage) {}

  // Only INQUIRY (opcode 12h) is intercepted. A vital product request, bit 0 of byte 1 set, is
  // answered with vitalPage_ whatever page it names, or is passed to the disk when no page was
  // given. Every other command goes to the disk.
  bool execute(scsi::PassThroughRecord& record, int& systemError) override {
    const bool inquiry = record.cdb[0] == 0x12;
    const bool vital = inquiry && (record.cdb[1] & 1) != 0;
    if (!inquiry || (vital && !vitalPage_)) return disk_->execute(record, systemError);
    const std::array<uint8_t, 96>& answer = vital ? *vitalPage_ : inquiry_;
    // At most the transfer length is copied, so a short allocation gets a truncated answer.
    const size_t n = std::min<size_t>(record.transferLength, answer.size());
    std::memcpy(record.dataBuffer, answer.data(), n);
    record.scsiStatus = 0;
    return true;
  }

 private:
  std::shared_ptr<scsi::ImageTarget> disk_;
  std::array<uint8_t, 96> inquiry_;
  std::optional<std::array<uint8_t, 96>> vitalPage_;
};

// Byte 0 is the peripheral device type (0 is a disk, 5 a CD/DVD drive), byte 2 the version, and
// bytes 8 to 35 the vendor, product and revision fields.
std::array<uint8_t, 96> inquiryOfType(uint8_t type) {
  std::array<uint8_t, 96> d{};
  d[0] = type;
  d[2] = 5;
  std::memcpy(&d[8], "VENDOR  PRODUCT         REV1", 28);
  return d;
}

// Adapters of attached devices, in the order given; a null device leaves its target empty.
struct Stack {
  // Adapters are attached before the transport is loaded and scanned, and the trace is set before
  // loading so every command is logged. Members are declared so that platform, transport and
  // messages exist before commands and texts are built on them.
  explicit Stack(std::vector<scsi::AttachedAdapter> adapters, std::FILE* trace = nullptr)
      : transport(platform), commands(transport, messages) {
    for (auto& a : adapters) transport.attachAdapter(std::move(a));
    transport.setTrace(trace);
    transport.loadTransport();
    transport.scanAdapters();
  }
  ~Stack() { transport.unloadTransport(); }

  DiscoveryContext context() { return {commands, device, texts, messages, view, state}; }

  scsi::NullPlatform platform;
  scsi::Transport transport;
  test::ScriptedMessages messages;
  scsi::DiskCommands commands;
  app::TextTable texts{messages, app::kEnglish};
  scsi::DeviceSelection device;
  FakeMainView view;
  DiscoveryState state;
};

// The middle adapter's only device answers as type 5, so it gets no host button; hostAdapters maps
// button 1 to adapter 2.
TEST(DeviceDiscovery, EveryAdapterWithACopierDiskGetsAHostButtonAndTheLastIsChosen) {
  TempDir dir;
  auto a0 = openImage(makeCopierDisk(dir, "a0.img", 64 * kMiB));
  auto cd = openImage(makeCopierDisk(dir, "cd.img", 64 * kMiB));
  auto a2t0 = openImage(makeCopierDisk(dir, "a2t0.img", 64 * kMiB, nullptr));
  auto a2t1 = openImage(makeCopierDisk(dir, "a2t1.img", 64 * kMiB, kDvdCopierSignature));
  Stack s({{"First Card", {a0}},
           {"Drive Card", {std::make_shared<ShapedDevice>(cd, inquiryOfType(5))}},
           {"Third Card", {a2t0, a2t1}}});
  DiscoveryContext ctx = s.context();

  ASSERT_TRUE(listAdapters(ctx));
  ASSERT_EQ(s.view.visibleHostButtons(), 2);
  EXPECT_EQ(s.view.hosts[0].caption, "First Card");
  EXPECT_EQ(s.view.hosts[1].caption, "Third Card");
  EXPECT_EQ(s.state.hostAdapters, (std::vector<int>{0, 2}));
  // The highest-numbered adapter is chosen, and its first copier disk (the disk without a
  // signature at target 0 is left out).
  EXPECT_TRUE(s.view.hosts[1].pressed);
  EXPECT_FALSE(s.view.hosts[0].pressed);
  // Adapter 2, target 1, LUN 0: the DVD copier disk behind the plain disk.
  EXPECT_EQ(s.device.address, (scsi::DeviceAddress{2, 1, 0}));
  EXPECT_EQ(s.view.visibleTargetButtons(), 1);
  EXPECT_EQ(s.view.targets[0].caption, "Hard Disk");
  EXPECT_TRUE(s.view.targets[0].pressed);
  EXPECT_EQ(s.view.targetList, (std::vector<std::string>{"1"}));
  EXPECT_EQ(s.view.lunList, (std::vector<std::string>{"0"}));
  EXPECT_TRUE(s.view.manageEnabled);
  EXPECT_TRUE(s.messages.shown.empty());

  // The first button reaches the disk on adapter 0 (the CD-ROM on adapter 1 never shows).
  EXPECT_EQ(chooseAdapter(ctx, 0), 1);
  EXPECT_TRUE(s.view.hosts[0].pressed);
  EXPECT_EQ(s.device.address, (scsi::DeviceAddress{0, 0, 0}));
}

// A disk with no signature is not a copier disk, so discovery fails with message 154 from the text
// table as an error box and closes the window.
TEST(DeviceDiscovery, NoCopierDiskShowsMessage154AndClosesTheWindow) {
  TempDir dir;
  auto plain = openImage(makeCopierDisk(dir, "plain.img", 64 * kMiB, nullptr));
  Stack s({{"Card", {plain}}});
  DiscoveryContext ctx = s.context();

  EXPECT_FALSE(listAdapters(ctx));
  ASSERT_EQ(s.messages.shown.size(), 1u);
  EXPECT_EQ(s.messages.shown[0].text, s.texts.messageText(154));
  EXPECT_EQ(s.messages.shown[0].caption, "Error");
  EXPECT_EQ(s.messages.shown[0].kind, kBoxError);
  EXPECT_TRUE(s.view.closed);
  EXPECT_EQ(s.view.visibleHostButtons(), 0);
}

TEST(DeviceDiscovery, LunScanStopsAtTheFirstLunThatDoesNotAnswer) {
  TempDir dir;
  auto disk = openImage(makeCopierDisk(dir, "d.img", 64 * kMiB));
  // The transport logs each command as "[adapter,target,lun] opcode" into this file.
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  {
    // Target 0 is empty; target 1 answers on LUN 0 only.
    Stack s({{"Card", {nullptr, disk}}}, trace);
    DiscoveryContext ctx = s.context();
    EXPECT_EQ(listTargets(ctx, 0), 1);
    EXPECT_EQ(s.device.address, (scsi::DeviceAddress{0, 1, 0}));
  }
  std::rewind(trace);
  std::string log;
  char line[512];
  while (std::fgets(line, sizeof line, trace) != nullptr) log += line;
  std::fclose(trace);
  // INQUIRY (12h) went to LUN 0 and 1 of each target, never further.
  EXPECT_THAT(log, testing::HasSubstr("[0,0,0] 12"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("[0,0,1] 12")));
  EXPECT_THAT(log, testing::HasSubstr("[0,1,1] 12"));
  // Target 1 answered on LUN 0, so LUN 1 was asked and did not answer, and LUN 2 was never tried.
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("[0,1,2]")));
}

// Sixteen copier disks on one adapter; only the first fifteen, targets 0 to 14, get buttons and
// list entries.
TEST(DeviceDiscovery, SixteenCopierDisksGetFifteenButtons) {
  TempDir dir;
  std::vector<std::shared_ptr<scsi::ScsiDevice>> disks;
  for (int i = 0; i < 16; ++i) {
    disks.push_back(openImage(makeCopierDisk(dir, "d" + std::to_string(i) + ".img", 8 * kMiB)));
  }
  Stack s({{"Card", disks}});
  DiscoveryContext ctx = s.context();

  EXPECT_EQ(listTargets(ctx, 0), kTargetButtons);
  EXPECT_EQ(s.view.visibleTargetButtons(), 15);
  EXPECT_EQ(s.view.targetList.size(), 15u);
  EXPECT_EQ(s.view.targetList.back(), "14");
  chooseTarget(ctx, 14);
  EXPECT_EQ(s.device.address.target, 14);
  EXPECT_TRUE(s.view.targets[14].pressed);
  EXPECT_FALSE(s.view.targets[0].pressed);
}

// A disk whose capacity read fails is left out, even with a valid copier header.
TEST(DeviceDiscovery, DiskWithoutCapacityIsNotListed) {
  TempDir dir;
  auto disk =
      std::make_shared<test::FaultyDisk>(openImage(makeCopierDisk(dir, "d.img", 64 * kMiB)));
  disk->faults().failCapacity = true;
  Stack s({{"Card", {disk}}});
  DiscoveryContext ctx = s.context();
  EXPECT_EQ(listTargets(ctx, 0), 0);
  EXPECT_EQ(s.view.visibleTargetButtons(), 0);
}

// The hint is the address line, the identity and the capacity; the 3 TiB case shows that the size
// comes through READ CAPACITY(16).
TEST(DeviceDiscovery, HintNamesAddressIdentityAndCapacity) {
  struct Case {
    unsigned long long bytes;
    const char* size;
  };
  const Case cases[] = {
      {500 * kMiB, "500MB"},
      {1536 * kMiB, "1.5GB"},
      // READ CAPACITY(10) gives no count above 2 TiB; the size comes from the 16-byte form.
      {3ull * 1024 * 1024 * kMiB, "3072.0GB"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto disk = openImage(makeCopierDisk(dir, "d.img", c.bytes));
    Stack s({{"Card", {disk}}});
    DiscoveryContext ctx = s.context();
    ASSERT_EQ(listTargets(ctx, 0), 1) << c.size;
    EXPECT_EQ(s.view.targets[0].hint, std::string("[0,0,0] Host:0  ID:0  Lun:0\n"
                                                  "DISCVLT  Disk Image       1.0 \n"
                                                  "Capacity:[") +
                                          c.size + "]");
  }
}

// A board record at byte 44 makes the hint use the identity at byte 56 and end with the board's
// model line.
TEST(DeviceDiscovery, HintOfADiskBehindABridgeEndsWithTheModel) {
  TempDir dir;
  auto disk = openImage(makeCopierDisk(dir, "d.img", 500 * kMiB));
  std::array<uint8_t, 96> inquiry = inquiryOfType(0);
  std::memcpy(&inquiry[44], "QM41 TLVX 01", 12);  // the board's record
  std::memcpy(&inquiry[56], "MAKER   Big Disk        R2D2", 28);
  Stack s({{"Card", {std::make_shared<ShapedDevice>(disk, inquiry)}}});
  DiscoveryContext ctx = s.context();

  ASSERT_EQ(listTargets(ctx, 0), 1);
  EXPECT_EQ(s.view.targets[0].hint,
            "[0,0,0] Host:0  ID:0  Lun:0\nMAKER    Big Disk         R2D2\nCapacity:[500MB]"
            "\n\nTANDEX Model:[QM41 TLVX 01]");
}

// The vital product pages are asked only when the standard answer carries no board record.
TEST(DeviceDiscovery, BridgeModelComesFromTheVitalPagesOnlyWithoutABoardRecord) {
  std::array<uint8_t, 96> vital{};
  std::memcpy(&vital[44], "QM58 ZOY 7", 10);
  std::array<uint8_t, 96> withRecord = inquiryOfType(0);
  std::memcpy(&withRecord[44], "QM41 TLVX 01", 12);
  std::memcpy(&withRecord[56], "VENDOR  PRODUCT         REV1", 28);
  struct Case {
    std::array<uint8_t, 96> inquiry;
    const char* ending;
  };
  const Case cases[] = {
      {inquiryOfType(0), "\n\nTANDEX Model:[QM58 ZOY 7]"},
      {withRecord, "\n\nTANDEX Model:[QM41 TLVX 01]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto disk = openImage(makeCopierDisk(dir, "d.img", 500 * kMiB));
    Stack s({{"Card", {std::make_shared<ShapedDevice>(disk, c.inquiry, vital)}}});
    DiscoveryContext ctx = s.context();
    ASSERT_EQ(listTargets(ctx, 0), 1) << c.ending;
    EXPECT_EQ(s.view.targets[0].hint, std::string("[0,0,0] Host:0  ID:0  Lun:0\n"
                                                  "VENDOR   PRODUCT          REV1\n"
                                                  "Capacity:[500MB]") +
                                          c.ending);
  }
}

// Sizes below 1024 MB are cut down to whole megabytes (1023.9 gives 1023MB, 0.5 gives 0MB), and
// zero or negative sizes read as Unknown.
TEST(DeviceDiscovery, CapacityText) {
  test::ScriptedMessages messages;
  app::TextTable texts(messages, app::kEnglish);
  struct Case {
    double megabytes;
    const char* text;
  };
  const Case cases[] = {{500.0, "500MB"}, {1023.9, "1023MB"}, {1024.0, "1.0GB"}, {1536.0, "1.5GB"},
                        {0.5, "0MB"},     {0.0, "Unknown"},   {-1.0, "Unknown"}};
  for (const Case& c : cases) EXPECT_EQ(capacityText(texts, c.megabytes), c.text) << c.megabytes;
  // Gigabytes round as C's "%.1f" does, halfway cases included.
  for (int k = 0; k < 400; ++k) {
    // Steps of 51.2 MB are 0.05 GB, so k = 1 gives 1075.2 MB, 1.05 GB, and every other step lands
    // on a halfway case for one decimal place.
    const double megabytes = 1024.0 + k * 51.2;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1fGB", megabytes / 1024.0);
    EXPECT_EQ(capacityText(texts, megabytes), expected) << megabytes;
  }
}

// The window toolkit switches the process to the user's numeric locale; the hint keeps its
// decimal point whatever that locale writes.
TEST(DeviceDiscovery, CapacityTextKeepsItsDecimalPointUnderACommaLocale) {
  // The current numeric locale is saved so it can be restored whatever the test finds.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* commaLocale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      commaLocale = name;
      break;
    }
  }
  // Without any of these locales installed there is nothing to test, so the test is skipped.
  if (commaLocale == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  char probe[16];
  // Formatted while the comma locale is active, to confirm below that the locale really changes
  // the output.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  test::ScriptedMessages messages;
  app::TextTable texts(messages, app::kEnglish);
  const std::string large = capacityText(texts, 1536.0);
  const std::string small = capacityText(texts, 500.0);
  // The locale is restored before any ASSERT, so a failure cannot leave later tests under the
  // comma locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_STREQ(probe, "1,5") << commaLocale;  // the locale really writes a comma
  EXPECT_EQ(large, "1.5GB");
  EXPECT_EQ(small, "500MB");
}

}  // namespace
}  // namespace dv::catalogue
