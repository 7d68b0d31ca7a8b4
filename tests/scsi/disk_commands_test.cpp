/*
 * Exercises DiskCommands at two levels: against RecordingDevice doubles that capture each CDB,
 * transfer length, direction and LUN, and against DiskStack over sparse image files whose fault
 * plans make reads, writes or capacity queries fail. The recorded tests pin the exact CDB bytes of
 * each operation, the refusal of addresses and counts a form cannot carry, LUN bits by SCSI
 * version, and how INQUIRY and the bridge pages fill a DeviceIdentity. The image tests check
 * capacity in both forms, round trips of sector data, zero-filled buffers after failed reads, and
 * the text of error boxes built from sense data.
 */
#include "scsi/disk_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scsi/null_platform.h"
#include "support/disk_stack.h"
#include "support/recording_device.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace dv::scsi {
namespace {

using test::DiskStack;
using test::RecordingDevice;
using test::RecordingPlatform;
using test::ScriptedMessages;
using test::TempDir;
using ::testing::Each;
using ::testing::ElementsAreArray;

// True for an empty vector as well.
bool allZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// One recording device on an attached adapter, target 0, LUN 0.
class RecordedCommandsTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so device already exists though it is declared after
  // transport. The adapter number is looked up only after the scan.
  RecordedCommandsTest() {
    transport.attachAdapter({"Recorder", {device}});
    transport.loadTransport();
    transport.scanAdapters();
    address.adapter = static_cast<uint8_t>(transport.attachedAdapterNumber(0));
  }

  NullPlatform platform;
  Transport transport{platform};
  ScriptedMessages messages;
  DiskCommands commands{transport, messages};
  std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
  DeviceAddress address;
};

// A batch of reads reaches the device together, each read in the form the flow asked for;
// one the form cannot carry is refused without being sent, and nothing shows a box.
TEST_F(RecordedCommandsTest, BatchSendsEachReadInItsFormAndRefusesWhatTheCdbCannotCarry) {
  struct Case {
    bool shortCommand;
    std::vector<std::vector<uint8_t>> cdbs;
    std::vector<int> results;
  };
  // The 10-byte form carries a 32-bit LBA: 01020304h fits, but 2^32 does not, so that read fails
  // with -1 unsent. The 16-byte form sends both reads, with the second LBA's 01h in byte 5.
  const Case cases[] = {
      {true, {{0x28, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 2, 0}}, {0, -1}},
      {false,
       {{0x88, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 2, 0, 0},
        {0x88, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortCommand ? "10-byte" : "16-byte");
    device->commands.clear();
    device->batches.clear();
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    transport.setTrace(trace);
    std::vector<uint8_t> first(1024, 0xAA), second(1024, 0xAA);
    // Both buffers start filled with AAh, so the zero checks below show that every buffer is
    // cleared, the refused one included.
    BatchRead reads[] = {{0x01020304, 2, first.data(), 7},
                         {uint64_t{1} << 32, 2, second.data(), 7}};
    commands.readBatch(address, 512, reads, c.shortCommand);
    transport.setTrace(nullptr);
    std::vector<std::vector<uint8_t>> sent;
    for (const test::RecordedCommand& command : device->commands) sent.push_back(command.cdb);
    EXPECT_EQ(sent, c.cdbs);
    // All the reads that were sent arrived as one batch.
    EXPECT_THAT(device->batches, ElementsAreArray({c.cdbs.size()}));
    EXPECT_EQ(reads[0].result, c.results[0]);
    EXPECT_EQ(reads[1].result, c.results[1]);
    EXPECT_TRUE(allZero(first));
    EXPECT_TRUE(allZero(second));
    EXPECT_TRUE(messages.shown.empty());
    // One trace line per command sent.
    std::rewind(trace);
    // The trace is rewound and its newlines counted.
    size_t lines = 0;
    for (int ch = std::fgetc(trace); ch != EOF; ch = std::fgetc(trace)) lines += ch == '\n';
    std::fclose(trace);
    EXPECT_EQ(lines, c.cdbs.size());
  }
}

// One operation to send, with the CDB, transfer length and direction it must reach the device
// with.
struct CdbCase {
  const char* name;
  std::function<void(DiskCommands&, DeviceAddress, uint8_t*)> send;
  std::vector<uint8_t> cdb;
  uint32_t length;
  bool dataIn;
};

TEST_F(RecordedCommandsTest, EachOperationSendsItsCdbAndDataLength) {
  // The transfer length is the count times the sector size: 128 * 512 = 65536. READ(10) holds the
  // LBA in bytes 2..5 and the count in bytes 7..8; the 16-byte forms hold the LBA in bytes 2..9
  // and the count in bytes 10..13.
  const std::vector<CdbCase> cases = {
      {"READ(10) of 128 sectors at 12345678h",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) {
         c.readSectors10(a, 512, 0x12345678, 128, b, true);
       },
       {0x28, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x80, 0x00},
       65536,
       true},
      {"READ(16) of 16 sectors at 100000000h",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) {
         c.readSectors(a, 512, 0x100000000ull, 16, b, true, false);
       },
       {0x88, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
        0x00},
       8192,
       true},
      {"WRITE(16) keeps every LBA byte and the count in bytes 12..13",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) {
         c.writeSectors(a, 512, 0x0102030405060708ull, 0x0102, b, false);
       },
       {0x8A, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x01, 0x02, 0x00,
        0x00},
       0x0102 * 512,
       false},
      {"WRITE(10)",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) {
         c.writeSectors10(a, 512, 0x00ABCDEF, 3, b);
       },
       {0x2A, 0x00, 0x00, 0xAB, 0xCD, 0xEF, 0x00, 0x00, 0x03, 0x00},
       1536,
       false},
      {"short read at the last 32-bit LBA",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) {
         c.readSectors(a, 512, 0xFFFFFFFFull, 2, b, true, true);
       },
       {0x28, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00},
       1024,
       true},
      {"short write",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) { c.writeSectors(a, 512, 7, 1, b, true); },
       {0x2A, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x01, 0x00},
       512,
       false},
      {"the data length follows the sector size",
       [](DiskCommands& c, DeviceAddress a, uint8_t* b) {
         c.readSectors10(a, 2048, 0, 3, b, true);
       },
       {0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00},
       6144,
       true},
      {"READ CAPACITY(10)",
       [](DiskCommands& c, DeviceAddress a, uint8_t*) { c.readCapacity10(a, nullptr, nullptr); },
       {0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       8,
       true},
      {"READ CAPACITY(16) with service action 10h and allocation length 12",
       [](DiskCommands& c, DeviceAddress a, uint8_t*) { c.readCapacity16(a, nullptr, nullptr); },
       {0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00,
        0x00},
       12,
       true},
      {"INQUIRY",
       [](DiskCommands& c, DeviceAddress a, uint8_t*) {
         DeviceIdentity identity;
         c.inquiryDevice(a, identity);
       },
       {0x12, 0x00, 0x00, 0x00, 0xF8, 0x00},
       248,
       true},
  };
  // Big enough for the largest transfer here, the 102h-sector WRITE(16).
  std::vector<uint8_t> buffer(0x0102 * 512);
  for (const CdbCase& c : cases) {
    SCOPED_TRACE(c.name);
    device->commands.clear();
    c.send(commands, address, buffer.data());
    ASSERT_EQ(device->commands.size(), 1u);
    EXPECT_THAT(device->commands[0].cdb, ElementsAreArray(c.cdb));
    EXPECT_EQ(device->commands[0].transferLength, c.length);
    EXPECT_EQ(device->commands[0].dataIn, c.dataIn);
  }
}

// Commands the CDB could not carry fail before anything is sent: the low bits alone would
// reach other sectors than the ones asked for.
TEST_F(RecordedCommandsTest, AddressesAndCountsTheCommandCannotCarryAreRefused) {
  std::vector<uint8_t> buffer(65536 * 512, 0xAA);

  // A short-form write at 2^32 is refused with a box even though no report flag is given.
  EXPECT_EQ(commands.writeSectors(address, 512, 0x100000000ull, 1, buffer.data(), true), -1);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(
      messages.shown[0].text,
      "WriteDiskSector\n\nError Code = 05h / 21h / 00h\n\nLogical block address out of range");

  // With reporting off the refused read shows no box, but its first 1024 bytes, the two sectors
  // asked for, are still zeroed.
  EXPECT_EQ(commands.readSectors(address, 512, 0x100000005ull, 2, buffer.data(), false, true), -1);
  EXPECT_TRUE(allZero(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1024)));

  // 65536 does not fit the 16-bit count that bytes 12..13 carry, so it is refused as an invalid
  // CDB field.
  EXPECT_EQ(commands.readSectors(address, 512, 0, 65536, buffer.data(), true, false), -1);
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].text,
            "ReadDiskSector\n\nError Code = 05h / 24h / 00h\n\nInvalid field in command packet\n"
            "(Invalid field in CDB.)");
  // None of the refused commands was sent.
  EXPECT_TRUE(device->commands.empty());

  // The largest count both forms carry still goes out.
  EXPECT_EQ(commands.readSectors(address, 512, 0, 65535, buffer.data(), true, false), 0);
  ASSERT_EQ(device->commands.size(), 1u);
  EXPECT_EQ(device->commands[0].cdb[12], 0xFF);
  EXPECT_EQ(device->commands[0].cdb[13], 0xFF);
}

TEST_F(RecordedCommandsTest, FailedReadLeavesZerosEvenWhenTheDeviceMovedDataFirst) {
  // The device fails with the given sense, and partialData makes it move data into the buffer
  // before failing.
  device->failSectors = {0x03, 0x11, 0x00};
  device->partialData = true;
  std::vector<uint8_t> buffer(4 * 512, 0xAA);
  EXPECT_EQ(commands.readSectors10(address, 512, 0, 4, buffer.data(), false), -1);
  // The moved data is wiped, and with reporting off no box is shown.
  EXPECT_TRUE(allZero(buffer));
  EXPECT_TRUE(messages.shown.empty());
}

// Devices at any LUN of a system adapter, each with its INQUIRY version.
struct LunStack {
  void build(const std::vector<std::pair<uint8_t, uint8_t>>& lunsAndVersions) {
    for (auto [lun, version] : lunsAndVersions) {
      devices.push_back(std::make_shared<RecordingDevice>(version));
      platform.addDevice(0, lun, devices.back());
    }
    transport.loadTransport();
    transport.scanAdapters();
  }

  RecordingPlatform platform;
  Transport transport{platform};
  ScriptedMessages messages;
  DiskCommands commands{transport, messages};
  std::vector<std::shared_ptr<RecordingDevice>> devices;
};

TEST(LunTest, LunBitsGoOnlyToScsi2AndOlderDevices) {
  struct Case {
    const char* name;
    uint8_t version;
    uint8_t lun;
    uint8_t lunBits;
  };
  // The LUN goes into bits 5..7 of byte 1, LUN 1 as 20h and LUN 7 as E0h, and only for versions 1
  // and 2; version 0 and version 5 get none.
  const Case cases[] = {
      {"SCSI-2 device, LUN 1", 2, 1, 0x20},         {"SCSI-1 device, LUN 1", 1, 1, 0x20},
      {"SCSI-2 device, LUN 7", 2, 7, 0xE0},         {"current device, LUN 1", 5, 1, 0x00},
      {"version 0 claims no standard", 0, 1, 0x00}, {"LUN 0 of a SCSI-2 device", 2, 0, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LunStack fresh;
    fresh.build({{c.lun, c.version}});
    RecordingDevice& device = *fresh.devices[0];
    DiskCommands& commands = fresh.commands;
    DeviceAddress address{0, 0, c.lun};
    DeviceIdentity identity;
    // The first INQUIRY teaches the commands the device's version; its own command is then
    // cleared.
    commands.inquiryDevice(address, identity);
    ASSERT_EQ(identity.deviceType, 0);
    EXPECT_EQ(commands.scsiVersion(address), c.version);
    device.commands.clear();

    std::vector<uint8_t> buffer(512);
    commands.inquiryDevice(address, identity);
    int bridgeKind = 0;
    std::string model;
    commands.inquiryBridge(address, bridgeKind, model);
    commands.readCapacity10(address, nullptr, nullptr);
    commands.readCapacity16(address, nullptr, nullptr);
    commands.writeSectors10(address, 512, 1, 1, buffer.data());
    commands.readSectors(address, 512, 1, 1, buffer.data(), true, false);
    commands.readSectors(address, 512, 1, 1, buffer.data(), true, true);

    std::vector<uint8_t> byte1;
    for (const auto& command : device.commands) byte1.push_back(command.cdb[1]);
    const uint8_t bits = c.lunBits;
    // INQUIRY, three bridge pages, READ CAPACITY(10), (16) (service action, never the LUN),
    // WRITE(10), READ(16), READ(10).
    EXPECT_THAT(byte1,
                ElementsAreArray({bits, uint8_t(bits | 1), uint8_t(bits | 1), uint8_t(bits | 1),
                                  bits, uint8_t(0x10), bits, bits, bits}));
    // Whatever byte 1 holds, every command reaches the device at its own LUN.
    for (const auto& command : device.commands) EXPECT_EQ(command.lun, c.lun);
  }
}

TEST(LunTest, BeforeItsOwnInquiryALunSpeaksTheVersionOfLun0) {
  LunStack stack;
  stack.build({{0, 2}, {1, 2}, {2, 5}});
  DiskCommands& commands = stack.commands;
  auto& devices = stack.devices;
  DeviceIdentity identity;
  std::vector<uint8_t> buffer(512);

  // Nothing known yet: no LUN bits.
  commands.writeSectors10({0, 0, 1}, 512, 0, 1, buffer.data());
  EXPECT_EQ(devices[1]->commands.back().cdb[1], 0x00);

  commands.inquiryDevice({0, 0, 0}, identity);
  commands.inquiryDevice({0, 0, 1}, identity);
  // LUN 1's INQUIRY is sent with LUN 0's version, SCSI-2, so it carries 20h.
  EXPECT_EQ(devices[1]->commands.back().cdb[1], 0x20);
  // LUN 2 is asked as SCSI-2 too, then answers that it is current.
  commands.inquiryDevice({0, 0, 2}, identity);
  EXPECT_EQ(devices[2]->commands.back().cdb[1], 0x40);
  commands.writeSectors10({0, 0, 2}, 512, 0, 1, buffer.data());
  // Once LUN 2 has answered with version 5, its commands carry no LUN bits.
  EXPECT_EQ(devices[2]->commands.back().cdb[1], 0x00);
}

// A zeroed 248-byte page, the INQUIRY allocation length, with each text copied in at its offset.
std::vector<uint8_t> page(const std::vector<std::pair<size_t, std::string>>& texts) {
  std::vector<uint8_t> bytes(248, 0);
  for (const auto& [offset, text] : texts) std::copy(text.begin(), text.end(), &bytes[offset]);
  return bytes;
}

TEST_F(RecordedCommandsTest, InquiryDeviceReadsTheBridgeRecord) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, std::string>> texts;
    int bridgeKind;
    std::string vendor, product, revision, model;
  };
  const std::vector<std::pair<size_t, std::string>> behind = {
      {56, "DISKVEND"}, {64, "Disk Behind 1234"}, {80, "REV9"}};
  auto with = [&](std::string board) {
    auto texts = behind;
    texts.push_back({44, "QM41-" + board + "-01"});
    return texts;
  };
  // A recognised board text at 44 sets bridgeKind and takes the vendor, product and revision from
  // 56, 64 and 80 and the model from 44. Otherwise bridgeKind becomes 0, the device's own strings
  // stay and the model is left as it was.
  const std::vector<Case> cases = {
      {"board TLVX", with("TLVX"), 1, "DISKVEND", "Disk Behind 1234", "REV9", "QM41-TLVX-01"},
      {"board DWKE", with("DWKE"), 2, "DISKVEND", "Disk Behind 1234", "REV9", "QM41-DWKE-01"},
      {"board HNRU", with("HNRU"), 3, "DISKVEND", "Disk Behind 1234", "REV9", "QM41-HNRU-01"},
      {"unknown board", with("ABCD"), 0, "RECORDER", "Recording Disk  ", "0001", "before"},
      {"board one byte early",
       {{44, "QM41TLVX"}},
       0,
       "RECORDER",
       "Recording Disk  ",
       "0001",
       "before"},
      {"no record", {}, 0, "RECORDER", "Recording Disk  ", "0001", "before"},
  };
  const auto plain = device->inquiryData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device's own answer is put back before each case, so texts of an earlier case do not
    // remain.
    device->inquiryData() = plain;
    for (const auto& [offset, text] : c.texts) device->putInquiryText(offset, text.c_str());
    DeviceIdentity identity;
    identity.bridgeKind = 9;
    identity.model = "before";
    commands.inquiryDevice(address, identity);
    EXPECT_EQ(identity.deviceType, 0);
    EXPECT_EQ(identity.bridgeKind, c.bridgeKind);
    EXPECT_EQ(identity.vendor, c.vendor);
    EXPECT_EQ(identity.product, c.product);
    EXPECT_EQ(identity.revision, c.revision);
    EXPECT_EQ(identity.model, c.model);
  }
}

TEST_F(RecordedCommandsTest, InquiryBridgeRecognisesTheBoardsOnThreePages) {
  using Texts = std::vector<std::pair<size_t, std::string>>;
  struct Case {
    const char* name;
    std::map<uint8_t, Texts> pages;
    bool recognised;
    std::string model;
    std::vector<uint8_t> pagesAsked;
  };
  // The pages are asked in this order, and asking stops at the first page with a recognised board.
  const std::vector<uint8_t> all = {0x83, 0x50, 0xC3};
  // The expected model length differs per board and rule, and when several rules match the last
  // one wins. A page missing from the device's map is refused, so asking moves on to the next
  // page.
  const std::vector<Case> cases = {
      {"QM41 board", {{0x83, {{44, "QM41-TLVX-01XYZ"}}}}, true, "QM41-TLVX-01", {0x83}},
      {"QM58 board", {{0x83, {{44, "QM58-ZOY-0001XYZ"}}}}, true, "QM58-ZOY-000", {0x83}},
      {"QM43 board, 14-byte model",
       {{0x83, {{44, "QM43-PF2J-ABCDEF"}}}},
       true,
       "QM43-PF2J-ABCD",
       {0x83}},
      {"QM44 board", {{0x83, {{44, "QM44-YKTA-ABCDEF"}}}}, true, "QM44-YKTA-ABCD", {0x83}},
      {"QM46 with its board at 48",
       {{0x83, {{44, "QM46VB8 -ABCDEFG"}}}},
       true,
       "QM46VB8 -ABCDE",
       {0x83}},
      {"QM46 with its board at 49",
       {{0x83, {{44, "QM46-9V3K-ABCDEF"}}}},
       true,
       "QM46-9V3K-ABCD",
       {0x83}},
      {"QM46 at 56, model at 24",
       {{0x83, {{24, "MODEL-AT-24-XY"}, {56, "QM46GX3P"}}}},
       true,
       "MODEL-AT-24-",
       {0x83}},
      {"QM46 at 24 with E5NL", {{0x83, {{24, "QM46E5NL-ABCDEF"}}}}, true, "QM46E5NL-ABC", {0x83}},
      {"QM46 at 24 with 9V3K, 13-byte model",
       {{0x83, {{24, "QM46-9V3K-ABCDE"}}}},
       true,
       "QM46-9V3K-ABC",
       {0x83}},
      {"a later rule overrides an earlier one",
       {{0x83, {{44, "QM41-TLVX-01"}, {24, "QM46-9V3K-ABCDE"}}}},
       true,
       "QM46-9V3K-ABC",
       {0x83}},
      {"QM46 at 56 without a board leaves 24 unread",
       {{0x83, {{56, "QM46ZZZZ"}, {24, "QM46E5NL-ABCDEF"}}}},
       false,
       "before",
       all},
      {"QM46 at 44 without a board leaves 24 unread",
       {{0x83, {{44, "QM46ZZZZ"}, {24, "QM46E5NL-ABCDEF"}}}},
       false,
       "before",
       all},
      {"found on page 50h after 83h is refused",
       {{0x50, {{44, "QM41-HNRU-01"}}}},
       true,
       "QM41-HNRU-01",
       {0x83, 0x50}},
      {"found on page C3h",
       {{0x83, {{44, "QM41-ABCD-01"}}}, {0x50, {}}, {0xC3, {{44, "QM41-DWKE-02"}}}},
       true,
       "QM41-DWKE-02",
       all},
      {"no board anywhere", {}, false, "before", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->pages.clear();
    for (const auto& [code, texts] : c.pages) device->pages[code] = page(texts);
    device->commands.clear();
    int bridgeKind = -5;
    std::string model = "before";
    commands.inquiryBridge(address, bridgeKind, model);
    EXPECT_EQ(bridgeKind > 0, c.recognised);
    // Without a recognised board, bridgeKind is set to 0 and the model keeps its old text.
    if (!c.recognised) {
      EXPECT_EQ(bridgeKind, 0);
    }
    EXPECT_EQ(model, c.model);
    ASSERT_EQ(device->commands.size(), c.pagesAsked.size());
    for (size_t i = 0; i < c.pagesAsked.size(); ++i) {
      // Each page is an INQUIRY with the EVPD bit in byte 1, the page code in byte 2 and an
      // allocation length of F8h.
      EXPECT_THAT(device->commands[i].cdb, ElementsAreArray(std::vector<uint8_t>{
                                               0x12, 0x01, c.pagesAsked[i], 0x00, 0xF8, 0x00}));
    }
  }
}

TEST(AdapterQueriesTest, NamesStopAtTheFirstByteOutsidePrintableAscii) {
  struct Case {
    const char* name;
    std::string identifier;
    std::string expected;
  };
  // A name is cut at the first byte below 20h or from 80h up, and at 16 characters; "Disk\xC3\xA9"
  // stops at the C3h byte.
  const std::vector<Case> cases = {
      {"control character at byte 13", std::string("ABCDEFGHIJKL\x01MNO"), "ABCDEFGHIJKL"},
      {"16 printable characters", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"longer than the field", "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"},
      {"a byte from 80h", "Disk\xC3\xA9 Image", "Disk"},
      {"control character first", "\tName", ""},
      {"empty", "", ""},
  };
  NullPlatform platform;
  Transport transport(platform);
  for (const Case& c : cases) {
    transport.attachAdapter({c.identifier, {std::make_shared<RecordingDevice>()}});
  }
  transport.loadTransport();
  transport.scanAdapters();
  ScriptedMessages messages;
  DiskCommands commands(transport, messages);

  EXPECT_EQ(commands.adapterCount(), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(commands.adapterName(transport.attachedAdapterNumber(i)), cases[i].expected);
  }
  // Adapter numbers outside the attached range name nothing.
  EXPECT_EQ(commands.adapterName(static_cast<int>(cases.size())), "");
  EXPECT_EQ(commands.adapterName(-1), "");
}

TEST(AdapterQueriesTest, NoAdapterCountsZero) {
  NullPlatform platform;
  Transport transport(platform);
  transport.loadTransport();
  transport.scanAdapters();
  ScriptedMessages messages;
  DiskCommands commands(transport, messages);
  EXPECT_EQ(commands.adapterCount(), 0);
}

// The whole stack over image files.
class ImageCommandsTest : public ::testing::Test {
 protected:
  // Each call makes a new numbered image file, so stacks made in one test never share a file.
  std::unique_ptr<DiskStack> stackOf(uint64_t bytes, uint32_t sectorSize = 512) {
    std::string path = dir.file("disk" + std::to_string(images++) + ".img");
    EXPECT_TRUE(test::makeSparseFile(path, bytes));
    auto stack = std::make_unique<DiskStack>(std::vector<std::string>{path}, sectorSize);
    EXPECT_TRUE(stack->ok()) << stack->error();
    return stack;
  }

  TempDir dir;
  int images = 0;
};

TEST_F(ImageCommandsTest, CapacityInBothFormsAndTheLargeDiskCase) {
  struct Case {
    const char* name;
    uint64_t bytes;
    uint32_t sectorSize;
    std::function<void(test::FaultPlan&)> faults;
    uint32_t count10, size10;
    uint64_t count16;
    uint32_t size16;
    bool longForm;
  };
  auto none = [](test::FaultPlan&) {};
  // Count10 is the sector count, except 0 when the last LBA is 0, when (10) answers all ones, or
  // when the disk is too big for 32 bits; 3 TiB is 6442450944 sectors. readCapacity() takes the
  // long form only where (10) gave no count but (16) did.
  const std::vector<Case> cases = {
      {"ordinary disk", 1000 * 512, 512, none, 1000, 512, 1000, 512, false},
      {"one sector: last LBA 0 gives no count", 512, 512, none, 0, 512, 0, 512, false},
      {"(10) answers all ones", 1000 * 512, 512,
       [](test::FaultPlan& f) { f.capacity10AllOnes = true; }, 0, 512, 1000, 512, true},
      {"3 TiB disk", 3ull << 40, 512, none, 0, 512, (3ull << 40) / 512, 512, true},
      {"both forms fail", 1000 * 512, 512, [](test::FaultPlan& f) { f.failCapacity = true; }, 0, 0,
       0, 0, false},
      {"16-byte commands refused", 1000 * 512, 512,
       [](test::FaultPlan& f) { f.refuse16ByteCommands = true; }, 1000, 512, 0, 0, false},
      {"4096-byte sectors are reported as they are", 100 * 4096, 4096, none, 100, 4096, 100, 4096,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stack = stackOf(c.bytes, c.sectorSize);
    ASSERT_TRUE(stack->ok());
    c.faults(stack->target(0).faults());
    DiskCommands& commands = stack->commands();
    const DeviceAddress address = stack->address(0);

    // The 77s show that every out-parameter is written, with 0 when its command fails.
    uint32_t count10 = 77, size10 = 77, size16 = 77;
    uint64_t count16 = 77;
    commands.readCapacity10(address, &count10, &size10);
    commands.readCapacity16(address, &count16, &size16);
    EXPECT_EQ(count10, c.count10);
    EXPECT_EQ(size10, c.size10);
    EXPECT_EQ(count16, c.count16);
    EXPECT_EQ(size16, c.size16);

    // Either out-parameter may be left out.
    uint32_t sizeOnly = 77;
    commands.readCapacity10(address, nullptr, &sizeOnly);
    EXPECT_EQ(sizeOnly, c.size10);

    DiskCapacity capacity = commands.readCapacity(address);
    EXPECT_EQ(capacity.sectorCount, c.longForm ? c.count16 : c.count10);
    // With no count from (10), the sector size is taken from (16) too.
    EXPECT_EQ(capacity.sectorSize, c.longForm || c.count10 == 0 ? c.size16 : c.size10);
    EXPECT_EQ(capacity.longForm, c.longForm);
    // Capacity questions never show a box.
    EXPECT_TRUE(stack->messages().shown.empty());
  }
}

TEST_F(ImageCommandsTest, SectorsWrittenInOneFormReadBackInEvery) {
  auto stack = stackOf(64 * 512);
  DiskCommands& commands = stack->commands();
  const DeviceAddress address = stack->address(0);
  std::vector<uint8_t> pattern(2 * 512);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);

  ASSERT_EQ(commands.writeSectors(address, 512, 3, 2, pattern.data(), false), 0);
  ASSERT_EQ(commands.writeSectors10(address, 512, 9, 2, pattern.data()), 0);
  // The target records each write as its first sector and count, in the order sent.
  EXPECT_EQ(stack->target(0).writes(), (std::vector<test::WriteRecord>{{3, 2}, {9, 2}}));

  std::vector<uint8_t> back(2 * 512);
  ASSERT_EQ(commands.readSectors10(address, 512, 3, 2, back.data(), true), 0);
  EXPECT_EQ(back, pattern);
  ASSERT_EQ(commands.readSectors(address, 512, 9, 2, back.data(), true, false), 0);
  EXPECT_EQ(back, pattern);
  ASSERT_EQ(commands.readSectors(address, 512, 3, 2, back.data(), true, true), 0);
  EXPECT_EQ(back, pattern);
  // The sector between them was never written.
  ASSERT_EQ(commands.readSectors10(address, 512, 5, 1, back.data(), true), 0);
  EXPECT_TRUE(allZero(std::vector<uint8_t>(back.begin(), back.begin() + 512)));
  EXPECT_TRUE(stack->messages().shown.empty());
}

using ReadCall = std::function<int(DiskCommands&, DeviceAddress, uint8_t*, bool report)>;

// Three read paths over the same sectors 10 and 11, each with the report flag passed through.
std::vector<std::pair<const char*, ReadCall>> readForms() {
  return {
      {"readSectors10", [](DiskCommands& c, DeviceAddress a, uint8_t* b,
                           bool r) { return c.readSectors10(a, 512, 10, 2, b, r); }},
      {"readSectors, 16-byte", [](DiskCommands& c, DeviceAddress a, uint8_t* b,
                                  bool r) { return c.readSectors(a, 512, 10, 2, b, r, false); }},
      {"readSectors, short", [](DiskCommands& c, DeviceAddress a, uint8_t* b,
                                bool r) { return c.readSectors(a, 512, 10, 2, b, r, true); }},
  };
}

TEST_F(ImageCommandsTest, FailedReadLeavesZerosAndReportsOnlyWhenAsked) {
  auto stack = stackOf(64 * 512);
  std::vector<uint8_t> data(2 * 512, 0x5A);
  ASSERT_EQ(stack->commands().writeSectors10(stack->address(0), 512, 10, 2, data.data()), 0);
  // Only sector 11, the second of the two read, fails.
  stack->target(0).faults().failReadFirst = 11;
  stack->target(0).faults().failReadCount = 1;

  for (const auto& [name, read] : readForms()) {
    SCOPED_TRACE(name);
    for (bool report : {false, true}) {
      stack->messages().shown.clear();
      std::vector<uint8_t> buffer(2 * 512, 0xAA);
      EXPECT_EQ(read(stack->commands(), stack->address(0), buffer.data(), report), -1);
      // The whole buffer is zero, including sector 10, which held 5Ah on the disk.
      EXPECT_THAT(buffer, Each(0));
      ASSERT_EQ(stack->messages().shown.size(), report ? 1u : 0u);
      if (report) {
        // The box gives the sense key, code and qualifier in hex, then their text.
        EXPECT_EQ(stack->messages().shown[0].text,
                  "ReadDiskSector\n\nError Code = 03h / 11h / 00h\n\nUNRECOVERED READ ERROR");
      }
    }
  }
}

TEST_F(ImageCommandsTest, FailedWritesAlwaysReportAndLeaveTheBufferAlone) {
  using WriteCall = std::function<int(DiskCommands&, DeviceAddress, const uint8_t*)>;
  const std::vector<std::pair<const char*, WriteCall>> forms = {
      {"writeSectors10", [](DiskCommands& c, DeviceAddress a,
                            const uint8_t* b) { return c.writeSectors10(a, 512, 4, 1, b); }},
      {"writeSectors, 16-byte",
       [](DiskCommands& c, DeviceAddress a, const uint8_t* b) {
         return c.writeSectors(a, 512, 4, 1, b, false);
       }},
      {"writeSectors, short",
       [](DiskCommands& c, DeviceAddress a, const uint8_t* b) {
         return c.writeSectors(a, 512, 4, 1, b, true);
       }},
  };
  for (const auto& [name, write] : forms) {
    SCOPED_TRACE(name);
    auto stack = stackOf(64 * 512);
    // A fresh stack for each form gets its own fault plan.
    stack->target(0).faults().failWriteNumber = 1;
    const std::vector<uint8_t> data(512, 0x3C);
    std::vector<uint8_t> buffer = data;
    // A failed write shows its box even though the write calls take no report flag.
    EXPECT_EQ(write(stack->commands(), stack->address(0), buffer.data()), -1);
    EXPECT_EQ(buffer, data);
    ASSERT_EQ(stack->messages().shown.size(), 1u);
    const test::ShownMessage& box = stack->messages().shown[0];
    EXPECT_EQ(box.text, "WriteDiskSector\n\nError Code = 03h / 0ch / 00h\n\nWrite error");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.kind, kBoxError);
  }
}

TEST_F(ImageCommandsTest, ErrorBoxDecodesTheSenseData) {
  struct Case {
    const char* name;
    std::function<void(DiskStack&)> arrange;
    DeviceAddress address;
    std::string text;
  };
  auto readFails = [](SenseCode sense) {
    return [sense](DiskStack& s) {
      s.target(0).faults().failReadFirst = 0;
      s.target(0).faults().failReadCount = 64;
      s.target(0).faults().readFailSense = sense;
    };
  };
  // Codes print as lowercase hex; a key and code without a matching row give "Unknown error". A
  // vanished device reports the transport's own sense, and an empty address reports all zeros.
  const std::vector<Case> cases = {
      {"invalid field: two-line text",
       readFails({0x05, 0x24, 0x00}),
       {},
       "ReadDiskSector\n\nError Code = 05h / 24h / 00h\n\nInvalid field in command packet\n"
       "(Invalid field in CDB.)"},
      {"key 0Bh, code BFh matches any qualifier",
       readFails({0x0B, 0xBF, 0x05}),
       {},
       "ReadDiskSector\n\nError Code = 0bh / bfh / 05h\n\nLoss of streaming"},
      {"no row before the last",
       readFails({0x09, 0x00, 0x00}),
       {},
       "ReadDiskSector\n\nError Code = 09h / 00h / 00h\n\nUnknown error"},
      {"a device that vanished: the transport's own sense",
       [](DiskStack& s) { s.target(0).faults().vanished = true; },
       {},
       "ReadDiskSector\n\nError Code = 04h / 00h / 00h\n\nNo additional sense information"},
      {"nothing at the address: no sense data at all",
       [](DiskStack&) {},
       {0, 5, 0},
       "ReadDiskSector\n\nError Code = 00h / 00h / 00h\n\nNo additional sense information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stack = stackOf(64 * 512);
    c.arrange(*stack);
    DeviceAddress address = stack->address(0);
    // Only a case with a non-zero target moves away from the image's address.
    if (c.address.target != 0) address.target = c.address.target;
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(stack->commands().readSectors(address, 512, 0, 1, buffer.data(), true, false), -1);
    ASSERT_EQ(stack->messages().shown.size(), 1u);
    EXPECT_EQ(stack->messages().shown[0].text, c.text);
    EXPECT_EQ(stack->messages().shown[0].caption, "Error");
    EXPECT_EQ(stack->messages().shown[0].kind, kBoxError);
  }
}

TEST(CommandErrorTextTest, WithoutAnOperationTheCodesComeFirst) {
  // With no operation name the text begins with the codes.
  EXPECT_EQ(DiskCommands::commandErrorText(0x06, 0x29, 0x00, nullptr),
            "Error Code = 06h / 29h / 00h\n\nPower on, reset, or bus device reset occurred");
}

TEST_F(ImageCommandsTest, InquiryDeviceNamesTheImageAndFailsOnAnEmptyAddress) {
  auto stack = stackOf(64 * 512);
  DiskCommands& commands = stack->commands();

  DeviceIdentity image;
  commands.inquiryDevice(stack->address(0), image);
  EXPECT_EQ(image.deviceType, 0);
  EXPECT_EQ(image.bridgeKind, 0);
  // The image answers with space-padded fields of 8, 16 and 4 characters.
  EXPECT_EQ(image.vendor, "DISCVLT ");
  EXPECT_EQ(image.product, "Disk Image      ");
  EXPECT_EQ(image.revision, "1.0 ");
  EXPECT_EQ(commands.scsiVersion(stack->address(0)), image.scsiVersion);

  DeviceIdentity empty;
  empty.vendor = "OLDVEND";
  empty.product = "kept product";
  empty.revision = "kept";
  empty.model = "kept model";
  empty.bridgeKind = 4;
  DeviceAddress nowhere = stack->address(0);
  nowhere.target = 3;
  // At an empty address deviceType becomes -1, vendor is cleared and bridgeKind set to 0, while
  // product, revision and model keep their old text.
  commands.inquiryDevice(nowhere, empty);
  EXPECT_EQ(empty.deviceType, -1);
  EXPECT_EQ(empty.vendor, "");
  EXPECT_EQ(empty.bridgeKind, 0);
  EXPECT_EQ(empty.product, "kept product");
  EXPECT_EQ(empty.revision, "kept");
  EXPECT_EQ(empty.model, "kept model");
  EXPECT_EQ(commands.scsiVersion(nowhere), -1);
  // No box shows, though the address has nothing behind it.
  EXPECT_TRUE(stack->messages().shown.empty());
}

}  // namespace
}  // namespace dv::scsi
