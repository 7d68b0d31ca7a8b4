// A CPM load and export of one image through the whole stack (engine -> disk commands ->
// transport -> image-file target) against dd copying the same bytes to the same offsets
// with 64 KiB blocks, in one run, sides taking turns going first, best of three.
// Target: ours at 0.9x dd or better both ways; peak RSS flat in the image's size.
// Then an LSI load of a file into an empty partition of a Simple FS disk against the CPM
// load of as many data bytes on the same disk: the LSI load at 0.8x or better.
//   bench_transfer_throughput [MiB] [LSI MiB]   (700 and 200 by default; try 7000 to see
//   the RSS stay put)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/manager_handlers.h"
#include "catalogue/partition_list.h"
#include "support/copier_tables.h"
#include "support/cpm_files.h"
#include "support/disk_stack.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"
#include "transfer/cpm_image.h"
#include "transfer/lsi_load.h"

namespace {

using namespace dv;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRounds = 3;

double seconds(SteadyClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The image file: a one-track data CPM of `sectors` disc sectors, written in 1 MiB pieces.
bool writeImage(const std::string& path, uint32_t sectors) {
  std::vector<uint8_t> header(catalogue::kCpmRecordBytes);
  catalogue::encodeCpmFileRecord(test::cpmRecord({{1, sectors}}), header.data());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  std::vector<char> piece(1 << 20);
  uint32_t seed = 12345;
  uint64_t left = uint64_t{sectors} * 2048;
  while (left > 0 && out) {
    for (char& c : piece) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    const uint64_t n = std::min<uint64_t>(left, piece.size());
    out.write(piece.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return static_cast<bool>(out);
}

// The disk opened as the window opens it, row 0 selected, the load's two questions answered.
struct Manager : test::OpenedManager {
  explicit Manager(const std::string& path) : OpenedManager(path) {
    view.selectRow(0);
    view.messages.answers = {kResultOk, kResultYes};  // the image's report, then replace it
    stack.target(0).setRecording(false);
  }
};

// An .lsi file of `mib` MiB: the magic, then noise, written in 1 MiB pieces.
bool writeLsiFile(const std::string& path, uint64_t mib) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> piece(1 << 20);
  uint32_t seed = 54321;
  for (uint64_t i = 0; i < mib && out; ++i) {
    for (char& c : piece) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    if (i == 0) std::memcpy(piece.data(), "\x84\x95YH\x01", 5);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  return static_cast<bool>(out);
}

// A Simple FS disk with units 1 and 2 free.
bool writeSimpleFsDisk(const std::string& path) {
  test::ImageFile file(path, test::unitFirst(3));
  std::vector<catalogue::SimpleFsEntry> units(3, test::simpleFsUnit(0, 0, 0));
  return file.ok() && test::writeSimpleFsTable(file, 3, units);
}

// Seconds of the best of kRounds LSI loads (unit 1) and CPM loads (unit 2), taking turns.
bool lsiAgainstCpm(const test::TempDir& dir, uint64_t mib, double& lsi, double& cpm) {
  const std::string disk = dir.file("simplefs.img");
  const std::string lsiFile = dir.file("file.lsi");
  const std::string cpmFile = dir.file("same.cpm");
  if (!writeLsiFile(lsiFile, mib) || !writeImage(cpmFile, static_cast<uint32_t>(mib * 512))) {
    return false;
  }
  lsi = cpm = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      if (!writeSimpleFsDisk(disk)) return false;
      Manager m(disk);
      const bool lsiNow = (round + side) % 2 == 0;
      m.view.selectRow(lsiNow ? 0 : 1);
      m.view.messages.answers = {kResultOk};
      const auto start = SteadyClock::now();
      const transfer::TransferResult result = lsiNow ? transfer::loadLsiClicked(m.tctx, lsiFile)
                                                     : transfer::loadCpmClicked(m.tctx, cpmFile);
      if (result != transfer::TransferResult::Ok) {
        for (const auto& box : m.view.messages.shown)
          std::fprintf(stderr, "%s\n", box.text.c_str());
        return false;
      }
      double& best = lsiNow ? lsi : cpm;
      best = std::min(best, seconds(SteadyClock::now() - start));
    }
  }
  return true;
}

bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 700;
  const uint64_t lsiMib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
  const uint32_t discSectors = static_cast<uint32_t>(mib * 512);  // 2048-byte sectors
  const uint64_t bytes = uint64_t{discSectors} * 2048;
  const uint32_t partition = static_cast<uint32_t>(bytes / 512 + 4096);

  test::TempDir dir;
  const std::string disk = dir.file("copier.img");
  const std::string image = dir.file("image.cpm");
  const std::string out = dir.file("out.cpm");
  const std::string ddOut = dir.file("dd.out");
  test::ImageFile file(disk, test::evenPartitionFirst(2, partition) + 16);
  if (!file.ok() ||
      !test::writeTable(file, test::diskHeader(catalogue::kCdCopierSignature, 2, partition),
                        test::evenPartitions(2, partition)) ||
      !writeImage(image, discSectors)) {
    std::fprintf(stderr, "cannot make the disk or the image in %s\n", dir.path().c_str());
    return 1;
  }
  const uint64_t dataOffset = (test::evenPartitionFirst(1, partition) + 4) * 512;
  const long rssBefore = peakRssKiB();

  double oursLoad = 1e9, ddLoad = 1e9, oursExport = 1e9, ddExport = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool oursNow = (round + side) % 2 == 0;
      if (oursNow) {
        Manager m(disk);
        auto start = SteadyClock::now();
        if (transfer::loadCpmClicked(m.tctx, image) != transfer::TransferResult::Ok) {
          for (const auto& box : m.view.messages.shown)
            std::fprintf(stderr, "%s\n", box.text.c_str());
          return 1;
        }
        oursLoad = std::min(oursLoad, seconds(SteadyClock::now() - start));
        m.view.selectRow(0);
        start = SteadyClock::now();
        if (transfer::exportCpmClicked(m.tctx, out) != transfer::TransferResult::Ok) return 1;
        oursExport = std::min(oursExport, seconds(SteadyClock::now() - start));
      } else {
        const std::string common = " bs=64K status=none iflag=skip_bytes,count_bytes";
        auto start = SteadyClock::now();
        if (!run("dd if=" + image + " of=" + disk + common +
                 " oflag=seek_bytes conv=notrunc skip=" +
                 std::to_string(catalogue::kCpmRecordBytes) +
                 " seek=" + std::to_string(dataOffset) + " count=" + std::to_string(bytes))) {
          return 1;
        }
        ddLoad = std::min(ddLoad, seconds(SteadyClock::now() - start));
        start = SteadyClock::now();
        if (!run("dd if=" + disk + " of=" + ddOut + common + " skip=" + std::to_string(dataOffset) +
                 " count=" + std::to_string(bytes))) {
          return 1;
        }
        ddExport = std::min(ddExport, seconds(SteadyClock::now() - start));
      }
    }
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("image %llu MiB, best of %d\n", static_cast<unsigned long long>(mib), kRounds);
  std::printf("load    ours %7.1f MB/s   dd %7.1f MB/s   ratio %.2f\n", mb / oursLoad, mb / ddLoad,
              ddLoad / oursLoad);
  std::printf("export  ours %7.1f MB/s   dd %7.1f MB/s   ratio %.2f\n", mb / oursExport,
              mb / ddExport, ddExport / oursExport);
  std::printf("peak RSS %ld KiB (%ld KiB before the transfers)\n", peakRssKiB(), rssBefore);

  double lsi = 0, cpm = 0;
  if (!lsiAgainstCpm(dir, lsiMib, lsi, cpm)) {
    std::fprintf(stderr, "the LSI or the CPM load on the Simple FS disk failed\n");
    return 1;
  }
  const double lsiMb = static_cast<double>(lsiMib) * 1048576 / 1e6;
  std::printf("LSI %llu MiB on Simple FS, best of %d\n", static_cast<unsigned long long>(lsiMib),
              kRounds);
  std::printf("load    lsi  %7.1f MB/s   cpm %7.1f MB/s   ratio %.2f\n", lsiMb / lsi, lsiMb / cpm,
              cpm / lsi);
  std::printf("peak RSS %ld KiB\n", peakRssKiB());
  return 0;
}
