// libFuzzer target for the disk audit: the input becomes a copier disk (its header and table
// sectors, then image headers or LSI tables at the first sectors of the partitions the table
// names), and the audit runs over it. It must end, never crash, never write, and say nothing
// about a disk that is no copier disk; a sanitizer report is a find as well.
//
// Input: byte 0 steers (bits 4-5 a disk signature, bit 6 the Simple FS marker), bytes 1-2
// (big-endian) say how many of the following bytes are the table area, then the table area,
// then 2048-byte headers for entries 0, 1, 2, ... in turn.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "catalogue/disk_audit.h"
#include "catalogue/layout.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace {

using namespace dv;

constexpr size_t kSteering = 3;
constexpr size_t kAreaBytes = catalogue::kSimpleFsAreaBytes + catalogue::kSectorBytes;
// 32 GiB: a few Simple FS units fit, most of a damaged table lies beyond the end.
constexpr uint64_t kDiskSectors = uint64_t{1} << 26;

struct Harness {
  test::TempDir dir;
  std::string path = dir.file("fuzz.img");
  bool made = test::makeSparseFile(path, kDiskSectors* catalogue::kSectorBytes);
  test::DiskStack stack{std::vector<std::string>{path}};
  app::TextTable texts{stack.messages(), app::kEnglish};
  scsi::DeviceSelection device{stack.address(0), false, false};
  catalogue::LayoutContext ctx{stack.commands(), device, texts, stack.messages()};
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
};

Harness& harness() {
  static Harness h;
  if (!h.made || !h.stack.ok() || h.fd < 0) {
    std::fprintf(stderr, "disk_audit_fuzz: cannot set up the disk image\n");
    std::abort();
  }
  return h;
}

bool writeAt(int fd, uint64_t lba, const uint8_t* bytes, size_t size) {
  return ::pwrite(fd, bytes, size, static_cast<off_t>(lba * catalogue::kSectorBytes)) ==
         static_cast<ssize_t>(size);
}

// Where entry `index` of the area as written begins: a Simple FS unit's fixed place, or the
// entry's start. Beyond the disk the header is not written.
uint64_t entryStart(const std::vector<uint8_t>& area, bool simpleFs, uint32_t index) {
  if (simpleFs) {
    return catalogue::kSimpleFsFirstUnitOffset +
           (uint64_t{index} - 1) * catalogue::kSimpleFsUnitSectors;
  }
  const size_t at = catalogue::kTableOffset + catalogue::kEntryBytes * index;
  return catalogue::decodePartitionEntry(area.data() + at).startLba;
}

void fail(const char* what) {
  std::fprintf(stderr, "disk_audit_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSteering) return 0;
  Harness& h = harness();
  const size_t areaBytes = std::min<size_t>({getBe16(data + 1), size - kSteering, kAreaBytes});

  std::vector<uint8_t> area(kAreaBytes, 0);
  std::memcpy(area.data(), data + kSteering, areaBytes);
  const char* signatures[] = {nullptr, "KORVACOPIER", "KORVAVIZADOZOD", "AUTOPARTKORVACOPIER"};
  if (const char* signature = signatures[(data[0] >> 4) & 3]) {
    std::memset(area.data(), 0, 20);
    std::memcpy(area.data(), signature, std::strlen(signature));
  }
  const bool simpleFs = (data[0] & 0x40) != 0;
  if (simpleFs) std::memcpy(area.data() + 512, "KORVA SimpleFS", 14);
  if (!writeAt(h.fd, 0, area.data(), area.size())) return 0;

  // The headers, each at its entry's first sector; remembered so the next input starts clean.
  std::vector<uint64_t> written;
  const uint8_t* rest = data + kSteering + areaBytes;
  size_t left = size - kSteering - areaBytes;
  for (uint32_t index = simpleFs ? 1 : 0; left > 0 && index < 64; ++index) {
    const size_t n = std::min<size_t>(left, catalogue::kImageHeaderBytes);
    const uint64_t lba = entryStart(area, simpleFs, index);
    if (lba >= catalogue::kSimpleFsAreaSectors + 1 && lba + 4 <= kDiskSectors &&
        writeAt(h.fd, lba, rest, n)) {
      written.push_back(lba);
    }
    rest += n;
    left -= n;
  }

  h.stack.target(0).clearWrites();
  auto state = std::make_unique<catalogue::LayoutState>();
  const catalogue::DiskAudit audit = catalogue::auditDisk(h.ctx, *state);
  h.stack.messages().shown.clear();
  if (!h.stack.target(0).writes().empty()) fail("the audit wrote to the disk");
  if (!audit.copierDisk && !audit.findings.empty()) fail("findings on a disk that is no copier's");
  for (const catalogue::AuditFinding& f : audit.findings) {
    if (f.text.empty()) fail("a finding without words");
  }

  const std::vector<uint8_t> zeros(catalogue::kImageHeaderBytes, 0);
  for (uint64_t lba : written) writeAt(h.fd, lba, zeros.data(), zeros.size());
  return 0;
}
