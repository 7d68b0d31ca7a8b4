// A whole-disk backup against the single exports it performs, in one run: a DVD copier with a
// CD image (.cpm), an ISO image and a DVD image (.dvm), each of the given size, loaded from
// noise through the load flows. One side exports the three rows one by one into files; the
// other runs the backup into an empty folder (the same exports, plus each file's SHA-256 and
// the manifest). Sides take turns going first, best of three. Target: the backup at 0.9x the
// single exports or better.
//   bench_backup_throughput [MiB per image]   (200 by default)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/partition_list.h"
#include "support/backup_disks.h"
#include "support/cpm_files.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"
#include "transfer/cpm_image.h"
#include "transfer/disk_backup.h"
#include "transfer/dvm_image.h"
#include "transfer/file_digest.h"
#include "transfer/iso_image.h"

namespace {

using namespace dv;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRounds = 3;

double seconds(SteadyClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `header`, then `bytes` bytes of noise in 1 MiB pieces; `descriptor` at byte `at` of the data.
bool writeImage(const std::string& path, const std::vector<uint8_t>& header, uint64_t bytes,
                uint64_t at = 0, const char* descriptor = nullptr) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  std::vector<char> piece(1 << 20);
  uint32_t seed = 2468;
  for (uint64_t done = 0; done < bytes && out;) {
    for (char& c : piece) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    if (descriptor != nullptr && done == 0) std::copy_n(descriptor, 6, piece.data() + at);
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

struct Manager : test::OpenedManager {
  explicit Manager(const std::string& path) : OpenedManager(path) {
    stack.target(0).setRecording(false);
  }
};

// Loads the three images into partitions 1, 2 and 3 of the blank DVD copier at `disk`.
bool loadImages(const test::TempDir& dir, const std::string& disk, uint64_t mib) {
  const uint32_t sectors = static_cast<uint32_t>(mib * 512);  // 2048-byte sectors
  const std::string cpm = dir.file("in.cpm"), iso = dir.file("in.iso"), dvm = dir.file("in.dvm");
  if (!writeImage(cpm, cpmHeader(sectors), uint64_t{sectors} * 2048) ||
      !writeImage(iso, {}, uint64_t{sectors} * 2048, 16 * 2048,
                  "\x01"
                  "CD001") ||
      !writeImage(dvm, dvmHeader(sectors), uint64_t{sectors} * 2048)) {
    return false;
  }
  Manager m(disk);
  using Load = transfer::TransferResult (*)(transfer::TransferContext&, const std::string&);
  const std::pair<Load, std::string> loads[] = {
      {[](transfer::TransferContext& c, const std::string& p) {
         return transfer::loadCpmClicked(c, p);
       },
       cpm},
      {[](transfer::TransferContext& c, const std::string& p) {
         return transfer::loadIsoClicked(c, p);
       },
       iso},
      {[](transfer::TransferContext& c, const std::string& p) {
         return transfer::loadDvmClicked(c, p);
       },
       dvm}};
  for (uint32_t i = 0; i < 3; ++i) {
    if (!m.selectEntry(i + 1)) return false;
    m.view.messages.answers = {kResultOk};
    if (loads[i].first(m.tctx, loads[i].second) != transfer::TransferResult::Ok) return false;
  }
  for (const std::string& f : {cpm, iso, dvm}) fs::remove(f);
  return true;
}

double hashSeconds = 1e30;  // best time of hashing the three exported files

// The three exports one after the other; seconds, or a negative number on failure.
double singleExports(const std::string& disk, const std::string& out) {
  fs::create_directories(out);
  Manager m(disk);
  const auto start = SteadyClock::now();
  bool ok = m.selectEntry(1) &&
            transfer::exportCpmClicked(m.tctx, out + "/1.cpm") == transfer::TransferResult::Ok;
  ok = ok && m.selectEntry(2) &&
       transfer::exportIsoClicked(m.tctx, out + "/2.iso") == transfer::TransferResult::Ok;
  ok = ok && m.selectEntry(3) &&
       transfer::exportDvmClicked(m.tctx, out + "/3.dvm") == transfer::TransferResult::Ok;
  const double took = seconds(SteadyClock::now() - start);
  // The checksums alone, of the same files (read back from the page cache): the floor under
  // a backup on one core, since SHA-256 cannot run faster than this.
  std::vector<uint8_t> buffer(transfer::kChunkBytes);
  const auto hashStart = SteadyClock::now();
  for (const char* name : {"/1.cpm", "/2.iso", "/3.dvm"}) {
    std::string hex;
    uint64_t bytes = 0;
    ok = ok && transfer::fileSha256(out + name, buffer.data(), buffer.size(), hex, bytes) ==
                   transfer::DigestResult::Ok;
  }
  hashSeconds = std::min(hashSeconds, seconds(SteadyClock::now() - hashStart));
  fs::remove_all(out);
  return ok ? took : -1;
}

double backup(const std::string& disk, const std::string& out) {
  Manager m(disk);
  transfer::BackupReport report;
  const auto start = SteadyClock::now();
  const bool ok = transfer::backupDisk(m.tctx, out, report) == transfer::TransferResult::Ok &&
                  report.copied == 3;
  const double took = seconds(SteadyClock::now() - start);
  fs::remove_all(out);
  return ok ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  if (mib == 0 || mib > 4000) {
    std::fprintf(stderr, "usage: bench_backup_throughput [MiB per image, 1..4000]\n");
    return 2;
  }
  test::TempDir dir;
  const std::string disk = dir.file("dvd.img");
  builder::BuiltDisk built;
  std::string error;
  builder::CopierDiskDescription blank = test::blankOf(test::backupDisks()[1].describe());
  if (!test::buildDisk(blank, disk, built, error) || !loadImages(dir, disk, mib)) {
    std::fprintf(stderr, "could not prepare the disk: %s\n", error.c_str());
    return 1;
  }
  double bestSingle = 1e30, bestBackup = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    double single = 0, whole = 0;
    if (round % 2 == 0) {
      single = singleExports(disk, dir.file("single"));
      whole = backup(disk, dir.file("backup"));
    } else {
      whole = backup(disk, dir.file("backup"));
      single = singleExports(disk, dir.file("single"));
    }
    if (single < 0 || whole < 0) {
      std::fprintf(stderr, "round %d failed\n", round + 1);
      return 1;
    }
    std::printf("round %d: single exports %.3f s, backup %.3f s\n", round + 1, single, whole);
    bestSingle = std::min(bestSingle, single);
    bestBackup = std::min(bestBackup, whole);
  }
  const double bytes = 3.0 * static_cast<double>(mib) * 1048576.0;
  const double ratio = bestSingle / bestBackup;
  std::printf("images: 3 x %llu MiB (cpm, iso, dvm)\n", static_cast<unsigned long long>(mib));
  std::printf("single exports: %.1f MB/s   backup: %.1f MB/s   ratio %.2fx (target 0.90x)  %s\n",
              bytes / bestSingle / 1e6, bytes / bestBackup / 1e6, ratio,
              ratio >= 0.9 ? "PASS" : "FAIL");
  std::printf("SHA-256 of the exported files alone: %.1f MB/s\n", bytes / hashSeconds / 1e6);
  std::printf("peak RSS: %ld KiB\n", peakRssKiB());
  return ratio >= 0.9 ? 0 : 1;
}
