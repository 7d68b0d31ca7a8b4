// Loads and exports of one image through the whole stack (engine -> disk commands ->
// transport -> image-file target) against dd copying the same bytes to the same offsets
// with 64 KiB blocks, in one run, sides taking turns going first, best of three: a CPM load
// and export, a cooked ISO load, a raw ISO load (which converts every sector) and a DVM
// export. Target: ours at 0.9x dd or better (the raw ISO load 0.8x); peak RSS flat in the
// image's size. Then an LSI load of a file into an empty partition of a Simple FS disk
// against the CPM load of as many data bytes on the same disk: the LSI load at 0.8x or better.
//   bench_transfer_throughput [MiB] [LSI MiB]   (700 and 200 by default; try 7000 to see
//   the RSS stay put)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "transfer/dvm_image.h"
#include "transfer/iso_image.h"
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

// An image file: `header`, then `bytes` bytes of noise written in 1 MiB pieces, with
// `descriptor` placed at byte `descriptorAt` of the data (an ISO's volume descriptor).
bool writeImage(const std::string& path, const std::vector<uint8_t>& header, uint64_t bytes,
                uint64_t descriptorAt = 0, const char* descriptor = nullptr) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  std::vector<char> piece(1 << 20);
  uint32_t seed = 12345;
  uint64_t done = 0;
  while (done < bytes && out) {
    for (char& c : piece) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    if (descriptor != nullptr && done == 0) std::copy_n(descriptor, 6, piece.data() + descriptorAt);
    const uint64_t n = std::min<uint64_t>(bytes - done, piece.size());
    out.write(piece.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  return static_cast<bool>(out);
}

std::vector<uint8_t> cpmHeader(uint32_t sectors) {
  std::vector<uint8_t> header(catalogue::kCpmRecordBytes);
  catalogue::encodeCpmFileRecord(test::cpmRecord({{1, sectors}}), header.data());
  return header;
}

std::vector<uint8_t> dvmHeader(uint32_t sectors) {
  catalogue::DvmFileRecord record;
  std::copy_n(catalogue::kDvmMagic, 20, record.magic.begin());
  record.sectorCount = sectors;
  record.discTypeCode = 100;
  record.extentCount = 1;
  record.extentEnd[0] = sectors - 1;
  std::vector<uint8_t> header(catalogue::kDvmRecordBytes);
  catalogue::encodeDvmFileRecord(record, header.data());
  return header;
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
  if (!writeLsiFile(lsiFile, mib) ||
      !writeImage(cpmFile, cpmHeader(static_cast<uint32_t>(mib * 512)), mib * 1048576)) {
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

// Best times of our side and dd's, taking turns going first.
struct Timing {
  double ours = 1e9;
  double dd = 1e9;
};

using Step = std::function<bool()>;

bool timeBoth(const Step& ours, const Step& dd, Timing& timing) {
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool oursNow = (round + side) % 2 == 0;
      const auto start = SteadyClock::now();
      if (!(oursNow ? ours() : dd())) return false;
      double& best = oursNow ? timing.ours : timing.dd;
      best = std::min(best, seconds(SteadyClock::now() - start));
    }
  }
  return true;
}

void report(const char* what, double mb, const Timing& t) {
  std::printf("%-15s ours %7.1f MB/s   dd %7.1f MB/s   ratio %.2f\n", what, mb / t.ours, mb / t.dd,
              t.dd / t.ours);
}

bool showBoxes(const Manager& m) {
  for (const auto& box : m.view.messages.shown) std::fprintf(stderr, "%s\n", box.text.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 700;
  const uint64_t lsiMib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
  const uint32_t discSectors = static_cast<uint32_t>(mib * 512);  // 2048-byte sectors
  const uint64_t bytes = uint64_t{discSectors} * 2048;
  const uint64_t rawBytes = uint64_t{discSectors} * transfer::kRawSectorBytes;
  // Room for the raw image's 2336-byte sectors too.
  const uint32_t partition = static_cast<uint32_t>(rawBytes / 512 + 4096);

  test::TempDir dir;
  const std::string disk = dir.file("copier.img");
  const std::string cpm = dir.file("image.cpm");
  const std::string iso = dir.file("image.iso");
  const std::string raw = dir.file("raw.iso");
  const std::string dvm = dir.file("image.dvm");
  const std::string out = dir.file("out.img");
  const std::string ddOut = dir.file("dd.out");
  test::ImageFile file(disk, test::evenPartitionFirst(2, partition) + 16);
  if (!file.ok() ||
      !test::writeTable(file, test::diskHeader(catalogue::kCdCopierSignature, 2, partition),
                        test::evenPartitions(2, partition)) ||
      !writeImage(cpm, cpmHeader(discSectors), bytes) ||
      !writeImage(iso, {}, bytes, 32768,
                  "\x01"
                  "CD001") ||
      !writeImage(raw, {}, rawBytes, 37656,
                  "\x01"
                  "CD001") ||
      !writeImage(dvm, dvmHeader(discSectors), bytes)) {
    std::fprintf(stderr, "cannot make the disk or the images in %s\n", dir.path().c_str());
    return 1;
  }
  const uint64_t dataOffset = (test::evenPartitionFirst(1, partition) + 4) * 512;
  const long rssBefore = peakRssKiB();
  const std::string common = " bs=64K status=none iflag=skip_bytes,count_bytes";
  auto ddIn = [&](const std::string& from, uint64_t skip, uint64_t count) {
    return [=] {
      return run("dd if=" + from + " of=" + disk + common +
                 " oflag=seek_bytes conv=notrunc skip=" + std::to_string(skip) +
                 " seek=" + std::to_string(dataOffset) + " count=" + std::to_string(count));
    };
  };
  auto ddBack = [&](uint64_t count) {
    return [=] {
      return run("dd if=" + disk + " of=" + ddOut + common + " skip=" + std::to_string(dataOffset) +
                 " count=" + std::to_string(count));
    };
  };
  using Action = transfer::TransferResult (*)(transfer::TransferContext&, const std::string&);
  auto ours = [&](Action action, const std::string& path) {
    return [=] {
      Manager m(disk);
      return action(m.tctx, path) == transfer::TransferResult::Ok || showBoxes(m);
    };
  };
  Timing cpmLoad, cpmExport, isoLoad, rawLoad, dvmExport;
  bool ok = timeBoth(ours(transfer::loadCpmClicked, cpm),
                     ddIn(cpm, catalogue::kCpmRecordBytes, bytes), cpmLoad) &&
            timeBoth(ours(transfer::exportCpmClicked, out), ddBack(bytes), cpmExport) &&
            timeBoth(ours(transfer::loadIsoClicked, iso), ddIn(iso, 0, bytes), isoLoad) &&
            timeBoth(ours(transfer::loadIsoClicked, raw), ddIn(raw, 0, rawBytes), rawLoad);
  // The DVM export reads back the DVM image the disk holds.
  ok = ok && ours(transfer::loadDvmClicked, dvm)() &&
       timeBoth(ours(transfer::exportDvmClicked, out), ddBack(bytes), dvmExport);
  if (!ok) return 1;

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("image %llu MiB, best of %d\n", static_cast<unsigned long long>(mib), kRounds);
  report("cpm load", mb, cpmLoad);
  report("cpm export", mb, cpmExport);
  report("iso load", mb, isoLoad);
  report("raw iso load", static_cast<double>(rawBytes) / 1e6, rawLoad);
  report("dvm export", mb, dvmExport);
  std::printf("peak RSS %ld KiB (%ld KiB before the transfers)\n", peakRssKiB(), rssBefore);

  double lsi = 0, cpmOnSimpleFs = 0;
  if (!lsiAgainstCpm(dir, lsiMib, lsi, cpmOnSimpleFs)) {
    std::fprintf(stderr, "the LSI or the CPM load on the Simple FS disk failed\n");
    return 1;
  }
  const double lsiMb = static_cast<double>(lsiMib) * 1048576 / 1e6;
  std::printf("LSI %llu MiB on Simple FS, best of %d\n", static_cast<unsigned long long>(lsiMib),
              kRounds);
  std::printf("load    lsi  %7.1f MB/s   cpm %7.1f MB/s   ratio %.2f\n", lsiMb / lsi,
              lsiMb / cpmOnSimpleFs, cpmOnSimpleFs / lsi);
  std::printf("peak RSS %ld KiB\n", peakRssKiB());
  return 0;
}
