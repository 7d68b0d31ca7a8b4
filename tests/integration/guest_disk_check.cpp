// Runs inside the test guest: finds every disk through our own stack over the kernel's sg
// driver and round-trips data through it with both command widths, at the start of the disk,
// above LBA 2^32 when the disk is that large, and in its last sectors. Prints one line per
// disk; exits non-zero when anything failed.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "scsi/device_stack.h"
#include "scsi/linux_sg_platform.h"
#include "support/scripted_messages.h"

namespace {

using namespace dv;
using namespace dv::scsi;

constexpr uint32_t kChunk = 128;  // 64 KiB, as the transfers send them

std::vector<uint8_t> pattern(uint64_t lba) {
  std::vector<uint8_t> data(kChunk * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(lba * 31 + i * 7 + 1);
  return data;
}

// Writes and reads back `count` sectors at `lba`; an empty string when they match.
std::string roundTrip(DiskCommands& commands, DeviceAddress address, uint64_t lba, bool shortForm) {
  std::vector<uint8_t> written = pattern(lba);
  std::vector<uint8_t> read(written.size());
  if (commands.writeSectors(address, 512, lba, kChunk, written.data(), shortForm) != 0)
    return "write failed";
  if (commands.readSectors(address, 512, lba, kChunk, read.data(), true, shortForm) != 0)
    return "read failed";
  return read == written ? "" : "read back differs";
}

}  // namespace

// Resets every sg device so that each has a UNIT ATTENTION pending.
int resetAll() {
  int failures = 0;
  for (int n = 0; n < 16; ++n) {
    std::string path = "/dev/sg" + std::to_string(n);
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    int what = SG_SCSI_RESET_DEVICE;
    if (::ioctl(fd, SG_SCSI_RESET, &what) != 0) {
      std::printf("guest check: reset of %s failed\n", path.c_str());
      ++failures;
    }
    ::close(fd);
  }
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "reset") return resetAll();
  test::ScriptedMessages messages;
  auto ownPlatform = std::make_unique<LinuxSgPlatform>();
  LinuxSgPlatform& platform = *ownPlatform;
  DeviceStack stack(messages, std::move(ownPlatform), nullptr);
  std::string error;
  if (!stack.start({}, error)) {
    std::printf("guest check: %s\n", error.c_str());
    return 1;
  }
  DiskCommands& commands = stack.commands();
  int adapters = commands.adapterCount();
  std::printf("guest check: %d sg nodes, %d adapters\n", platform.deviceCount(), adapters);

  int disks = 0, failures = 0;
  for (int a = 0; a < adapters; ++a) {
    for (int t = 0; t < 16; ++t) {
      for (int l = 0; l < 8; ++l) {
        DeviceAddress address{static_cast<uint8_t>(a), static_cast<uint8_t>(t),
                              static_cast<uint8_t>(l)};
        DeviceIdentity identity;
        commands.inquiryDevice(address, identity);
        if (identity.deviceType != 0) continue;
        ++disks;
        DiskCapacity capacity = commands.readCapacity(address);
        std::vector<std::pair<uint64_t, bool>> spots = {{2048, true}, {4096, false}};
        if (capacity.sectorCount > (1ull << 32) + kChunk)
          spots.push_back({(1ull << 32) + 7, false});
        if (capacity.sectorCount > 8192) spots.push_back({capacity.sectorCount - kChunk, false});
        std::string problems;
        for (auto [lba, shortForm] : spots) {
          std::string why = roundTrip(commands, address, lba, shortForm);
          if (!why.empty()) problems += " " + why + " at " + std::to_string(lba) + ";";
        }
        std::printf("guest check: disk [%d,%d,%d] %" PRIu64 " sectors, %s%s\n", a, t, l,
                    capacity.sectorCount,
                    problems.empty() ? "round trips ok" : "FAILED:", problems.c_str());
        if (!problems.empty()) ++failures;
      }
    }
  }
  // A request above the queue's limit is refused before the kernel sees it: 0xE6 with the
  // made-up key 5, as a host adapter refuses a transfer too large for it.
  if (disks > 0) {
    std::vector<uint8_t> big(65535u * 512u);
    ExecRequest request;
    request.hostAdapter = 0;
    request.flags = kFlagDataIn;
    request.senseLength = kSenseLength;
    request.cdbLength = 10;
    request.cdb = {0x28, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0};
    request.buffer = big.data();
    request.bufferLength = static_cast<uint32_t>(big.size());
    stack.transport().sendRequest(request);
    std::printf("guest check: 32 MiB read: status %02X, sense key %d\n", request.status,
                request.sense[2] & 0x0F);
  }
  for (const test::ShownMessage& m : messages.shown)
    std::printf("guest check: box: %s\n", m.text.c_str());
  std::printf("guest check: %d disks, %d failed\n", disks, failures);
  return disks > 0 && failures == 0 ? 0 : 1;
}
