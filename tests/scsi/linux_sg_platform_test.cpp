/*
 * Checks how LinuxSgPlatform lists sg nodes, assigns them transport addresses, and turns transport
 * requests into SG_IO headers and back into transport status and sense. FakeSgSystem stands in for
 * the kernel: each node's open errors, address, transfer limit and command outcomes are scripted.
 * It records every open, close and SG_IO, so each test can check both what reached the kernel and
 * what the Transport reports. Each fixture test fills in nodes and sysfs attributes, calls scan(),
 * then sends requests through the Transport, which routes them through the platform to the fake.
 */
#include "scsi/linux_sg_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "scsi/device_stack.h"
#include "scsi/transport.h"
#include "support/scripted_messages.h"

namespace dv::scsi {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// How one sg node behaves.
struct FakeNode {
  SgDeviceId id;
  // Takes precedence over writeOpenError, so a node with both set fails every open with this one.
  int openError = 0;       // errno for every open
  int writeOpenError = 0;  // errno for read-write opens only
  uint32_t maxTransfer = 0;
  // Each of these is consumed by one TEST UNIT READY; once it reaches zero, TEST UNIT READY
  // succeeds.
  int pendingUnitAttentions = 0;  // TEST UNIT READYs answered 06/29/00 before it is ready
  // How commands other than INQUIRY and TEST UNIT READY end.
  int ioError = 0;
  unsigned hostStatus = 0;
  unsigned driverStatus = 0;
  uint8_t status = 0;
  std::vector<uint8_t> sense;
};

struct IoCall {
  int node = -1;
  sg_io_hdr_t header{};
  uint8_t opcode = 0;
  // The header is copied as the platform sent it, before the fake writes any status into it.
  std::vector<uint8_t> cdb;  // the header's pointers are gone once the call returns
};

// A kernel with a scripted set of sg nodes, recording every open and SG_IO.
class FakeSgSystem : public SgSystem {
 public:
  // Keyed by sg node number; open and sgIo use at(), so an unknown number throws and fails the
  // test.
  std::map<int, FakeNode> nodes;
  std::map<std::string, std::string> attributes;
  std::vector<IoCall> calls;
  // A close erases the entry, so after unloadTransport an empty map means every fd opened was
  // closed.
  std::map<int, int> openFds;  // fd -> node
  std::map<int, bool> writable;
  // Fds count up from 100 and are never reused, so a stale fd cannot map to a newer open.
  int nextFd = 100;

  std::vector<int> genericDeviceNumbers() override {
    std::vector<int> numbers;
    // Directory order is not number order.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) numbers.push_back(it->first);
    return numbers;
  }
  int open(int number, bool write, int& error) override {
    const FakeNode& n = nodes.at(number);
    // A read-only open succeeds when only writeOpenError is set, which is how the read-only
    // fallback is exercised.
    error = n.openError != 0 ? n.openError : (write ? n.writeOpenError : 0);
    if (error != 0) return -1;
    int fd = nextFd++;
    openFds[fd] = number;
    writable[fd] = write;
    return fd;
  }
  void close(int fd) override {
    EXPECT_EQ(openFds.erase(fd), 1u) << "fd " << fd << " closed twice or never opened";
  }
  bool scsiId(int fd, SgDeviceId& id) override {
    id = nodes.at(openFds.at(fd)).id;
    return true;
  }
  uint32_t maxTransferBytes(int fd) override { return nodes.at(openFds.at(fd)).maxTransfer; }
  int sgIo(int fd, sg_io_hdr_t& h) override {
    int number = openFds.at(fd);
    FakeNode& n = nodes.at(number);
    uint8_t opcode = h.cmdp[0];
    // The call is recorded before the header is answered, so IoCall::header holds the request
    // fields as the platform filled them.
    calls.push_back({number, h, opcode, std::vector<uint8_t>(h.cmdp, h.cmdp + h.cmd_len)});
    // Clears the result fields so the answer depends only on this call.
    h.host_status = 0;
    h.driver_status = 0;
    h.status = 0;
    h.sb_len_wr = 0;
    if (opcode == 0x12) {
      // INQUIRY writes only byte 0, the peripheral type from the node's address record; the probe
      // needs nothing more.
      static_cast<uint8_t*>(h.dxferp)[0] = static_cast<uint8_t>(n.id.type);
      return 0;
    }
    if (opcode == 0x00 && n.pendingUnitAttentions > 0) {
      --n.pendingUnitAttentions;
      // Fixed-format sense with key 06 and ASC 29, matching the 06/29/00 answer the FakeNode field
      // describes.
      answerSense(h, {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00});
      return 0;
    }
    // TEST UNIT READY returns before the ioError and status checks, so those settings affect only
    // the other commands.
    if (opcode == 0x00) return 0;
    if (n.ioError != 0) return n.ioError;
    h.host_status = static_cast<unsigned short>(n.hostStatus);
    h.driver_status = static_cast<unsigned short>(n.driverStatus);
    if (n.status == 2) {
      // answerSense overwrites driver_status with 0x08, so a check condition never carries a
      // scripted driver error.
      answerSense(h, n.sense);
    } else {
      h.status = n.status;
    }
    return 0;
  }
  std::string readAttribute(const std::string& path) override {
    auto it = attributes.find(path);
    return it == attributes.end() ? std::string() : it->second;
  }

  static void answerSense(sg_io_hdr_t& h, const std::vector<uint8_t>& sense) {
    h.status = 2;
    h.driver_status = 0x08;  // DRIVER_SENSE: sense came back, nothing went wrong
    // Copies no more than the platform's buffer allows; a 14-byte sense with a larger mx_sb_len is
    // copied whole.
    size_t n = std::min<size_t>(sense.size(), h.mx_sb_len);
    std::copy_n(sense.begin(), n, h.sbp);
    h.sb_len_wr = static_cast<unsigned char>(n);
  }
  std::vector<IoCall> callsWith(uint8_t opcode) const {
    std::vector<IoCall> out;
    for (const IoCall& c : calls)
      if (c.opcode == opcode) out.push_back(c);
    return out;
  }
};

FakeNode node(int host, int channel, int id, int lun, int type = 0) {
  FakeNode n;
  n.id = {host, channel, id, lun, type};
  return n;
}

// Builds a 10-byte READ CAPACITY request that reads data in; tests replace the CDB or flags when
// they need another shape.
ExecRequest readCapacity(uint8_t adapter, uint8_t target, uint8_t lun = 0) {
  ExecRequest r;
  r.hostAdapter = adapter;
  r.target = target;
  r.lun = lun;
  r.flags = kFlagDataIn;
  r.senseLength = kSenseLength;
  r.cdbLength = 10;
  r.cdb[0] = 0x25;
  return r;
}

class LinuxSgPlatformTest : public ::testing::Test {
 protected:
  // Each call lists the nodes again, and ASecondScanListsTheNodesAfresh relies on that.
  uint32_t scan() {
    transport.loadTransport();
    return transport.scanAdapters();
  }
  // The sg node answering at an address, -1 when nothing does.
  int nodeAt(uint8_t adapter, uint8_t target, uint8_t lun = 0) {
    std::vector<uint8_t> data(8);
    ExecRequest r = readCapacity(adapter, target, lun);
    r.buffer = data.data();
    r.bufferLength = 8;
    size_t before = system.calls.size();
    // kStatusNoDevice is the only result treated as "nobody here". Any other result must have
    // issued exactly one SG_IO, and its node number is what this returns.
    if (transport.sendRequest(r) == kStatusNoDevice) return -1;
    EXPECT_EQ(system.calls.size(), before + 1);
    return system.calls.back().node;
  }
  std::string adapterName(uint8_t adapter) {
    AdapterInquiryRequest r;
    r.hostAdapter = adapter;
    transport.sendRequest(r);
    // Cuts the fixed identifier at its first zero; if there is none, the whole array is kept.
    auto end = std::find(r.adapterId.begin(), r.adapterId.end(), 0);
    return std::string(r.adapterId.begin(), end);
  }

  // Declared in dependency order: platform keeps system and transport keeps platform, and
  // destruction runs in reverse.
  FakeSgSystem system;
  LinuxSgPlatform platform{system};
  Transport transport{platform};
};

TEST_F(LinuxSgPlatformTest, EverySgNodeRegistersOnceAtItsAddress) {
  system.nodes[0] = node(0, 0, 0, 0);         // SATA disk
  system.nodes[1] = node(0, 0, 1, 0, 5);      // optical drive
  system.nodes[2] = node(7, 1, 0, 0);         // disk on bus 1 of host 7
  system.nodes[10] = node(7, 0, 3, 1);        // USB bridge disk, LUN 1
  system.nodes[11] = node(7, 1, 2, 0, 0x0C);  // a controller on the same bus 1
  system.nodes[12] = node(3, 0, 200, 0);      // target ID beyond the table
  system.attributes["/sys/class/scsi_host/host0/proc_name"] = "ahci\n";
  system.attributes["/sys/class/scsi_host/host3/proc_name"] = "<NULL>\n";
  system.attributes["/sys/class/scsi_host/host3/model_name"] = "RAID Controller 9000-8i\n";
  system.attributes["/sys/class/scsi_host/host7/proc_name"] = "usb-storage\n";

  // Hosts 0, 3, 7 become ports 0, 1, 2; host 7's bus 1 gets the next adapter; the disk
  // whose target does not fit goes to the adapter of drives without an address.
  EXPECT_EQ(scan(), 0x105u);
  EXPECT_EQ(nodeAt(0, 0), 0);
  EXPECT_EQ(nodeAt(0, 1), 1);
  EXPECT_EQ(nodeAt(2, 3, 1), 10);
  EXPECT_EQ(nodeAt(3, 0), 2);
  EXPECT_EQ(nodeAt(3, 2), 11);
  EXPECT_EQ(nodeAt(4, 0), 12);

  // Nothing else answers anywhere: each node is listed exactly once.
  std::map<int, int> seen;
  // Adapter 5 is also tried, so an adapter beyond those assigned must not answer either.
  for (int a = 0; a < 6; ++a)
    for (int t = 0; t < Transport::kMaxTargets; ++t)
      for (int l = 0; l < Transport::kMaxLuns; ++l) {
        int n = nodeAt(static_cast<uint8_t>(a), static_cast<uint8_t>(t), static_cast<uint8_t>(l));
        if (n >= 0) ++seen[n];
      }
  EXPECT_THAT(
      seen, ElementsAre(Pair(0, 1), Pair(1, 1), Pair(2, 1), Pair(10, 1), Pair(11, 1), Pair(12, 1)));

  EXPECT_EQ(adapterName(0), "ahci");
  // host3's proc_name is "<NULL>", so the model name is used and cut to the 16-byte identifier.
  EXPECT_EQ(adapterName(1), "RAID Controller ");  // first 16 bytes
  EXPECT_EQ(adapterName(2), "usb-storage");
  EXPECT_EQ(adapterName(3), "usb-storage");  // bus 1 of the same host
  // The adapter for nodes without a usable address has no sysfs host behind it, so its name is
  // empty.
  EXPECT_EQ(adapterName(4), "");

  transport.unloadTransport();
  EXPECT_TRUE(system.openFds.empty());
}

TEST_F(LinuxSgPlatformTest, NoNodesMeansNoAdapters) {
  // With no nodes the scan still reports 1, and neither counter moves.
  EXPECT_EQ(scan(), 1u);
  EXPECT_EQ(platform.deviceCount(), 0);
  EXPECT_EQ(platform.permissionDeniedCount(), 0);
}

TEST_F(LinuxSgPlatformTest, PermissionsAreCountedAndReadOnlyIsAFallback) {
  system.nodes[0] = node(0, 0, 0, 0);
  system.nodes[0].openError = EACCES;
  system.nodes[1] = node(0, 0, 1, 0);
  system.nodes[1].writeOpenError = EACCES;  // readable, not writable
  system.nodes[2] = node(0, 0, 2, 0);
  system.nodes[2].openError = ENXIO;  // gone since the listing: not a permission problem

  // Only node 1 is usable, so one adapter. EACCES counts as denied but ENXIO does not, hence a
  // count of 1.
  EXPECT_EQ(scan(), 0x101u);
  EXPECT_EQ(platform.permissionDeniedCount(), 1);
  EXPECT_EQ(nodeAt(0, 0), -1);
  EXPECT_EQ(nodeAt(0, 1), 1);
  EXPECT_EQ(nodeAt(0, 2), -1);
  bool anyWritable = false;
  // Node 1 must have been opened read-only, since its read-write open failed.
  for (auto [fd, node] : system.openFds)
    if (node == 1 && system.writable[fd]) anyWritable = true;
  EXPECT_FALSE(anyWritable);

  // All denied: devices exist, none usable, and the count says why.
  system.nodes[1].openError = EPERM;
  system.nodes.erase(2);
  EXPECT_EQ(scan(), 1u);
  // deviceCount includes nodes that could not be opened: both listed nodes count, and both are
  // denied.
  EXPECT_EQ(platform.deviceCount(), 2);
  EXPECT_EQ(platform.permissionDeniedCount(), 2);
}

TEST(LinuxSgDeviceStackTest, TheStackTellsHowManyDevicesLackedPermission) {
  FakeSgSystem system;
  system.nodes[0] = node(0, 0, 0, 0);
  system.nodes[0].openError = EACCES;
  system.nodes[1] = node(0, 0, 1, 0);
  system.nodes[1].openError = EPERM;
  test::ScriptedMessages messages;
  DeviceStack stack(messages, std::make_unique<LinuxSgPlatform>(system), nullptr);
  // The counter stays at zero until start() has scanned.
  EXPECT_EQ(stack.devicesWithoutPermission(), 0);  // nothing looked at yet
  std::string error;
  ASSERT_TRUE(stack.start({}, error)) << error;
  EXPECT_EQ(stack.supportWord(), 1u);
  EXPECT_EQ(stack.devicesWithoutPermission(), 2);
}

TEST_F(LinuxSgPlatformTest, PendingUnitAttentionIsClearedAFewTimesAtMost) {
  struct Case {
    int pending;
    int testUnitReadys;  // sent when the scan first opens the disk
  };
  // The clearing loop gives up after four TEST UNIT READYs. With 3 pending, three get unit
  // attention and the fourth succeeds; with 9 pending, the fourth still fails and the INQUIRY
  // probe is sent anyway.
  for (Case c : {Case{0, 1}, Case{1, 2}, Case{3, 4}, Case{9, 4}}) {
    SCOPED_TRACE(c.pending);
    system.nodes.clear();
    system.calls.clear();
    system.nodes[0] = node(0, 0, 0, 0);
    system.nodes[0].pendingUnitAttentions = c.pending;
    scan();
    // The listing only asks for the address; the first open clears before the type probe.
    auto probe = std::find_if(system.calls.begin(), system.calls.end(),
                              [](const IoCall& call) { return call.opcode == 0x12; });
    ASSERT_NE(probe, system.calls.end());
    // Everything recorded before the first INQUIRY was sent by the clearing loop on the first
    // open.
    std::vector<IoCall> before(system.calls.begin(), probe);
    EXPECT_EQ(static_cast<int>(before.size()), c.testUnitReadys);
    for (const IoCall& t : before) {
      EXPECT_EQ(t.opcode, 0x00);
      EXPECT_EQ(t.header.dxfer_direction, SG_DXFER_NONE);
    }
  }
}

TEST_F(LinuxSgPlatformTest, RequestsBecomeSgIoHeaders) {
  system.nodes[0] = node(0, 0, 0, 0);
  scan();
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t length;
    int direction;
  };
  std::vector<uint8_t> data(4096);
  for (Case c :
       {Case{"in", kFlagDataIn, 4096, SG_DXFER_FROM_DEV},
        Case{"out", kFlagDataOut, 512, SG_DXFER_TO_DEV}, Case{"none", 0, 0, SG_DXFER_NONE}}) {
    SCOPED_TRACE(c.name);
    ExecRequest r = readCapacity(0, 0);
    r.cdbLength = 16;
    // A 16-byte READ(16) CDB checks that cmd_len and the whole CDB reach the kernel unchanged.
    r.cdb = {0x88, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0};
    r.flags = c.flags;
    r.buffer = data.data();
    r.bufferLength = c.length;
    EXPECT_EQ(transport.sendRequest(r), kStatusCompleted);
    const sg_io_hdr_t& h = system.calls.back().header;
    // 'S' is the interface id that SG_IO requires in every sg_io_hdr_t.
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, c.direction);
    EXPECT_EQ(h.dxfer_len, c.length);
    EXPECT_EQ(h.cmd_len, 16);
    EXPECT_THAT(system.calls.back().cdb,
                ElementsAre(0x88, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0));
    EXPECT_EQ(h.mx_sb_len, kSenseLength);
    // The transport asks for 65535 s; a dead device must not hang us that long.
    EXPECT_EQ(h.timeout, LinuxSgPlatform::kMaxTimeoutSeconds * 1000);
  }
}

TEST_F(LinuxSgPlatformTest, OutcomesMapOntoTransportStatusAndSense) {
  struct Case {
    const char* name;
    int ioError;
    unsigned hostStatus;
    unsigned driverStatus;
    uint8_t scsiStatus;
    std::vector<uint8_t> sense;
    uint8_t status;
    uint8_t senseKey;
    uint8_t asc;
  };
  // Fixed-format sense with key 05 and ASC 21, passed straight through on a check condition.
  std::vector<uint8_t> outOfRange = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x21, 0x00};
  // Kernel errors that mean the transfer could not be set up give kStatusTooBig with key 05. A
  // lost device, a host failure or a driver error gives kStatusError with key 04, and no ASC in
  // either case.
  const Case cases[] = {
      {"good", 0, 0, 0, 0, {}, kStatusCompleted, 0, 0},
      {"check condition", 0, 0, 0, 2, outOfRange, kStatusError, 0x05, 0x21},
      {"busy", 0, 0, 0, 8, {}, kStatusError, 0, 0},
      {"too big for the queue", EINVAL, 0, 0, 0, {}, kStatusTooBig, 0x05, 0},
      {"no memory for the transfer", ENOMEM, 0, 0, 0, {}, kStatusTooBig, 0x05, 0},
      {"too many segments", E2BIG, 0, 0, 0, {}, kStatusTooBig, 0x05, 0},
      {"device gone", ENODEV, 0, 0, 0, {}, kStatusError, 0x04, 0},
      {"timed out at the host", 0, 0x03, 0, 0, {}, kStatusError, 0x04, 0},
      {"link lost", 0, 0x01, 0, 0, {}, kStatusError, 0x04, 0},
      {"driver error", 0, 0, 0x04, 0, {}, kStatusError, 0x04, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.nodes.clear();
    system.nodes[0] = node(0, 0, 0, 0);
    FakeNode& n = system.nodes[0];
    n.ioError = c.ioError;
    n.hostStatus = c.hostStatus;
    n.driverStatus = c.driverStatus;
    n.status = c.scsiStatus;
    n.sense = c.sense;
    scan();
    // The buffer is pre-filled so a result that depends on untouched data would show.
    std::vector<uint8_t> data(8, 0xAA);
    ExecRequest r = readCapacity(0, 0);
    r.buffer = data.data();
    r.bufferLength = 8;
    EXPECT_EQ(transport.sendRequest(r), c.status);
    EXPECT_EQ(r.sense[2] & 0x0F, c.senseKey);
    EXPECT_EQ(r.sense[12], c.asc);
    if (c.senseKey != 0) {
      // Whenever sense is made up for a failure, it uses the fixed format (response code 0x70).
      EXPECT_EQ(r.sense[0], 0x70);
    }
    // Only a plain SCSI status, such as busy (8), is copied into targetStatus; kernel, host and
    // driver failures are checked only through status and sense.
    if (c.status == kStatusError && c.ioError == 0 && c.hostStatus == 0 && c.driverStatus == 0) {
      EXPECT_EQ(r.targetStatus, c.scsiStatus);
    }
  }
}

TEST_F(LinuxSgPlatformTest, TransferAboveTheQueueLimitIsRefusedBeforeTheKernel) {
  system.nodes[0] = node(0, 0, 0, 0);
  system.nodes[0].maxTransfer = 32768;
  scan();
  std::vector<uint8_t> data(65536);
  for (uint32_t length : {32768u, 32769u, 65536u}) {
    SCOPED_TRACE(length);
    ExecRequest r = readCapacity(0, 0);
    // Byte 8 holds the block count: 32768 and 32769 both give 64 and 65536 gives 128. The refusal
    // therefore follows bufferLength, not the CDB.
    r.cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length / 512), 0};
    r.buffer = data.data();
    r.bufferLength = length;
    size_t before = system.calls.size();
    uint8_t status = transport.sendRequest(r);
    if (length <= 32768) {
      EXPECT_EQ(status, kStatusCompleted);
      EXPECT_EQ(system.calls.size(), before + 1);
    } else {
      EXPECT_EQ(status, kStatusTooBig);
      EXPECT_EQ(r.sense[2], 0x05);
      // No SG_IO was recorded, so the limit from maxTransferBytes is enforced before the kernel is
      // called.
      EXPECT_EQ(system.calls.size(), before);
    }
  }
}

TEST_F(LinuxSgPlatformTest, ASecondScanListsTheNodesAfresh) {
  system.nodes[0] = node(0, 0, 0, 0);
  system.nodes[1] = node(2, 0, 0, 0);
  EXPECT_EQ(scan(), 0x102u);
  system.nodes.erase(0);
  EXPECT_EQ(scan(), 0x101u);
  // With host 0 gone, host 2 becomes adapter 0.
  EXPECT_EQ(nodeAt(0, 0), 1);
  // Only the current node's fd stays open, so the first scan's fds were closed.
  EXPECT_EQ(system.openFds.size(), 1u);
}

}  // namespace
}  // namespace dv::scsi
