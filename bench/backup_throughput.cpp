// A whole-disk backup against the single exports it performs, in one run: a DVD copier with a
// CD image (.cpm), an ISO image and a DVD image (.dvm), each of the given size, loaded from
// noise through the load flows. One side exports the three rows one by one into files; the
// other runs the backup into an empty folder (the same exports, plus each file's SHA-256 and
// the manifest). First on the image file, with the manager window's flows in this process;
// then on the same disk behind a private tgtd, with discvault-cli --iscsi run in this process
// (three exports against one backup). Each comparison runs, after one untimed run of each
// side, in pairs that take turns going first, each side from a synced page cache; the ratio
// is the median of the pairs' ratios (single exports' seconds / the backup's). Target: the
// backup at 0.9x the single exports or better, on both. Beside them the floor under a
// backup: SHA-256 of the exported files read back, and of a buffer in memory, both with the
// program's own hashing code; a backup cannot be faster than its hash.
//   bench_backup_throughput [MiB per image] [pairs]   (200 and 5 by default)
// Output: "table" and "row" lines for bench/run, tab-separated; anything else is a note.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "catalogue/partition_list.h"
#include "support/backup_disks.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"
#include "support/tgtd_fixture.h"
#include "transfer/cpm_image.h"
#include "transfer/disk_backup.h"
#include "transfer/dvm_image.h"
#include "transfer/file_digest.h"
#include "transfer/iso_image.h"

namespace {

using namespace dv;
using namespace dv::bench;
namespace fs = std::filesystem;

constexpr double kTarget = 0.9;
constexpr int kHashRuns = 5;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Manager : test::OpenedManager {
  explicit Manager(const std::string& path) : OpenedManager(path) {
    stack.target(0).setRecording(false);
  }
};

// The three images the disk takes, as files to load.
struct Inputs {
  explicit Inputs(const test::TempDir& dir)
      : cpm(dir.file("in.cpm")), iso(dir.file("in.iso")), dvm(dir.file("in.dvm")) {}
  ~Inputs() {
    for (const std::string* f : {&cpm, &iso, &dvm}) std::remove(f->c_str());
  }
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;
  bool write(uint64_t mib) const {
    const uint32_t sectors = static_cast<uint32_t>(mib * 512);  // 2048-byte sectors
    const uint64_t bytes = uint64_t{sectors} * 2048;
    return writeImage(cpm, cpmHeader(sectors), bytes) &&
           writeImage(iso, {}, bytes, 16 * 2048,
                      "\x01"
                      "CD001") &&
           writeImage(dvm, dvmHeader(sectors), bytes);
  }
  std::string cpm, iso, dvm;
};

// Builds the blank DVD copier at `disk` and loads the three images into partitions 1, 2 and
// 3 through the load flows. The file is written in place, so it may be one tgtd serves.
bool prepareDisk(const std::string& disk, const Inputs& in, builder::BuiltDisk& built,
                 std::string& error) {
  const builder::CopierDiskDescription blank = test::blankOf(test::backupDisks()[1].describe());
  if (!test::buildDisk(blank, disk, built, error)) return false;
  Manager m(disk);
  using Load = transfer::TransferResult (*)(transfer::TransferContext&, const std::string&);
  const std::pair<Load, const std::string*> loads[] = {
      {[](transfer::TransferContext& c, const std::string& p) {
         return transfer::loadCpmClicked(c, p);
       },
       &in.cpm},
      {[](transfer::TransferContext& c, const std::string& p) {
         return transfer::loadIsoClicked(c, p);
       },
       &in.iso},
      {[](transfer::TransferContext& c, const std::string& p) {
         return transfer::loadDvmClicked(c, p);
       },
       &in.dvm}};
  for (uint32_t i = 0; i < 3; ++i) {
    m.view.messages.answers = {kResultOk};
    if (!m.selectEntry(i + 1) ||
        loads[i].first(m.tctx, *loads[i].second) != transfer::TransferResult::Ok) {
      error = "loading image " + std::to_string(i + 1) + " failed";
      return false;
    }
  }
  return true;
}

const char* const kExported[] = {"1.cpm", "2.iso", "3.dvm"};

// ---- The two sides on the image file: the window's flows ----------------------------------

bool singleExportsOnFile(const std::string& disk, const std::string& out) {
  fs::create_directories(out);
  Manager m(disk);
  return m.selectEntry(1) &&
         transfer::exportCpmClicked(m.tctx, out + "/" + kExported[0]) ==
             transfer::TransferResult::Ok &&
         m.selectEntry(2) &&
         transfer::exportIsoClicked(m.tctx, out + "/" + kExported[1]) ==
             transfer::TransferResult::Ok &&
         m.selectEntry(3) &&
         transfer::exportDvmClicked(m.tctx, out + "/" + kExported[2]) ==
             transfer::TransferResult::Ok;
}

bool backupOnFile(const std::string& disk, const std::string& out) {
  Manager m(disk);
  transfer::BackupReport report;
  return transfer::backupDisk(m.tctx, out, report) == transfer::TransferResult::Ok &&
         report.copied == 3;
}

// ---- The two sides over iSCSI: discvault-cli ----------------------------------------------

bool singleExportsViaCli(const std::vector<std::string>& disk, const std::string& out) {
  fs::create_directories(out);
  return viaCli(disk, {"export-cpm", "1", out + "/" + kExported[0]}) &&
         viaCli(disk, {"export-iso", "2", out + "/" + kExported[1]}) &&
         viaCli(disk, {"export-dvm", "3", out + "/" + kExported[2]});
}

bool backupViaCli(const std::vector<std::string>& disk, const std::string& out) {
  std::string said;
  return viaCli(disk, {"backup", out}, &said) && said.rfind("3 image(s): 3 copied", 0) == 0;
}

// ---- The hash alone ------------------------------------------------------------------------

// MB/s of SHA-256 over the files in `dir` (from the page cache), the median of some runs, as
// the backup's worker reads them: in chunks of the transfer buffer's size.
double hashFilesMBs(const std::string& dir) {
  std::vector<uint8_t> buffer(transfer::kChunkBytes);
  std::vector<double> rates;
  for (int run = 0; run < kHashRuns; ++run) {
    uint64_t total = 0;
    const auto start = Clock::now();
    for (const char* name : kExported) {
      std::string hex;
      uint64_t bytes = 0;
      if (transfer::fileSha256(dir + "/" + name, buffer.data(), buffer.size(), hex, bytes) !=
          transfer::DigestResult::Ok) {
        return -1;
      }
      total += bytes;
    }
    rates.push_back(static_cast<double>(total) / secondsSince(start) / 1e6);
  }
  return median(rates);
}

// MB/s of SHA-256 over a buffer in memory (4 MiB, hashed again and again), the median of some
// runs: the hash with no file and no copy.
double hashMemoryMBs() {
  std::vector<uint8_t> data(size_t{4} << 20);
  uint32_t seed = 777;
  for (uint8_t& c : data) c = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  if (transfer::sha256Hex(data.data(), data.size()).size() != 64) return -1;  // loads libcrypto
  constexpr int kTimes = 64;
  std::vector<double> rates;
  for (int run = 0; run < kHashRuns; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < kTimes; ++i) {
      if (transfer::sha256Hex(data.data(), data.size()).size() != 64) return -1;
    }
    rates.push_back(static_cast<double>(data.size()) * kTimes / secondsSince(start) / 1e6);
  }
  return median(rates);
}

// ---- The table -----------------------------------------------------------------------------

// A row of the backup table: plain is the single exports, ours the backup.
void printRow(const std::string& what, const char* over, double mb, const Comparison& c) {
  const double ratio = median(c.ratios);
  std::printf("row\tbackup\t%s\t%s\t%.1f\t%.1f\t%.2f\t%.1f\t%s\t%s\n", what.c_str(), over,
              mb / median(c.plain), mb / median(c.ours), ratio, kTarget,
              ratio >= kTarget ? "PASS" : "FAIL", ratiosText(c.ratios).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (mib == 0 || mib > 4000 || pairs < 1) {
    std::fprintf(stderr, "usage: bench_backup_throughput [MiB per image, 1..4000] [pairs]\n");
    return 2;
  }
  test::TempDir dir;
  const std::string disk = dir.file("dvd.img");
  const std::string single = dir.file("single"), whole = dir.file("backup");
  builder::BuiltDisk built;
  std::string error;
  const Inputs inputs(dir);
  if (!inputs.write(mib) || !prepareDisk(disk, inputs, built, error)) {
    std::fprintf(stderr, "bench_backup_throughput: could not prepare the disk: %s\n",
                 error.c_str());
    return 1;
  }
  const auto clear = [&] {
    fs::remove_all(single);
    fs::remove_all(whole);
    return true;
  };
  const double mb = 3.0 * static_cast<double>(mib) * 1048576.0 / 1e6;
  const std::string what = std::to_string(mib) + " MiB each of cpm, iso, dvm";
  std::printf(
      "table\tbackup\tbackup of 3 images\tover\tsingle exports MB/s\tbackup MB/s\tratio\t"
      "target\t\tpairs (single s / backup s)\n");
  std::printf("note: %d pairs each, medians\n", pairs);

  Comparison onFile;
  if (!comparePairs(
          pairs, [&] { return backupOnFile(disk, whole); },
          [&] { return singleExportsOnFile(disk, single); }, clear, onFile)) {
    std::fprintf(stderr, "bench_backup_throughput: a run on the image file failed\n");
    return 1;
  }
  printRow(what, "file", mb, onFile);

  // The floor: the files of one more round of single exports, hashed alone.
  const double filesMBs = clear() && singleExportsOnFile(disk, single) ? hashFilesMBs(single) : -1;
  const double memoryMBs = hashMemoryMBs();
  clear();
  if (filesMBs < 0 || memoryMBs < 0) {
    std::fprintf(stderr, "bench_backup_throughput: hashing failed\n");
    return 1;
  }

  int code = 0;
  {
    test::TgtdFixture tgtd({built.sectors * 512});
    builder::BuiltDisk again;
    if (!tgtd.ok()) {
      std::fprintf(stderr, "bench_backup_throughput: tgtd: %s\n", tgtd.error().c_str());
      code = 2;
    } else if (!prepareDisk(tgtd.backingFile(0), inputs, again, error)) {
      std::fprintf(stderr, "bench_backup_throughput: could not prepare the LUN: %s\n",
                   error.c_str());
      code = 1;
    } else {
      const std::vector<std::string> lun = {"--iscsi", tgtd.url(0)};
      Comparison overIscsi;
      if (comparePairs(
              pairs, [&] { return backupViaCli(lun, whole); },
              [&] { return singleExportsViaCli(lun, single); }, clear, overIscsi)) {
        printRow(what, "iscsi", mb, overIscsi);
      } else {
        std::fprintf(stderr, "bench_backup_throughput: a run over iSCSI failed\n");
        code = 1;
      }
      clear();
    }
  }

  std::printf("table\thash\tSHA-256, the floor under a backup\tMB/s\n");
  std::printf("row\thash\tSHA-256 of the exported files alone\t%.1f\n", filesMBs);
  std::printf("row\thash\tSHA-256 of a buffer in memory, in this process\t%.1f\n", memoryMBs);
  std::printf("table\tmemory\tpeak RSS of this process\tKiB\n");
  std::printf("row\tmemory\tafter every backup and export of 3 x %llu MiB\t%ld\n",
              static_cast<unsigned long long>(mib), peakRssKiB());
  return code;
}
