// Loads and exports of every image format through the whole program (discvault-cli, run in
// this process: disk session -> flow -> engine -> disk commands -> transport -> device)
// against a plain copy of the same bytes to the same sectors, with 64 KiB reads and writes,
// in the same run: first on copier disks kept in image files, then on the same disks behind
// a private tgtd, where the plain copy writes and reads them with libiscsi directly. Each
// comparison runs, after one untimed run of each side, in pairs that take turns going first,
// each side from a synced page cache; the ratio reported is the median of the pairs' ratios
// (plain seconds / ours), so a busy moment spoils one pair, not the result. Targets: 0.9 or better
// for every load and export (the raw ISO load, which packs every sector, 0.8); the LSI load at 0.8
// or better of an ISO load of as many bytes on the same Simple FS disk; peak RSS the same after a
// 16 MiB load as after transfers of the full size.
//   bench_transfer_throughput [MiB] [pairs]   (768 and 7 by default; the LSI file is as large,
//   at most 1000 MiB)
// Output: "table" and "row" lines for bench/run, tab-separated; anything else is a note.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "lsi/lsi_records.h"
#include "support/copier_tables.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"
#include "support/tgtd_fixture.h"
#include "transfer/iso_image.h"

namespace {

using namespace dv;
using namespace dv::bench;

constexpr size_t kChunk = 65536;
constexpr uint32_t kDataOffsetSectors = 4;  // behind the image header
// A partition takes only loads of the kind it holds: one per format on the CD copier.
constexpr uint32_t kCpmEntry = 1, kIsoEntryCd = 2, kDvmEntry = 3;
constexpr uint32_t kLsiEntry = 1;  // Simple FS: unit 1 takes the LSI file ...
constexpr uint32_t kIsoEntry = 2;  // ... and unit 2 the ISO image it is measured against
constexpr uint16_t kSimpleFsEntries = 3;

// ---- The plain side ------------------------------------------------------------------------

// The plain copies: file bytes from `skip` on to the disk from `lba` on, and back.
bool plainLoad(RawDisk& disk, const std::string& path, uint64_t skip, uint64_t bytes,
               uint64_t lba) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(kChunk);
  bool ok = true;
  for (uint64_t done = 0; ok && done < bytes; done += kChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - done));
    const size_t padded = (n + 511) / 512 * 512;
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(n), buffer.end(), uint8_t{0});
    ok = readAllAt(fd, buffer.data(), n, skip + done) == n &&
         disk.write(lba + done / 512, buffer.data(), padded);
  }
  ::close(fd);
  return ok;
}

bool plainExport(RawDisk& disk, uint64_t lba, uint64_t bytes, const std::string& path) {
  // Made anew as our export makes it: truncating a file in place would have the file system
  // flush it first.
  std::remove(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(kChunk);
  bool ok = true;
  for (uint64_t done = 0; ok && done < bytes; done += kChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - done));
    ok = disk.read(lba + done / 512, buffer.data(), (n + 511) / 512 * 512) &&
         writeAllAt(fd, buffer.data(), n, done);
  }
  return ::close(fd) == 0 && ok;
}

// ---- The table -----------------------------------------------------------------------------

void printRow(const std::string& what, const std::string& over, double mb, const Comparison& c,
              double target) {
  const double ratio = median(c.ratios);
  std::printf("row\ttransfer\t%s\t%s\t%.1f\t%.1f\t%.2f\t%.1f\t%s\t%s\n", what.c_str(), over.c_str(),
              mb / median(c.ours), mb / median(c.plain), ratio, target,
              ratio >= target ? "met" : "NOT MET", ratiosText(c.ratios).c_str());
  std::fflush(stdout);
}

struct Sizes {
  uint64_t mib = 768;
  uint64_t smallMib = 16;    // the load the peak RSS is first taken after
  uint32_t discSectors = 0;  // 2048-byte sectors of the cooked image
  uint64_t bytes = 0;        // of the cooked, CPM and DVM data and of the LSI file
  uint64_t rawBytes = 0;     // of the raw ISO image (2352-byte sectors)
  uint32_t partition = 0;    // CD copier partition size in sectors
  uint64_t cdSectors = 0, sfsSectors = 0;
};

struct Files {
  explicit Files(const test::TempDir& dir)
      : cpm(dir.file("image.cpm")),
        iso(dir.file("image.iso")),
        raw(dir.file("raw.iso")),
        dvm(dir.file("image.dvm")),
        lsi(dir.file("bench.lsi")),
        small(dir.file("small.cpm")),
        out(dir.file("out.img")) {}
  std::string cpm, iso, raw, dvm, lsi, small, out;
};

bool makeFiles(const Sizes& s, const Files& f) {
  return writeImage(f.cpm, cpmHeader(s.discSectors), s.bytes) &&
         writeImage(f.iso, {}, s.bytes, 16 * 2048,
                    "\x01"
                    "CD001") &&
         writeImage(f.raw, {}, s.rawBytes, 16 * 2352 + 24,
                    "\x01"
                    "CD001") &&
         writeImage(f.dvm, dvmHeader(s.discSectors), s.bytes) &&
         writeImage(f.lsi, {}, s.bytes, 0, "\x84\x95YH\x01\x00") &&
         writeImage(f.small, cpmHeader(static_cast<uint32_t>(s.smallMib * 512)), s.smallMib << 20);
}

// A CD copier with three partitions, each large enough for the raw image.
bool makeCdCopier(const std::string& path, const Sizes& s) {
  test::ImageFile file(path, s.cdSectors);
  return file.ok() &&
         test::writeTable(file, test::diskHeader(catalogue::kCdCopierSignature, 4, s.partition),
                          test::evenPartitions(4, s.partition));
}

// The header and table area of a Simple FS disk with units 1 and 2 free (sectors 0 to 128).
std::vector<uint8_t> simpleFsArea(const test::TempDir& dir) {
  const std::string scratch = dir.file("area.img");
  test::ImageFile file(scratch, 1 + catalogue::kSimpleFsAreaSectors);
  std::vector<catalogue::SimpleFsEntry> units(kSimpleFsEntries, test::simpleFsUnit(0, 0, 0));
  std::vector<uint8_t> area;
  if (file.ok() && test::writeSimpleFsTable(file, kSimpleFsEntries, units)) {
    for (uint64_t lba = 0; lba <= catalogue::kSimpleFsAreaSectors; ++lba) {
      const test::Sector sector = file.read(lba);
      area.insert(area.end(), sector.begin(), sector.end());
    }
  }
  std::remove(scratch.c_str());
  return area;
}

// Puts the Simple FS disk back as it was before any load: the table area, and nothing at the
// starts of units 1 and 2 or of the LSI data area. Written in place, so that it also serves a
// file tgtd has open.
bool resetSimpleFs(const std::string& path, const std::vector<uint8_t>& area) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<uint8_t> zeros(lsi::kLsiTableBytes, 0);
  const bool ok =
      !area.empty() &&
      ::ftruncate(fd, static_cast<off_t>(test::unitFirst(kSimpleFsEntries) * 512)) == 0 &&
      writeAllAt(fd, area.data(), area.size(), 0) &&
      writeAllAt(fd, zeros.data(), zeros.size(), test::unitFirst(1) * 512) &&
      writeAllAt(fd, zeros.data(), zeros.size(), test::unitFirst(2) * 512) &&
      writeAllAt(fd, zeros.data(), zeros.size(),
                 (test::unitFirst(kLsiEntry) + lsi::kLsiDataOffsetSectors) * 512);
  return ::close(fd) == 0 && ok;
}

// Every comparison on one pair of disks (the CD copier and the Simple FS disk), given to our
// side as `cd` / `sfs` arguments and to the plain copy as raw disks.
bool runAll(const std::string& over, const Sizes& s, const Files& f, int pairs,
            const std::vector<std::string>& cd, RawDisk& cdRaw, const std::vector<std::string>& sfs,
            RawDisk& sfsRaw, const std::string& sfsPath, const std::vector<uint8_t>& area) {
  const double mb = static_cast<double>(s.bytes) / 1e6;
  const double rawMb = static_cast<double>(s.rawBytes) / 1e6;
  const std::string cpm = std::to_string(kCpmEntry), iso = std::to_string(kIsoEntryCd),
                    dvm = std::to_string(kDvmEntry);
  auto dataOf = [&](uint32_t entry) {
    return test::evenPartitionFirst(entry, s.partition) + kDataOffsetSectors;
  };
  const uint64_t cpmData = dataOf(kCpmEntry), isoData = dataOf(kIsoEntryCd),
                 dvmData = dataOf(kDvmEntry);
  const uint64_t lsiData = test::unitFirst(kLsiEntry) + lsi::kLsiDataOffsetSectors;
  auto drop = [&] {  // an export makes its file anew
    std::remove(f.out.c_str());
    return true;
  };

  struct Case {
    const char* what;
    double mb;
    double target;
    Step ours, plain;
  };
  const Case cdCases[] = {
      {"cpm load", mb, 0.9,
       [&] {
         return viaCli(cd, {"load-cpm", cpm, f.cpm});
       },
       [&] { return plainLoad(cdRaw, f.cpm, catalogue::kCpmRecordBytes, s.bytes, cpmData); }},
      {"cpm export", mb, 0.9,
       [&] {
         return drop() && viaCli(cd, {"export-cpm", cpm, f.out});
       },
       [&] { return plainExport(cdRaw, cpmData, s.bytes, f.out); }},
      {"iso load", mb, 0.9,
       [&] {
         return viaCli(cd, {"load-iso", iso, f.iso});
       },
       [&] { return plainLoad(cdRaw, f.iso, 0, s.bytes, isoData); }},
      {"iso export", mb, 0.9,
       [&] {
         return drop() && viaCli(cd, {"export-iso", iso, f.out});
       },
       [&] { return plainExport(cdRaw, isoData, s.bytes, f.out); }},
      {"raw iso load", rawMb, 0.8,
       [&] {
         return viaCli(cd, {"load-iso", iso, f.raw});
       },
       [&] { return plainLoad(cdRaw, f.raw, 0, s.rawBytes, isoData); }},
      {"dvm load", mb, 0.9,
       [&] {
         return viaCli(cd, {"load-dvm", dvm, f.dvm});
       },
       [&] { return plainLoad(cdRaw, f.dvm, catalogue::kDvmRecordBytes, s.bytes, dvmData); }},
      {"dvm export", mb, 0.9,
       [&] {
         return drop() && viaCli(cd, {"export-dvm", dvm, f.out});
       },
       [&] { return plainExport(cdRaw, dvmData, s.bytes, f.out); }},
  };
  for (const Case& c : cdCases) {
    Comparison result;
    if (!comparePairs(pairs, c.ours, c.plain, {}, result)) return false;
    printRow(c.what, over, c.mb, result, c.target);
  }

  // The LSI load goes into an empty unit each time: the disk is reset before every side.
  const Step reset = [&] { return resetSimpleFs(sfsPath, area); };
  const std::string lsiEntry = std::to_string(kLsiEntry);
  Comparison lsiLoad, lsiExport, lsiIso;
  if (!comparePairs(
          pairs,
          [&] {
            return viaCli(sfs, {"load-lsi", lsiEntry, f.lsi});
          },
          [&] { return plainLoad(sfsRaw, f.lsi, 0, s.bytes, lsiData); }, reset, lsiLoad)) {
    return false;
  }
  printRow("lsi load", over, mb, lsiLoad, 0.9);
  if (!reset() || !viaCli(sfs, {"load-lsi", lsiEntry, f.lsi}) ||
      !comparePairs(
          pairs,
          [&] {
            return drop() && viaCli(sfs, {"export-lsi", lsiEntry, "bench.lsi", f.out});
          },
          [&] { return plainExport(sfsRaw, lsiData, s.bytes, f.out); }, {}, lsiExport)) {
    return false;
  }
  printRow("lsi export", over, mb, lsiExport, 0.9);
  // LSI against ISO: the same bytes, the same disk, both through the program.
  if (!comparePairs(
          pairs,
          [&] {
            return viaCli(sfs, {"load-lsi", lsiEntry, f.lsi});
          },
          [&] {
            return viaCli(sfs, {"load-iso", std::to_string(kIsoEntry), f.iso});
          },
          reset, lsiIso)) {
    return false;
  }
  printRow("lsi load (plain: our iso load)", over, mb, lsiIso, 0.8);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Sizes s;
  if (argc > 1) s.mib = std::clamp<uint64_t>(std::strtoull(argv[1], nullptr, 10), 1, 1000);
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  s.smallMib = std::min<uint64_t>(16, s.mib);
  s.discSectors = static_cast<uint32_t>(s.mib * 512);
  s.bytes = uint64_t{s.discSectors} * 2048;
  s.rawBytes = uint64_t{s.discSectors} * transfer::kRawSectorBytes;
  s.partition = static_cast<uint32_t>(s.rawBytes / 512 + 4096);
  s.cdSectors = test::evenPartitionFirst(4, s.partition) + 16;
  s.sfsSectors = test::unitFirst(kSimpleFsEntries);

  test::TempDir dir;
  const Files f(dir);
  const std::string cdPath = dir.file("cd.img");
  const std::string sfsPath = dir.file("sfs.img");
  const std::vector<uint8_t> area = simpleFsArea(dir);
  if (!makeFiles(s, f) || !makeCdCopier(cdPath, s) || !resetSimpleFs(sfsPath, area)) {
    std::fprintf(stderr, "bench_transfer_throughput: cannot write the images in %s\n",
                 dir.path().c_str());
    return 1;
  }
  std::printf(
      "table\ttransfer\twhat\tover\tours MB/s\tplain MB/s\tratio\ttarget\t\tpairs "
      "(plain s / ours s)\n");
  std::printf("note: %llu MiB images, %d pairs each, medians\n",
              static_cast<unsigned long long>(s.mib), pairs);

  // Memory: the peak after a small load, then after every transfer of the full size.
  const std::vector<std::string> cdFile = {"--disk", cdPath};
  if (!viaCli(cdFile, {"load-cpm", std::to_string(kCpmEntry), f.small})) return 1;
  const long smallPeak = peakRssKiB();

  FileDisk cdRaw(cdPath), sfsRaw(sfsPath);
  if (!cdRaw.ok() || !sfsRaw.ok() ||
      !runAll("file", s, f, pairs, cdFile, cdRaw, {"--disk", sfsPath}, sfsRaw, sfsPath, area)) {
    return 1;
  }
  const long filePeak = peakRssKiB();

  {
    test::TgtdFixture tgtd({s.cdSectors * 512, s.sfsSectors * 512});
    if (!tgtd.ok()) {
      std::fprintf(stderr, "bench_transfer_throughput: tgtd: %s\n", tgtd.error().c_str());
      return 2;
    }
    IscsiDisk cdIscsi(tgtd.url(0)), sfsIscsi(tgtd.url(1));
    if (!makeCdCopier(tgtd.backingFile(0), s) || !resetSimpleFs(tgtd.backingFile(1), area) ||
        !cdIscsi.ok() || !sfsIscsi.ok() ||
        !runAll("iscsi", s, f, pairs, {"--iscsi", tgtd.url(0)}, cdIscsi, {"--iscsi", tgtd.url(1)},
                sfsIscsi, tgtd.backingFile(1), area)) {
      return 1;
    }
  }
  std::printf("table\tmemory\tpeak RSS of this process\tKiB\n");
  std::printf("row\tmemory\tafter one %llu MiB load\t%ld\n",
              static_cast<unsigned long long>(s.smallMib), smallPeak);
  std::printf("row\tmemory\tafter every %llu MiB transfer over file\t%ld\n",
              static_cast<unsigned long long>(s.mib), filePeak);
  std::printf("row\tmemory\tafter every %llu MiB transfer over iscsi too\t%ld\n",
              static_cast<unsigned long long>(s.mib), peakRssKiB());
  return 0;
}
