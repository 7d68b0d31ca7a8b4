// Throughput of our whole stack (disk commands -> transport -> iSCSI device) against
// libiscsi used directly, to a private tgtd, in one run: 512 MiB written and read in 64 KiB
// commands each way. Target: ours at 0.9x raw or better.
//   bench_iscsi_throughput [MiB]
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scsi/device_stack.h"
#include "scsi/null_platform.h"
#include "support/scripted_messages.h"
#include "support/tgtd_fixture.h"

namespace {

using namespace dv;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChunkSectors = 128;  // 64 KiB
constexpr uint32_t kChunkBytes = kChunkSectors * 512;
constexpr int kRounds = 4;  // best of, to keep a busy machine's noise out

struct Result {
  double writeMiBs = 0;
  double readMiBs = 0;
};

double mibPerSecond(uint64_t bytes, Clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  return seconds > 0 ? static_cast<double>(bytes) / (1 << 20) / seconds : 0;
}

// Each pass writes then reads the same span; false when a command failed.
template <typename Write, typename Read>
bool measure(uint64_t chunks, std::vector<uint8_t>& buffer, Write write, Read read, Result& best) {
  uint64_t bytes = chunks * kChunkBytes;
  auto start = Clock::now();
  for (uint64_t i = 0; i < chunks; ++i) {
    buffer[0] = static_cast<uint8_t>(i);
    if (!write(i * kChunkSectors, buffer.data())) return false;
  }
  best.writeMiBs = std::max(best.writeMiBs, mibPerSecond(bytes, Clock::now() - start));
  start = Clock::now();
  for (uint64_t i = 0; i < chunks; ++i) {
    if (!read(i * kChunkSectors, buffer.data())) return false;
  }
  best.readMiBs = std::max(best.readMiBs, mibPerSecond(bytes, Clock::now() - start));
  return true;
}

struct RawSession {
  iscsi_context* context = nullptr;
  int lun = 0;
  ~RawSession() {
    if (context != nullptr) {
      iscsi_logout_sync(context);
      iscsi_destroy_context(context);
    }
  }
  bool connect(const std::string& url) {
    context = iscsi_create_context("iqn.2026-01.invalid.discvault:bench");
    if (context == nullptr) return false;
    iscsi_url* parsed = iscsi_parse_full_url(context, url.c_str());
    if (parsed == nullptr) return false;
    iscsi_set_targetname(context, parsed->target);
    iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(context, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    lun = parsed->lun;
    bool ok = iscsi_full_connect_sync(context, parsed->portal, lun) == 0;
    iscsi_destroy_url(parsed);
    return ok;
  }
  static bool good(scsi_task* task) {
    bool ok = task != nullptr && task->status == SCSI_STATUS_GOOD;
    if (task != nullptr) scsi_free_scsi_task(task);
    return ok;
  }
  bool write(uint64_t lba, uint8_t* data) {
    return good(iscsi_write16_sync(context, lun, lba, data, kChunkBytes, 512, 0, 0, 0, 0, 0));
  }
  bool read(uint64_t lba, uint8_t* data) {
    scsi_task* task = iscsi_read16_sync(context, lun, lba, kChunkBytes, 512, 0, 0, 0, 0, 0);
    // The library's own read leaves the data in the task; a user of it copies it out.
    if (task != nullptr && task->status == SCSI_STATUS_GOOD && task->datain.size > 0)
      std::memcpy(data, task->datain.data,
                  std::min<size_t>(kChunkBytes, static_cast<size_t>(task->datain.size)));
    return good(task);
  }
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  if (mib == 0) mib = 512;
  uint64_t chunks = mib * (1 << 20) / kChunkBytes;

  test::TgtdFixture tgtd({4ull << 30});
  if (!tgtd.ok()) {
    std::fprintf(stderr, "bench_iscsi_throughput: %s\n", tgtd.error().c_str());
    return 2;
  }

  test::ScriptedMessages messages;
  scsi::DeviceStack stack(messages, std::make_unique<scsi::NullPlatform>(), nullptr);
  scsi::DeviceOptions options;
  options.iscsiUrls = {tgtd.url(0)};
  std::string error;
  if (!stack.start(options, error)) {
    std::fprintf(stderr, "bench_iscsi_throughput: %s\n", error.c_str());
    return 2;
  }
  RawSession raw;
  if (!raw.connect(tgtd.url(0))) {
    std::fprintf(stderr, "bench_iscsi_throughput: raw libiscsi session failed\n");
    return 2;
  }

  const scsi::DeviceAddress disk{0, 0, 0};
  scsi::DiskCommands& commands = stack.commands();
  std::vector<uint8_t> buffer(kChunkBytes, 0x5A);
  Result ours, direct;
  auto runOurs = [&] {
    return measure(
        chunks, buffer,
        [&](uint64_t lba, uint8_t* data) {
          return commands.writeSectors(disk, 512, lba, kChunkSectors, data, false) == 0;
        },
        [&](uint64_t lba, uint8_t* data) {
          return commands.readSectors(disk, 512, lba, kChunkSectors, data, false, false) == 0;
        },
        ours);
  };
  auto runRaw = [&] {
    return measure(
        chunks, buffer, [&](uint64_t lba, uint8_t* data) { return raw.write(lba, data); },
        [&](uint64_t lba, uint8_t* data) { return raw.read(lba, data); }, direct);
  };
  for (int round = 0; round < kRounds; ++round) {
    // Turn about, so that neither side always meets the other's dirty pages being flushed.
    bool ok = round % 2 == 0 ? runOurs() && runRaw() : runRaw() && runOurs();
    if (!ok) {
      std::fprintf(stderr, "bench_iscsi_throughput: a command failed\n");
      return 1;
    }
  }

  std::printf("%llu MiB in 64 KiB commands, best of %d\n", static_cast<unsigned long long>(mib),
              kRounds);
  std::printf("  write: ours %8.1f MiB/s  raw libiscsi %8.1f MiB/s  ratio %.2f\n", ours.writeMiBs,
              direct.writeMiBs, direct.writeMiBs > 0 ? ours.writeMiBs / direct.writeMiBs : 0);
  std::printf("  read:  ours %8.1f MiB/s  raw libiscsi %8.1f MiB/s  ratio %.2f\n", ours.readMiBs,
              direct.readMiBs, direct.readMiBs > 0 ? ours.readMiBs / direct.readMiBs : 0);
  return 0;
}
