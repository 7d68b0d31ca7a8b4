// What the benchmarks share: noise images with the headers the load flows take, the CLI run
// in this process, a disk reached by sector without the program (the image file, or a LUN
// through libiscsi used directly), interleaved pairs of two sides and the medians bench/run
// prints. A private tgtd comes from test::TgtdFixture.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct iscsi_context;

namespace dv::bench {

using Clock = std::chrono::steady_clock;

long peakRssKiB();
double median(std::vector<double> values);
// "0.93 0.91 0.95": each value with two decimals, as the pairs column shows them.
std::string ratiosText(const std::vector<double>& values);

// ---- Files ---------------------------------------------------------------------------------

bool writeAllAt(int fd, const uint8_t* data, size_t length, uint64_t offset);
// The bytes read, fewer at the end of the file or on an error.
size_t readAllAt(int fd, uint8_t* data, size_t length, uint64_t offset);

// `header`, then `bytes` bytes of noise, with the six bytes `mark` (when given) at byte
// `markAt` of the data: an ISO's volume descriptor, an LSI file's magic.
bool writeImage(const std::string& path, const std::vector<uint8_t>& header, uint64_t bytes,
                uint64_t markAt = 0, const char* mark = nullptr);
// Image-file headers of one track or extent of `sectors` 2048-byte sectors.
std::vector<uint8_t> cpmHeader(uint32_t sectors);
std::vector<uint8_t> dvmHeader(uint32_t sectors);

// ---- The program ---------------------------------------------------------------------------

// discvault-cli with `args`, run in this process; its exit code. Its standard output goes to
// `out` when given, and the seconds the command took (nothing else) to `seconds`. A failure's
// command line and error output are copied to our standard error.
int runCli(const std::vector<std::string>& args, std::string* out = nullptr,
           double* seconds = nullptr);
// discvault-cli DISK --yes COMMAND (DISK: "--disk FILE" or "--iscsi URL"); true on success.
bool viaCli(const std::vector<std::string>& disk, const std::vector<std::string>& command,
            std::string* out = nullptr);

// ---- Disks without the program -------------------------------------------------------------

// A sector-addressed disk the plain side of a comparison writes and reads.
class RawDisk {
 public:
  virtual ~RawDisk() = default;
  virtual bool write(uint64_t lba, const uint8_t* data, size_t bytes) = 0;  // bytes % 512 == 0
  virtual bool read(uint64_t lba, uint8_t* data, size_t bytes) = 0;
};

// The image file itself.
class FileDisk : public RawDisk {
 public:
  explicit FileDisk(const std::string& path);
  ~FileDisk() override;
  FileDisk(const FileDisk&) = delete;
  FileDisk& operator=(const FileDisk&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool write(uint64_t lba, const uint8_t* data, size_t bytes) override;
  bool read(uint64_t lba, uint8_t* data, size_t bytes) override;

 private:
  int fd_;
};

// A LUN through a libiscsi session of its own, logged in once and kept until destroyed.
class IscsiDisk : public RawDisk {
 public:
  explicit IscsiDisk(const std::string& url);
  ~IscsiDisk() override;
  IscsiDisk(const IscsiDisk&) = delete;
  IscsiDisk& operator=(const IscsiDisk&) = delete;
  bool ok() const { return ok_; }
  bool write(uint64_t lba, const uint8_t* data, size_t bytes) override;
  // The library leaves the data in its task; like any program using it, this copies it out.
  bool read(uint64_t lba, uint8_t* data, size_t bytes) override;

 private:
  iscsi_context* context_ = nullptr;
  int lun_ = 0;
  bool ok_ = false;
};

// ---- Pairs ---------------------------------------------------------------------------------

using Step = std::function<bool()>;

struct Comparison {
  std::vector<double> ours, plain, ratios;  // seconds of each side; plain / ours
};

// `pairs` pairs of our side and the plain one, ours first in even pairs, after one untimed
// run of each (so that neither side alone pays for the first writes into a sparse disk or a
// cold cache). `before` runs untimed ahead of every side, and so does a sync: no side is
// slowed by writing back what the other left dirty. The ratio of a pair is the plain side's
// seconds over ours.
bool comparePairs(int pairs, const Step& ours, const Step& plain, const Step& before,
                  Comparison& out);

}  // namespace dv::bench
