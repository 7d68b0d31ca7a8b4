/*
 * Helpers the benchmarks share: fixed-noise image files with CPM or DVM headers, the CLI run in
 * this process with its output captured, sector-level disks over a file or a libiscsi session, and
 * timed comparison pairs. writeImage builds on writeAllAt. viaCli builds the argument list that
 * runCli hands to cli::runCli. comparePairs times two caller-supplied steps, with untimed warm-up
 * runs, a `before` step and a sync ahead of each timed run, and fills a Comparison whose medians
 * and ratio text the benchmarks print.
 */
#include "bench_common.h"

#include <fcntl.h>
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "catalogue/partition_list.h"
#include "cli/cli.h"
#include "scsi/null_platform.h"

namespace dv::bench {

// usage is zeroed first, so a failed getrusage reports 0; the field is returned as the kernel
// gives it.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Takes the vector by value, so sorting leaves the caller's order alone. An empty vector gives 0;
// an even count averages the two middle values, e.g. {3,1,4,2} sorts to 1 2 3 4 and gives (2+3)/2
// = 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string ratiosText(const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    char one[32];
    // The space goes before every value but the first, so the text has no leading or trailing
    // blank.
    std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : " ", v);
    text += one;
  }
  return text;
}

// ---- Files ---------------------------------------------------------------------------------

bool writeAllAt(int fd, const uint8_t* data, size_t length, uint64_t offset) {
  // pwrite may write fewer bytes than asked, so the loop advances data, length and offset by what
  // was written; n <= 0 stops it rather than spinning. A length of 0 returns true without any
  // call.
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

size_t readAllAt(int fd, uint8_t* data, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
    // A 0 return means end of file and stops the loop, as does an error; the caller compares the
    // count with what it asked for.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool writeImage(const std::string& path, const std::vector<uint8_t>& header, uint64_t bytes,
                uint64_t markAt, const char* mark) {
  // O_TRUNC so rewriting an image leaves no tail from a larger earlier one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAllAt(fd, header.data(), header.size(), 0);
  std::vector<uint8_t> piece(1 << 20);
  // The seed restarts on each call, so every image of the same size gets the same noise on every
  // run.
  uint32_t seed = 12345;
  for (uint64_t done = 0; ok && done < bytes;) {
    for (uint8_t& c : piece) c = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    // The mark only goes into the first piece, so markAt + 6 must lie within its 1 MiB; the ISO's
    // mark at 16 * 2048 = 32768 does.
    if (mark != nullptr && done == 0) std::memcpy(piece.data() + markAt, mark, 6);
    // The last piece is cut short: for 200 MiB of data the loop writes exactly 200 full pieces,
    // each at header.size() + done.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, piece.size()));
    ok = writeAllAt(fd, piece.data(), n, header.size() + done);
    done += n;
  }
  // The descriptor is closed even after a failed write; only both succeeding gives true.
  return ::close(fd) == 0 && ok;
}

std::vector<uint8_t> cpmHeader(uint32_t sectors) {
  catalogue::CpmFileRecord r;
  std::memcpy(r.magic.data(), catalogue::kCpmMagic, r.magic.size());
  r.sessionCount = 1;
  r.trackCount = 1;
  r.sessionFirstTrack[0] = 1;
  r.sessionLastTrack[0] = 1;
  r.trackMode[0] = 1;
  r.sessionLeadOut[0] = static_cast<int32_t>(sectors) + 150;
  r.trackStart[1] = static_cast<int32_t>(sectors);
  // The track's end is the last sector index, one below the count.
  r.trackEnd[0] = static_cast<int32_t>(sectors) - 1;
  std::vector<uint8_t> header(catalogue::kCpmRecordBytes);
  catalogue::encodeCpmFileRecord(r, header.data());
  return header;
}

std::vector<uint8_t> dvmHeader(uint32_t sectors) {
  catalogue::DvmFileRecord record;
  std::copy_n(catalogue::kDvmMagic, 20, record.magic.begin());
  record.sectorCount = sectors;
  record.discTypeCode = 100;
  record.extentCount = 1;
  // The single extent spans sectors 0 through sectors - 1, so sectors must be at least 1 or the
  // unsigned subtraction wraps.
  record.extentEnd[0] = sectors - 1;
  std::vector<uint8_t> header(catalogue::kDvmRecordBytes);
  catalogue::encodeDvmFileRecord(record, header.data());
  return header;
}

// ---- The program ---------------------------------------------------------------------------

namespace {

struct FileClose {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using TempFile = std::unique_ptr<std::FILE, FileClose>;

std::string contentsOf(std::FILE* f) {
  std::string text;
  // The command has written through the stream, leaving its position at the end; rewinding lets
  // the read start from the first byte.
  std::rewind(f);
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  return text;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::string* out, double* seconds) {
  // Both streams close on every return through FileClose, whether or not the command ran.
  TempFile text(std::tmpfile()), err(std::tmpfile());
  if (!text || !err) return -1;
  const auto start = Clock::now();
  const int code = cli::runCli(args, text.get(), err.get(), std::make_unique<scsi::NullPlatform>());
  // Only cli::runCli is timed, not the reading back of its output.
  if (seconds != nullptr) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (out != nullptr) *out = contentsOf(text.get());
  if (code != 0) {
    std::fprintf(stderr, "discvault-cli");
    for (const std::string& a : args) std::fprintf(stderr, " %s", a.c_str());
    std::fprintf(stderr, " failed (%d):\n%s", code, contentsOf(err.get()).c_str());
  }
  return code;
}

bool viaCli(const std::vector<std::string>& disk, const std::vector<std::string>& command,
            std::string* out) {
  // Arguments go disk first, then --yes, then the command, e.g. {"--iscsi", url, "--yes",
  // "backup", dir}.
  std::vector<std::string> args = disk;
  args.push_back("--yes");
  args.insert(args.end(), command.begin(), command.end());
  return runCli(args, out) == 0;
}

// ---- Disks without the program -------------------------------------------------------------

FileDisk::FileDisk(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}

FileDisk::~FileDisk() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDisk::write(uint64_t lba, const uint8_t* data, size_t bytes) {
  // Sector numbers become byte offsets at 512 bytes a sector.
  return writeAllAt(fd_, data, bytes, lba * 512);
}

bool FileDisk::read(uint64_t lba, uint8_t* data, size_t bytes) {
  return readAllAt(fd_, data, bytes, lba * 512) == bytes;
}

namespace {

bool taskDone(scsi_task* task) {
  // The task is freed on every path, so callers must take its data before calling this.
  const bool good = task != nullptr && task->status == SCSI_STATUS_GOOD;
  if (task != nullptr) scsi_free_scsi_task(task);
  return good;
}

}  // namespace

IscsiDisk::IscsiDisk(const std::string& url) {
  // Each early return leaves ok_ false; the destructor still frees the context and skips logout.
  context_ = iscsi_create_context("iqn.2026-01.invalid.discvault:bench-plain");
  if (context_ == nullptr) return;
  iscsi_url* parsed = iscsi_parse_full_url(context_, url.c_str());
  if (parsed == nullptr) return;
  iscsi_set_targetname(context_, parsed->target);
  iscsi_set_session_type(context_, ISCSI_SESSION_NORMAL);
  iscsi_set_header_digest(context_, ISCSI_HEADER_DIGEST_NONE_CRC32C);
  lun_ = parsed->lun;
  ok_ = iscsi_full_connect_sync(context_, parsed->portal, lun_) == 0;
  iscsi_destroy_url(parsed);
}

IscsiDisk::~IscsiDisk() {
  if (context_ == nullptr) return;
  if (ok_) iscsi_logout_sync(context_);
  iscsi_destroy_context(context_);
}

bool IscsiDisk::write(uint64_t lba, const uint8_t* data, size_t bytes) {
  return taskDone(iscsi_write16_sync(context_, lun_, lba, const_cast<uint8_t*>(data),
                                     static_cast<uint32_t>(bytes), 512, 0, 0, 0, 0, 0));
}

bool IscsiDisk::read(uint64_t lba, uint8_t* data, size_t bytes) {
  scsi_task* task =
      iscsi_read16_sync(context_, lun_, lba, static_cast<uint32_t>(bytes), 512, 0, 0, 0, 0, 0);
  // The data are copied only when the reply holds at least the bytes asked for, and before
  // taskDone frees the task.
  const bool whole = task != nullptr && task->status == SCSI_STATUS_GOOD &&
                     task->datain.size >= static_cast<int>(bytes);
  if (whole) std::memcpy(data, task->datain.data, bytes);
  return taskDone(task) && whole;
}

// ---- Pairs ---------------------------------------------------------------------------------

bool comparePairs(int pairs, const Step& ours, const Step& plain, const Step& before,
                  Comparison& out) {
  // One untimed run of each side, ours first, each preceded by `before`.
  for (const Step* warm : {&ours, &plain}) {
    if ((before && !before()) || !(*warm)()) return false;
  }
  for (int pair = 0; pair < pairs; ++pair) {
    double seconds[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      // Sides alternate by pair: pair 0 runs ours then plain, pair 1 plain then ours.
      const int side = (pair + turn) % 2;
      if (before && !before()) return false;
      ::sync();
      const auto start = Clock::now();
      if (!(side == 0 ? ours() : plain())) return false;
      seconds[side] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    out.ours.push_back(seconds[0]);
    out.plain.push_back(seconds[1]);
    // Plain seconds over ours: plain 10 s against ours 8 s gives 1.25, and above 1 means ours was
    // faster.
    out.ratios.push_back(seconds[1] / seconds[0]);
  }
  return true;
}

}  // namespace dv::bench
