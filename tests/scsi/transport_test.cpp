/*
 * Checks how the transport builds its adapter table from what a fake platform reports, and how it
 * answers request blocks against that table. Most tests add fake devices and the ways they are
 * found (physical drives, drive letters, scanners, tapes, port records), then call loadTransport
 * and scanAdapters. They then send test-unit-ready blocks to see which fake device answers at each
 * adapter, target and LUN. Other tests cover the pass-through record built from an execute block,
 * the status and sense a failure leaves, adapter inquiry fields, adapters attached before the
 * scan, trace lines and batched sends. Most tests end with unloadTransport, which must leave no
 * handle open.
 */
#include "scsi/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "scsi/null_platform.h"
#include "support/fake_platform.h"
#include "support/recording_device.h"

namespace dv::scsi {
namespace {

using test::FakeDevice;
using test::FakePlatform;
using test::FakePortEntry;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Distinct from every fake device index, which starts at 0, and from -1, which deviceAt returns
// for a registered slot with no fake device behind it (see the damaged port record test).
constexpr int kEmpty = -2;

// A device with probe type 0 at a full port, path, target and LUN address; the tests treat it as a
// disk that physical-drive listing accepts.
FakeDevice disk(uint8_t port, uint8_t path, uint8_t target, uint8_t lun = 0) {
  FakeDevice d;
  d.probeType = 0;
  d.address = {port, path, target, lun};
  return d;
}

// A device that reports no address, so the scan cannot place it by its own port and path; the
// probe type decides whether it is listed.
FakeDevice addressless(int probeType) {
  FakeDevice d;
  d.probeType = probeType;
  d.addressed = false;
  return d;
}

// The adapter identifier up to its first NUL.
std::string idText(const AdapterInquiryRequest& r) {
  // If the 16 bytes hold no NUL, find returns end and the whole identifier is taken, as with the
  // truncated driver name in the inquiry test.
  auto end = std::find(r.adapterId.begin(), r.adapterId.end(), 0);
  return std::string(r.adapterId.begin(), end);
}

// The CDB is left as the block's default, which the trace test shows as six zero bytes; only the
// address and lengths are set.
ExecRequest testUnitReady(uint8_t adapter, uint8_t target, uint8_t lun = 0) {
  ExecRequest r;
  r.hostAdapter = adapter;
  r.target = target;
  r.lun = lun;
  r.senseLength = kSenseLength;
  r.cdbLength = 6;
  return r;
}

// READ(10) of sector 1 into a 512-byte buffer.
ExecRequest readSector1(uint8_t adapter, uint8_t target, uint8_t* buffer) {
  // Starts from the test-unit-ready block so the address and sense length match, then turns it
  // into a 10-byte read with data coming in.
  ExecRequest r = testUnitReady(adapter, target);
  r.flags = kFlagDataIn;
  r.cdbLength = 10;
  r.cdb = {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0};
  r.buffer = buffer;
  r.bufferLength = 512;
  return r;
}

class TransportTest : public ::testing::Test {
 protected:
  // Loads before scanning as a caller would, though the rescan test shows scanAdapters also works
  // without loadTransport.
  uint32_t scan() {
    transport.loadTransport();
    return transport.scanAdapters();
  }

  // The fake device that answers at an address, or kEmpty when the transport has nothing there.
  int deviceAt(uint8_t adapter, uint8_t target, uint8_t lun = 0) {
    // Test unit ready is used because it moves no data, so any slot can be probed with the same
    // block.
    ExecRequest r = testUnitReady(adapter, target, lun);
    size_t before = platform.calls().size();
    uint8_t status = transport.sendRequest(r);
    // An empty slot must not reach the platform, so the call count is only checked when a device
    // answered.
    if (status == kStatusNoDevice) return kEmpty;
    // Exactly one platform call per block: the last recorded call then names the fake device that
    // answered.
    EXPECT_EQ(platform.calls().size(), before + 1);
    return platform.calls().back().device;
  }

  uint8_t pathAt(uint8_t adapter, uint8_t target, uint8_t lun = 0) {
    EXPECT_NE(deviceAt(adapter, target, lun), kEmpty);
    // Valid only right after deviceAt, since it reads the call that deviceAt just made.
    return platform.calls().back().record.pathId;
  }

  AdapterInquiryRequest inquire(uint8_t adapter) {
    AdapterInquiryRequest r;
    r.hostAdapter = adapter;
    // An inquiry for any adapter number the scan produced is expected to complete, even one whose
    // port has no driver name.
    EXPECT_EQ(transport.sendRequest(r), kStatusCompleted);
    return r;
  }

  // Unloading leaves no handle of the scan open and closes none twice.
  void expectCleanUnload() {
    transport.unloadTransport();
    EXPECT_EQ(platform.openHandles(), 0);
    EXPECT_EQ(platform.badCloses(), 0);
  }

  // Declared before transport, so it is built first and destroyed last; the transport holds it for
  // its whole life.
  FakePlatform platform;
  Transport transport{platform};
};

// The tests expect 0x100 plus the adapter count when any adapter is found, and 1 when none is,
// whether the platform has no ports at all or only an empty one.
TEST(TransportNoDevices, ScanGivesSupportWordOne) {
  NullPlatform null;
  Transport transport(null);
  transport.loadTransport();
  EXPECT_EQ(transport.scanAdapters(), 1u);
  AdapterInquiryRequest r;
  EXPECT_EQ(transport.sendRequest(r), kStatusCompleted);
  EXPECT_EQ(r.adapterCount, 0);

  FakePlatform empty;
  empty.addEmptyPort(0);
  Transport overEmpty(empty);
  overEmpty.loadTransport();
  EXPECT_EQ(overEmpty.scanAdapters(), 1u);
  // Even with nothing found, the scan is expected to ask the fake platform for privilege.
  EXPECT_TRUE(empty.privilegeRequested());
  overEmpty.unloadTransport();
  EXPECT_EQ(empty.openHandles(), 0);
}

TEST_F(TransportTest, DiskReachedByLetterAndPhysicalDriveIsListedTwice) {
  // Both devices are reachable both by a drive letter and as a physical drive, so the scan meets
  // each one twice.
  int a = platform.addDevice(disk(0, 0, 2));
  int b = platform.addDevice(disk(0, 0, 5));
  platform.addDriveLetter('c', a);
  platform.addDriveLetter('d', b);
  platform.addPhysicalDrive(a);
  platform.addPhysicalDrive(b);

  // Only port 0 holds devices, giving one adapter.
  EXPECT_EQ(scan(), 0x101u);
  EXPECT_EQ(deviceAt(0, 2), a);
  // The duplicate listing of the first device lands one target above its own.
  EXPECT_EQ(deviceAt(0, 3), a);  // target + 1
  EXPECT_EQ(deviceAt(0, 5), b);
  // The shift is counted over the whole pass: the second twin lands at target + 2.
  EXPECT_EQ(deviceAt(0, 6), kEmpty);
  EXPECT_EQ(deviceAt(0, 7), b);
  // Target 4 stays empty: no device shifts to it.
  EXPECT_EQ(deviceAt(0, 4), kEmpty);
  expectCleanUnload();
}

TEST_F(TransportTest, ScanningAgainStartsAfresh) {
  platform.setDriverName(0, "first port");
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  platform.addScanner(platform.addDevice(disk(0, 1, 0)));
  // The second scan must drop the first one's table and handles, so the open count stays at the
  // two devices rather than four.
  EXPECT_EQ(transport.scanAdapters(), 0x102u);  // without loadTransport first
  // Adapter 1 is bus 1 of port 0 and takes its port's driver name.
  EXPECT_EQ(idText(inquire(1)), "first port");
  EXPECT_EQ(transport.scanAdapters(), 0x102u);
  EXPECT_EQ(platform.openHandles(), 2);
  expectCleanUnload();
}

TEST_F(TransportTest, OpticalDeviceNeedsAnOpticalDriveLetter) {
  FakeDevice optical = disk(0, 0, 1);
  // Probe type 5 for both devices; the only difference is the drive letter each is reached
  // through.
  optical.probeType = 5;
  int listed = platform.addDevice(optical);
  optical.address.target = 2;
  int skipped = platform.addDevice(optical);
  platform.addDriveLetter('e', listed, 5);
  platform.addDriveLetter('f', skipped, 3);  // a disk letter that probes as optical

  // Only the device behind the letter reporting type 5 is listed.
  EXPECT_EQ(scan(), 0x101u);
  EXPECT_EQ(deviceAt(0, 1), listed);
  EXPECT_EQ(deviceAt(0, 2), kEmpty);
  expectCleanUnload();
}

TEST_F(TransportTest, OtherBusesGetAdapterNumbersAbovePortsInKeyOrder) {
  // Ports 0 and 1 hold path-0 devices and get adapters 0 and 1; every other bus is numbered after
  // them.
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  platform.addPhysicalDrive(platform.addDevice(disk(1, 0, 0)));
  // Found in an order other than their keys'.
  int bus2 = platform.addDevice(disk(0, 2, 0));
  int bus1High = platform.addDevice(disk(0, 1, 3));
  int bus1Low = platform.addDevice(disk(0, 1, 1));
  int port1Bus1 = platform.addDevice(disk(1, 1, 4, 2));
  platform.addScanner(bus2);
  platform.addScanner(bus1High);
  platform.addTape(port1Bus1);
  platform.addTape(bus1Low);

  // Two ports plus three other buses: (port 0, bus 1) is adapter 2, (port 0, bus 2) adapter 3 and
  // (port 1, bus 1) adapter 4, sorted by port and bus and not by the order found.
  EXPECT_EQ(scan(), 0x105u);
  EXPECT_EQ(deviceAt(2, 1), bus1Low);
  // The record keeps the device's own bus as its path ID, even though the adapter number differs.
  EXPECT_EQ(pathAt(2, 1), 1);
  EXPECT_EQ(deviceAt(2, 3), bus1High);
  EXPECT_EQ(deviceAt(3, 0), bus2);
  EXPECT_EQ(pathAt(3, 0), 2);
  EXPECT_EQ(deviceAt(4, 4, 2), port1Bus1);
  EXPECT_EQ(pathAt(4, 4, 2), 1);
  EXPECT_EQ(deviceAt(0, 1), kEmpty);  // never on its port's own adapter
  expectCleanUnload();
}

TEST_F(TransportTest, PendingListRefusesDuplicateAddresses) {
  // Same port, path, target and LUN: only the first registered keeps the slot.
  int first = platform.addDevice(disk(0, 1, 3));
  int twin = platform.addDevice(disk(0, 1, 3));
  platform.addScanner(first);
  platform.addScanner(twin);

  EXPECT_EQ(scan(), 0x102u);  // port 0 is present, its bus 1 is adapter 1
  EXPECT_EQ(deviceAt(1, 3), first);
  // The refused twin's handle is not left open.
  EXPECT_EQ(platform.openHandles(), 1);
  expectCleanUnload();
}

TEST_F(TransportTest, PendingListHoldsAtMost1024Devices) {
  // 128 targets by 8 LUNs fills bus 1 with 1024 devices, indices 0 through 1023.
  for (int target = 0; target < Transport::kMaxTargets; ++target) {
    for (int lun = 0; lun < Transport::kMaxLuns; ++lun) {
      platform.addPhysicalDrive(
          platform.addDevice(disk(0, 1, static_cast<uint8_t>(target), static_cast<uint8_t>(lun))));
    }
  }
  // Its key sorts last, so it is the one refused, not a bus-1 device.
  platform.addPhysicalDrive(platform.addDevice(disk(0, 2, 0)));

  // The refused bus-2 device gives no adapter, so the count is port 0 and bus 1 only.
  EXPECT_EQ(scan(), 0x102u);
  EXPECT_EQ(deviceAt(1, 0, 0), 0);
  EXPECT_EQ(deviceAt(1, 127, 7), 1023);
  // Had bus 2 been kept, it would have been adapter 2.
  EXPECT_EQ(deviceAt(2, 0, 0), kEmpty);
  EXPECT_EQ(platform.openHandles(), 1024);
  expectCleanUnload();
}

TEST_F(TransportTest, AddresslessDrivesShareOneExtraAdapter) {
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  // ide1 and ide2 have probe type 0, notDisk type 3; listing order among the physical drives is
  // ide1, notDisk, ide2.
  int ide1 = platform.addDevice(addressless(0));
  int ide2 = platform.addDevice(addressless(0));
  int notDisk = platform.addDevice(addressless(3));
  platform.addPhysicalDrive(ide1);
  platform.addPhysicalDrive(notDisk);
  platform.addPhysicalDrive(ide2);
  int optical = platform.addDevice(addressless(5));
  int diskLetter = platform.addDevice(addressless(0));
  int opticalOnDiskLetter = platform.addDevice(addressless(5));
  platform.addDriveLetter('c', diskLetter);  // already counted as a physical drive
  platform.addDriveLetter('e', optical, 5);
  platform.addDriveLetter('f', opticalOnDiskLetter, 3);
  platform.addScanner(platform.addDevice(addressless(6)));
  platform.setDriverName(1, "port one driver");

  // Port 0 gives adapter 0; the addressless devices share adapter 1.
  EXPECT_EQ(scan(), 0x102u);
  // Slots fill from target 0 in the order accepted: the two type-0 physical drives, then the
  // optical device behind the type-5 letter.
  EXPECT_EQ(deviceAt(1, 0), ide1);
  EXPECT_EQ(deviceAt(1, 1), ide2);
  EXPECT_EQ(deviceAt(1, 2), optical);
  EXPECT_EQ(deviceAt(1, 3), kEmpty);
  // Port 0's disk plus the three listed addressless devices; the skipped ones hold no handle.
  EXPECT_EQ(platform.openHandles(), 4);
  // The extra adapter is no SCSI port: it has no driver name of its own.
  EXPECT_EQ(inquire(1).adapterId[0], 0);
  expectCleanUnload();
}

TEST_F(TransportTest, PortInquiryEntriesSkipClaimedDevicesAndKeepTheirPath) {
  int viaDrive = platform.addDevice(disk(0, 0, 1));
  platform.addPhysicalDrive(viaDrive);
  int claimed = platform.addDevice(FakeDevice{});
  int unclaimed = platform.addDevice(FakeDevice{});
  // The tests read each entry as path, target, LUN, claimed flag and fake device; the claimed
  // entry at target 0 is skipped.
  ASSERT_TRUE(platform.addPortEntry(0, {0, 0, 0, true, claimed}));
  ASSERT_TRUE(platform.addPortEntry(0, {0, 1, 0, false, viaDrive}));  // slot already taken
  ASSERT_TRUE(platform.addPortEntry(0, {1, 2, 0, false, unclaimed}));

  // All three entries and the physical drive sit on port 0, so there is only one adapter.
  EXPECT_EQ(scan(), 0x101u);
  EXPECT_EQ(deviceAt(0, 0), kEmpty);
  EXPECT_EQ(deviceAt(0, 1), viaDrive);
  EXPECT_EQ(deviceAt(0, 2), unclaimed);
  EXPECT_EQ(pathAt(0, 2), 1);  // an entry keeps its own path ID, no adapter of its own
  // Only viaDrive and unclaimed hold handles: the claimed entry and the duplicate slot open none.
  EXPECT_EQ(platform.openHandles(), 2);
  expectCleanUnload();
}

TEST_F(TransportTest, DamagedPortRecordsEndTheirPortQuietly) {
  std::array<uint8_t, 256> missingFirst{};
  // The le32 at offset 8 stays zero, which here means there is no first entry.
  missingFirst[0] = 1;  // one bus, but no first entry
  platform.setPortRecord(0, missingFirst);

  std::array<uint8_t, 256> outside{};
  outside[0] = 1;
  // 250 + an entry's size passes the 256-byte record.
  putLe32(&outside[8], 250);  // an entry would run past the record
  platform.setPortRecord(1, outside);

  std::array<uint8_t, 256> loop{};
  loop[0] = 1;
  // The first entry sits at offset 12, where byte 1 is the target and the le32 at byte 8 is the
  // next entry's offset.
  putLe32(&loop[8], 12);
  loop[12 + 1] = 5;            // target 5
  putLe32(&loop[12 + 8], 12);  // the entry names itself as the next one
  platform.setPortRecord(2, loop);
  platform.addEmptyPort(3);

  // Port 2 is the highest port with a device, so ports 0 to 2 become adapters 0 to 2; the empty
  // port 3 adds none.
  EXPECT_EQ(scan(), 0x103u);
  EXPECT_EQ(deviceAt(2, 5), -1);  // registered once; the fake has no device behind it
  EXPECT_EQ(deviceAt(0, 0), kEmpty);
  EXPECT_EQ(deviceAt(1, 0), kEmpty);
  // The looping entry was registered once, so one handle; the damaged ports opened none.
  EXPECT_EQ(platform.openHandles(), 1);
  expectCleanUnload();
}

TEST_F(TransportTest, AddressesOutsideTheTableAreNotRegistered) {
  // Each address lies outside the table on a single coordinate, so none of the three opens a
  // handle.
  platform.addScanner(platform.addDevice(disk(40, 0, 0)));   // port beyond 32 adapters
  platform.addScanner(platform.addDevice(disk(0, 0, 200)));  // target beyond 127
  platform.addTape(platform.addDevice(disk(0, 0, 1, 9)));    // LUN beyond 7
  scan();
  EXPECT_EQ(platform.openHandles(), 0);
  expectCleanUnload();
}

TEST_F(TransportTest, EmptySlotOrAddressOutsideTheTableIsNoDeviceWithoutSense) {
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  scan();
  struct Case {
    uint8_t adapter, target, lun;
  };
  // (0,1,0) and (0,0,1) are empty slots beside the one device; (31,127,7) is the table's last
  // slot; the rest each pass one limit.
  for (Case c : {Case{0, 1, 0}, Case{0, 0, 1}, Case{31, 127, 7}, Case{32, 0, 0}, Case{0, 128, 0},
                 Case{0, 0, 8}, Case{255, 255, 255}}) {
    SCOPED_TRACE(testing::Message() << int{c.adapter} << "," << int{c.target} << "," << int{c.lun});
    ExecRequest r = testUnitReady(c.adapter, c.target, c.lun);
    EXPECT_EQ(transport.sendRequest(r), kStatusNoDevice);
    EXPECT_EQ(r.status, kStatusNoDevice);
    // No sense is written for a missing device.
    EXPECT_THAT(r.sense, ::testing::Each(0));
  }
  // None of these blocks reached the platform.
  EXPECT_TRUE(platform.calls().empty());
}

TEST_F(TransportTest, ExecuteTranslatesTheBlockIntoAPassThroughRecord) {
  int dev = platform.addDevice(FakeDevice{});
  // A port entry lets path 3 be tested apart from adapter 0.
  ASSERT_TRUE(platform.addPortEntry(0, {3, 4, 2, false, dev}));
  scan();

  std::vector<uint8_t> buffer(1024);
  // Both directions must give the same record apart from dataIn.
  for (uint8_t flags : {uint8_t{kFlagDataIn}, uint8_t{kFlagDataOut}}) {
    ExecRequest r = testUnitReady(0, 4, 2);
    r.flags = flags;
    r.cdbLength = 10;
    // Bytes past cdbLength are filled with 0xEE to show they are not copied.
    r.cdb = {0x28, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 2, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    r.bufferLength = 1024;
    r.buffer = buffer.data();
    // Preset to 0x55 so the test sees sendRequest overwrite both with zero on success.
    r.hostStatus = 0x55;
    r.targetStatus = 0x55;
    EXPECT_EQ(transport.sendRequest(r), kStatusCompleted);
    EXPECT_EQ(r.hostStatus, 0);
    EXPECT_EQ(r.targetStatus, 0);

    const PassThroughRecord& p = platform.calls().back().record;
    EXPECT_EQ(platform.calls().back().device, dev);
    EXPECT_EQ(p.pathId, 3);
    EXPECT_EQ(p.targetId, 4);
    EXPECT_EQ(p.lun, 2);
    EXPECT_EQ(p.cdbLength, 10);
    // The sense length comes from the block, set to kSenseLength by testUnitReady.
    EXPECT_EQ(p.senseLength, 14);
    EXPECT_EQ(p.dataIn, flags == kFlagDataIn);
    EXPECT_EQ(p.transferLength, 1024u);
    EXPECT_EQ(p.dataBuffer, buffer.data());
    // Every record asks the platform for the same 65535-second timeout.
    EXPECT_EQ(p.timeoutSeconds, 65535u);
    // Only the block's CDB bytes travel; the rest of the 16 are zero.
    EXPECT_THAT(p.cdb, ElementsAre(0x28, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0));
  }
  expectCleanUnload();
}

TEST_F(TransportTest, FailuresGiveTheirStatusAndSense) {
  struct Case {
    const char* name;
    int systemError;
    uint8_t scsiStatus;
    uint32_t maxTransfer;
    uint8_t status;
    // The array is zero-filled past the listed bytes, so the system error cases expect the whole
    // 16-byte area rewritten.
    std::array<uint8_t, 16> sense;  // what the block's sense area holds afterwards
    uint8_t targetStatus;
  };
  // Used both as fill before the request and as the expectation wherever the transport must leave
  // a byte alone.
  constexpr uint8_t kX = 0xAA;  // left over from before the request
  std::array<uint8_t, 32> deviceSense{};
  // Device sense runs 0x70, 0x71 and on, so the check-condition case shows exactly which bytes
  // were copied.
  for (size_t i = 0; i < deviceSense.size(); ++i) deviceSense[i] = static_cast<uint8_t>(0x70 + i);
  // Error 87 and an 8192-byte transfer over a 4096-byte limit both give kStatusTooBig with sense
  // 70 00 05; other system errors give kStatusError with 70 00 04; check condition copies the
  // first 14 device sense bytes and keeps the last two; busy leaves the sense untouched; SCSI
  // statuses land in targetStatus.
  const Case cases[] = {
      {"invalid parameter", 87, 0, 0x40000, kStatusTooBig, {0x70, 0, 5}, kX},
      {"transfer above the adapter's limit", 0, 0, 4096, kStatusTooBig, {0x70, 0, 5}, kX},
      {"other system error", 1117, 0, 0x40000, kStatusError, {0x70, 0, 4}, kX},
      {"check condition",
       0,
       2,
       0x40000,
       kStatusError,
       {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, kX, kX},
       2},
      {"busy",
       0,
       8,
       0x40000,
       kStatusError,
       {kX, kX, kX, kX, kX, kX, kX, kX, kX, kX, kX, kX, kX, kX, kX, kX},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform and transport for each case, so no device or handle carries over between
    // cases.
    FakePlatform fake;
    FakeDevice d = disk(0, 0, 0);
    d.failWithSystemError = c.systemError;
    d.scsiStatus = c.scsiStatus;
    d.sense = deviceSense;
    d.maxTransfer = c.maxTransfer;
    fake.addPhysicalDrive(fake.addDevice(d));
    Transport t(fake);
    t.loadTransport();
    t.scanAdapters();

    std::vector<uint8_t> buffer(8192);
    ExecRequest r = testUnitReady(0, 0);
    r.flags = kFlagDataIn;
    r.buffer = buffer.data();
    r.bufferLength = 8192;
    r.sense.fill(kX);
    r.targetStatus = kX;
    EXPECT_EQ(t.sendRequest(r), c.status);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.sense, ElementsAreArray(c.sense));
    EXPECT_EQ(r.targetStatus, c.targetStatus);
  }
}

TEST_F(TransportTest, UnknownRequestKindsAreErrors) {
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  scan();
  ExecRequest exec = testUnitReady(0, 0);
  // Each request type only takes its own command code; a mismatch is an error before any platform
  // call.
  exec.commandCode = 1;
  EXPECT_EQ(transport.sendRequest(exec), kStatusError);
  AdapterInquiryRequest inquiry;
  inquiry.commandCode = kRequestExecute;
  EXPECT_EQ(transport.sendRequest(inquiry), kStatusError);
  EXPECT_TRUE(platform.calls().empty());
}

TEST_F(TransportTest, AdapterInquiryFields) {
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  platform.addPhysicalDrive(platform.addDevice(disk(2, 0, 0)));
  platform.addScanner(platform.addDevice(disk(0, 1, 0)));
  platform.setDriverName(0, "aic78xx");
  platform.setDriverName(2, "a-driver-name-longer-than-16");
  platform.setDriverName(3, "port three");
  // Ports 0 to 2 plus bus 1 of port 0 make four adapters; port 3's driver name alone adds none.
  EXPECT_EQ(scan(), 0x104u);

  AdapterInquiryRequest r = inquire(0);
  EXPECT_EQ(r.adapterCount, 4);
  EXPECT_EQ(r.scsiId, 7);
  // The manager identifier is the fixed text padded with NULs to 16 bytes.
  EXPECT_EQ(std::string(r.managerId.begin(), r.managerId.end()),
            std::string("ASPI for WIN32\0\0", 16));
  EXPECT_EQ(std::string(r.adapterId.begin(), r.adapterId.end()),
            std::string("aic78xx\0\0\0\0\0\0\0\0\0", 16));
  // The sixteen parameter bytes are the same fixed values for this adapter.
  EXPECT_THAT(r.adapterParameters,
              ElementsAre(7, 0, 0, 8, 0x00, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0));

  // A driver name longer than 16 bytes is cut to 16 with no room for a NUL.
  EXPECT_EQ(idText(inquire(2)), "a-driver-name-lo");
  // Port 1 has no driver name: its identifier is empty.
  EXPECT_THAT(inquire(1).adapterId, ::testing::Each(0));
  // Bus 1 of port 0 is adapter 3; it names the driver of the port it sits on.
  EXPECT_EQ(idText(inquire(3)), "aic78xx");
  expectCleanUnload();
}

// Reports success with a good SCSI status for each record and keeps a copy, so a test can see
// which attached device a block reached.
class RecordingDevice : public ScsiDevice {
 public:
  bool execute(PassThroughRecord& record, int& systemError) override {
    seen.push_back(record);
    systemError = 0;
    record.scsiStatus = 0;
    return true;
  }
  std::vector<PassThroughRecord> seen;
};

TEST_F(TransportTest, AttachedAdaptersComeAfterEveryAdapterOfTheSystem) {
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  platform.addScanner(platform.addDevice(disk(0, 1, 0)));         // bus 1: adapter 1
  platform.addPhysicalDrive(platform.addDevice(addressless(0)));  // extra adapter 2
  auto first = std::make_shared<RecordingDevice>();
  auto second = std::make_shared<RecordingDevice>();
  auto third = std::make_shared<RecordingDevice>();
  // Each attached adapter lists its devices by target: first at target 0, second at target 1.
  transport.attachAdapter({"Disk Image", {first, second}});
  transport.attachAdapter({"Nothing here", {}});
  transport.attachAdapter({"iSCSI", {third}});

  // Numbers exist only after a scan has counted the system's own adapters.
  EXPECT_EQ(transport.attachedAdapterNumber(0), -1);  // not scanned yet
  // Three system adapters and two attached ones that hold devices.
  EXPECT_EQ(scan(), 0x105u);
  EXPECT_EQ(transport.attachedAdapterNumber(0), 3);
  EXPECT_EQ(transport.attachedAdapterNumber(1), -1);  // no device, no number
  // The empty attached adapter takes no number, so iSCSI follows Disk Image directly.
  EXPECT_EQ(transport.attachedAdapterNumber(2), 4);
  EXPECT_EQ(transport.attachedAdapterNumber(3), -1);

  ExecRequest r = testUnitReady(3, 1);
  EXPECT_EQ(transport.sendRequest(r), kStatusCompleted);
  EXPECT_EQ(second->seen.size(), 1u);
  EXPECT_TRUE(first->seen.empty());
  r = testUnitReady(4, 0);
  EXPECT_EQ(transport.sendRequest(r), kStatusCompleted);
  EXPECT_EQ(third->seen.size(), 1u);
  r = testUnitReady(3, 2);
  // Disk Image has only targets 0 and 1.
  EXPECT_EQ(transport.sendRequest(r), kStatusNoDevice);

  EXPECT_EQ(idText(inquire(3)), "Disk Image");
  EXPECT_EQ(idText(inquire(4)), "iSCSI");

  expectCleanUnload();
  r = testUnitReady(3, 1);
  // Unloading drops attached adapters from the table as well.
  EXPECT_EQ(transport.sendRequest(r), kStatusNoDevice);
}

TEST_F(TransportTest, TraceWritesOneLinePerCommand) {
  FakeDevice failing = disk(0, 0, 1);
  // Error 87 gives kStatusTooBig with sense 70 00 05, as in the failure test.
  failing.failWithSystemError = 87;
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  platform.addPhysicalDrive(platform.addDevice(failing));
  scan();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  transport.setTrace(file);

  std::vector<uint8_t> buffer(512);
  ExecRequest read = readSector1(0, 0, buffer.data());
  transport.sendRequest(read);
  ExecRequest failed = read;
  failed.target = 1;
  failed.flags = kFlagDataOut;
  failed.cdb[0] = 0x2A;
  transport.sendRequest(failed);
  ExecRequest empty = testUnitReady(0, 9);
  transport.sendRequest(empty);
  AdapterInquiryRequest inquiry;
  // Exactly three lines are expected from the four blocks sent while tracing.
  transport.sendRequest(inquiry);  // not an execute request: no line
  transport.setTrace(nullptr);
  // Sent after the trace is switched off, so it must add no line.
  transport.sendRequest(read);

  std::rewind(file);
  std::string text;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, file) != nullptr) text += chunk;
  std::fclose(file);
  // Each line gives the address, the CDB bytes, the length and direction, and the returned status;
  // sense follows only for blocks that did not complete.
  EXPECT_EQ(text,
            "[0,0,0] 28 00 00 00 00 01 00 00 01 00 | 512 bytes in | status 01\n"
            "[0,1,0] 2A 00 00 00 00 01 00 00 01 00 | 512 bytes out | status E6 | sense 70 00 05 "
            "00 00 00 00 00 00 00 00 00 00 00\n"
            "[0,9,0] 00 00 00 00 00 00 | 0 bytes none | status 82 | sense 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00\n");
  expectCleanUnload();
}

// Blocks sent together end as each would end alone, with the same trace lines, and those for
// one attached device reach it as one batch.
TEST_F(TransportTest, BlocksSentTogetherEndAsEachAloneAndReachADeviceAsOneBatch) {
  FakeDevice failing = disk(0, 0, 1);
  failing.failWithSystemError = 87;
  platform.addPhysicalDrive(platform.addDevice(disk(0, 0, 0)));
  platform.addPhysicalDrive(platform.addDevice(failing));
  // The support library's recording device, which also records the batches it is given, unlike the
  // local class above.
  auto attached = std::make_shared<test::RecordingDevice>();
  transport.attachAdapter({"Recorder", {attached}});
  scan();
  const int adapter = transport.attachedAdapterNumber(0);
  ASSERT_GE(adapter, 0);

  std::vector<uint8_t> buffer(512);
  ExecRequest read = readSector1(0, 0, buffer.data());
  ExecRequest failed = read;
  failed.target = 1;
  ExecRequest remote = read;
  remote.hostAdapter = static_cast<uint8_t>(adapter);
  // A zero-length CDB is refused by the transport before it reaches the device.
  ExecRequest refused = remote;  // a CDB length no system takes
  refused.cdbLength = 0;
  ExecRequest unsupported = remote;  // answered with CHECK CONDITION and its sense
  unsupported.cdb[0] = 0x00;
  unsupported.cdbLength = 6;
  // Mixes system and attached adapters, a failure, an empty slot and a refusal, with the attached
  // adapter at both ends so its blocks are not adjacent.
  const std::vector<ExecRequest> blocks = {remote,  read,        failed, testUnitReady(0, 9),
                                           refused, unsupported, remote};

  // Runs the sends with tracing into a temporary file and returns everything written.
  auto traced = [&](auto send) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    transport.setTrace(file);
    send();
    transport.setTrace(nullptr);
    std::rewind(file);
    std::string text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, file) != nullptr) text += chunk;
    std::fclose(file);
    return text;
  };
  // Each run works on its own copy, so both start from identical blocks.
  std::vector<ExecRequest> alone = blocks;
  const std::string aloneTrace = traced([&] {
    for (ExecRequest& block : alone) transport.sendRequest(block);
  });
  const size_t aloneCommands = attached->commands.size();
  std::vector<ExecRequest> together = blocks;
  const std::string togetherTrace = traced([&] { transport.sendRequests(together); });

  EXPECT_EQ(togetherTrace, aloneTrace);
  // Seven blocks, one line each, the refused and empty ones included.
  EXPECT_EQ(std::count(togetherTrace.begin(), togetherTrace.end(), '\n'), 7);
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(together[i].status, alone[i].status);
    EXPECT_EQ(together[i].sense, alone[i].sense);
    EXPECT_EQ(together[i].targetStatus, alone[i].targetStatus);
  }
  // The refused block never reached the device; the other three went in one batch.
  EXPECT_EQ(attached->commands.size(), 2 * aloneCommands);
  // Only the together run groups blocks: its remote, unsupported and remote blocks arrive as one
  // batch.
  EXPECT_THAT(attached->batches, ElementsAre(3u));
  expectCleanUnload();
}

TEST_F(TransportTest, ProbeIsASixByteInquiry) {
  // The probe never shows up as a call; a device whose probe fails is not taken for a disk.
  FakeDevice silent = disk(0, 0, 0);
  // A probe type of -1 stands for a failed probe.
  silent.probeType = -1;
  platform.addPhysicalDrive(platform.addDevice(silent));
  // With the only device rejected no adapter remains, and the probe itself is not recorded as a
  // call.
  EXPECT_EQ(scan(), 1u);
  EXPECT_TRUE(platform.calls().empty());
  EXPECT_EQ(platform.openHandles(), 0);
}

}  // namespace
}  // namespace dv::scsi
