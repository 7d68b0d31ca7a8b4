// Throughput of our whole stack (disk commands -> transport -> iSCSI device) against
// libiscsi used directly, to a private tgtd, in one run: 512 MiB written and read in 64 KiB
// commands each way. Target: ours at 0.9x raw or better. Then `list` of a sample copier
// disk over iSCSI against the same `list` on the image file. Target: at most 1.2x the file.
// Each comparison runs both sides in pairs, in turn first, and reports the median of the
// pairs' ratios: a busy moment then spoils one pair, not the result. The "table" and "row"
// lines (tab-separated) are for bench/run; the rest is notes.
//   bench_iscsi_throughput [MiB] [sample disk]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "builder/copier_disk_builder.h"
#include "scsi/device_stack.h"
#include "scsi/iscsi_device.h"
#include "scsi/null_platform.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"
#include "support/tgtd_fixture.h"

namespace {

using namespace dv;
using namespace dv::bench;

constexpr uint32_t kChunkSectors = 128;  // 64 KiB
constexpr uint32_t kChunkBytes = kChunkSectors * 512;
constexpr int kPairs = 7;

struct Result {
  double writeMiBs = 0;
  double readMiBs = 0;
};

double mibPerSecond(uint64_t bytes, Clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  return seconds > 0 ? static_cast<double>(bytes) / (1 << 20) / seconds : 0;
}

void printRatios(const char* what, const std::vector<double>& ratios) {
  std::printf("  %s ratio: median %.2f (pairs:", what, median(ratios));
  for (double r : ratios) std::printf(" %.2f", r);
  std::printf(")\n");
}

// A row of bench/run's transfer table: ours against the plain side, higher is better.
void printTransferRow(const char* what, const std::vector<double>& ours,
                      const std::vector<double>& plain, const std::vector<double>& ratios) {
  const double ratio = median(ratios);
  std::printf("row\ttransfer\t%s\tiscsi\t%.1f\t%.1f\t%.2f\t0.9\t%s\t%s\n", what,
              median(ours) * 1.048576, median(plain) * 1.048576, ratio,
              ratio >= 0.9 ? "met" : "NOT MET", ratiosText(ratios).c_str());
}

// One pass writes then reads the same span; false when a command failed.
template <typename Write, typename Read>
bool measure(uint64_t chunks, std::vector<uint8_t>& buffer, Write write, Read read,
             Result& result) {
  uint64_t bytes = chunks * kChunkBytes;
  auto start = Clock::now();
  for (uint64_t i = 0; i < chunks; ++i) {
    buffer[0] = static_cast<uint8_t>(i);
    if (!write(i * kChunkSectors, buffer.data())) return false;
  }
  result.writeMiBs = mibPerSecond(bytes, Clock::now() - start);
  start = Clock::now();
  for (uint64_t i = 0; i < chunks; ++i) {
    if (!read(i * kChunkSectors, buffer.data())) return false;
  }
  result.readMiBs = mibPerSecond(bytes, Clock::now() - start);
  return true;
}

// Wall time of one `discvault-cli list` in this process; negative when it failed.
double listSeconds(const std::vector<std::string>& args, std::string& out) {
  double seconds = 0;
  return runCli(args, &out, &seconds) == 0 ? seconds : -1;
}

// Wall time of a login and logout alone (what every iSCSI `list` pays before its first
// command); negative when it failed.
double loginSeconds(const std::string& url) {
  const auto start = Clock::now();
  std::string error;
  bool ok = scsi::IscsiDevice::connect(url, &error) != nullptr;  // logs out as it goes
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : -1;
}

int compareList(const std::string& name, const std::vector<std::string>& overFile,
                const std::vector<std::string>& overIscsi, const std::string& url);

// `list` of the sample disk `name`, over iSCSI and from the image file, in pairs.
int compareList(const std::string& name) {
  const builder::SampleDisk* sample = builder::findSampleDisk(name);
  if (sample == nullptr) {
    std::fprintf(stderr, "bench_iscsi_throughput: no sample disk %s\n", name.c_str());
    return 2;
  }
  test::TempDir dir;
  const std::string file = dir.file(name + ".img");
  builder::BuiltDisk built;
  std::string error;
  if (!builder::buildCopierDisk(sample->describe(), file, built, error)) {
    std::fprintf(stderr, "bench_iscsi_throughput: %s\n", error.c_str());
    return 2;
  }
  // The same disk behind tgtd: a LUN of the same size, built again over its backing file.
  test::TgtdFixture tgtd({built.sectors * 512});
  builder::BuiltDisk again;
  if (!tgtd.ok() ||
      !builder::buildCopierDisk(sample->describe(), tgtd.backingFile(0), again, error)) {
    std::fprintf(stderr, "bench_iscsi_throughput: %s\n",
                 tgtd.ok() ? error.c_str() : tgtd.error().c_str());
    return 2;
  }
  // With the device chosen as the main window chooses it, and with --device.
  for (bool chosen : {true, false}) {
    std::vector<std::string> overFile = {"--disk", file, "list"};
    std::vector<std::string> overIscsi = {"--iscsi", tgtd.url(0), "list"};
    if (!chosen) {
      for (auto* args : {&overFile, &overIscsi}) args->insert(args->end(), {"--device", "0:0:0"});
    }
    if (compareList(name + (chosen ? "" : " (--device)"), overFile, overIscsi, tgtd.url(0)) != 0) {
      return 1;
    }
  }
  return 0;
}

int compareList(const std::string& name, const std::vector<std::string>& overFile,
                const std::vector<std::string>& overIscsi, const std::string& url) {
  std::vector<double> ratios, commandRatios;
  double fileBest = 1e9, iscsiBest = 1e9, loginBest = 1e9;
  for (int pair = 0; pair < kPairs; ++pair) {
    std::string fileRows, iscsiRows;
    double f = 0, i = 0;
    if (pair % 2 == 0) {
      f = listSeconds(overFile, fileRows);
      i = listSeconds(overIscsi, iscsiRows);
    } else {
      i = listSeconds(overIscsi, iscsiRows);
      f = listSeconds(overFile, fileRows);
    }
    if (f <= 0 || i <= 0 || fileRows != iscsiRows) {
      std::fprintf(stderr, "bench_iscsi_throughput: list failed or differed\n");
      return 1;
    }
    const double login = loginSeconds(url);
    if (login <= 0) {
      std::fprintf(stderr, "bench_iscsi_throughput: login failed\n");
      return 1;
    }
    fileBest = std::min(fileBest, f);
    iscsiBest = std::min(iscsiBest, i);
    loginBest = std::min(loginBest, login);
    ratios.push_back(i / f);
    commandRatios.push_back(std::max(i - login, 0.0) / f);
  }
  std::printf(
      "list of the %s sample disk, %d pairs: file best %.2f ms, iSCSI best %.2f ms, "
      "iSCSI login + logout alone best %.2f ms\n",
      name.c_str(), kPairs, fileBest * 1000, iscsiBest * 1000, loginBest * 1000);
  printRatios("iSCSI / file", ratios);
  printRatios("iSCSI less one login / file", commandRatios);
  const double ratio = median(ratios);
  std::printf(
      "table\tlist\tlist of a sample disk\tfile best ms\tiSCSI best ms\tiSCSI / file\t"
      "target\t\tpairs\n");
  std::printf("row\tlist\t%s\t%.2f\t%.2f\t%.2f\t1.2 or less\t%s\t%s\n", name.c_str(),
              fileBest * 1000, iscsiBest * 1000, ratio, ratio <= 1.2 ? "met" : "NOT MET",
              ratiosText(ratios).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  if (mib == 0) mib = 512;
  const std::string listed = argc > 2 ? argv[2] : "demo";
  uint64_t chunks = mib * (1 << 20) / kChunkBytes;

  {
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
    IscsiDisk raw(tgtd.url(0));
    if (!raw.ok()) {
      std::fprintf(stderr, "bench_iscsi_throughput: raw libiscsi session failed\n");
      return 2;
    }

    const scsi::DeviceAddress disk{0, 0, 0};
    scsi::DiskCommands& commands = stack.commands();
    std::vector<uint8_t> buffer(kChunkBytes, 0x5A);
    auto runOurs = [&](Result& result) {
      return measure(
          chunks, buffer,
          [&](uint64_t lba, uint8_t* data) {
            return commands.writeSectors(disk, 512, lba, kChunkSectors, data, false) == 0;
          },
          [&](uint64_t lba, uint8_t* data) {
            return commands.readSectors(disk, 512, lba, kChunkSectors, data, false, false) == 0;
          },
          result);
    };
    auto runRaw = [&](Result& result) {
      return measure(
          chunks, buffer,
          [&](uint64_t lba, uint8_t* data) { return raw.write(lba, data, kChunkBytes); },
          [&](uint64_t lba, uint8_t* data) { return raw.read(lba, data, kChunkBytes); }, result);
    };
    std::vector<double> writeRatios, readRatios, oursWrite, rawWrite, oursRead, rawRead;
    for (int pair = 0; pair < kPairs; ++pair) {
      // Turn about, so that neither side always meets the other's dirty pages being flushed.
      Result ours, direct;
      bool ok = pair % 2 == 0 ? runOurs(ours) && runRaw(direct) : runRaw(direct) && runOurs(ours);
      if (!ok) {
        std::fprintf(stderr, "bench_iscsi_throughput: a command failed\n");
        return 1;
      }
      oursWrite.push_back(ours.writeMiBs);
      rawWrite.push_back(direct.writeMiBs);
      oursRead.push_back(ours.readMiBs);
      rawRead.push_back(direct.readMiBs);
      writeRatios.push_back(direct.writeMiBs > 0 ? ours.writeMiBs / direct.writeMiBs : 0);
      readRatios.push_back(direct.readMiBs > 0 ? ours.readMiBs / direct.readMiBs : 0);
    }
    std::printf("%llu MiB in 64 KiB commands, %d pairs, ours / raw libiscsi\n",
                static_cast<unsigned long long>(mib), kPairs);
    printRatios("write", writeRatios);
    printRatios("read ", readRatios);
    printTransferRow("64 KiB writes, raw libiscsi plain", oursWrite, rawWrite, writeRatios);
    printTransferRow("64 KiB reads, raw libiscsi plain", oursRead, rawRead, readRatios);
  }
  return compareList(listed);
}
