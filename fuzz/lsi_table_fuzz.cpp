// libFuzzer target for the LSI table readers: the input becomes the four table sectors of
// LSI partitions (and, through their links, a chain of them). Every reader and the chain
// walk run over it; none may read past a table, write anything, or list more than 31 slots.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lsi/lsi_table.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace {

using namespace dv;

constexpr uint32_t kPartitions = 8;   // partition p's table at sector 8 * p
constexpr uint64_t kTableStride = 8;  // 4 table sectors, then 4 that must not be read
constexpr uint64_t kDiskSectors = kPartitions * kTableStride;

uint64_t tableStart(uint32_t p) {
  return uint64_t{p} * kTableStride;
}

struct Harness {
  test::TempDir dir;
  std::string path = dir.file("fuzz.img");
  bool made = test::makeSparseFile(path, kDiskSectors * 512);
  test::DiskStack stack{std::vector<std::string>{path}};
  app::TextTable texts{stack.messages(), app::kEnglish};
  scsi::DeviceSelection device{stack.address(0), false, false};
  app::DiskContext ctx{stack.commands(), device, texts, stack.messages()};
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
};

Harness& harness() {
  static Harness h;
  if (!h.made || !h.stack.ok() || h.fd < 0) {
    std::fprintf(stderr, "lsi_table_fuzz: cannot set up the disk image\n");
    std::abort();
  }
  return h;
}

void check(bool promise, const char* what) {
  if (!promise) {
    std::fprintf(stderr, "lsi_table_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Harness& h = harness();
  const uint8_t steering = data[0];
  ++data;
  --size;

  // The input fills the tables of partitions 1.. in turn; the gaps between them are zero.
  std::vector<uint8_t> disk(kDiskSectors * 512, 0);
  for (uint32_t p = 1; p < kPartitions && size > 0; ++p) {
    const size_t n = std::min(size, lsi::kLsiTableBytes);
    std::memcpy(disk.data() + tableStart(p) * 512, data, n);
    // Steering bit p puts the signature in place so the fuzzer works on the fields.
    if (steering & (1u << (p - 1))) {
      std::array<uint8_t, lsi::kLsiRecordBytes> header{};
      lsi::encodeLsiHeader(lsi::newLsiHeader(), header.data());
      std::memcpy(disk.data() + tableStart(p) * 512, header.data(), 20);
    }
    data += n;
    size -= n;
  }
  if (::pwrite(h.fd, disk.data(), disk.size(), 0) != static_cast<ssize_t>(disk.size())) {
    std::abort();
  }

  // Reads of the sectors between tables fail loudly: the message port records them.
  h.stack.messages().shown.clear();
  h.stack.target(0).clearWrites();
  for (uint32_t p = 1; p < kPartitions; ++p) {
    const uint64_t start = tableStart(p);
    h.stack.target(0).faults().failReadFirst = start + lsi::kLsiTableSectors;
    h.stack.target(0).faults().failReadCount = kTableStride - lsi::kLsiTableSectors;
    const lsi::LsiHeader header = lsi::readLsiHeader(h.ctx, start);
    const uint32_t count = lsi::lsiEntryCount(header);
    check(count <= lsi::kLsiMaxSlots, "entry count above 31");
    for (uint32_t asked : {count, header.entryCount, 0xFFFFFFFFu}) {
      const auto present = lsi::collectPresentFiles(h.ctx, start, asked);
      const auto free = lsi::collectFreeSlots(h.ctx, start, asked);
      check(present.size() + free.size() <= lsi::kLsiMaxSlots, "more than 31 slots listed");
      lsi::lsiUsedSectors(h.ctx, start, asked);
      check(lsi::buildLsiListing(h.ctx, start, asked).size() < 9999, "listing too long");
    }
    check(h.stack.messages().shown.empty(), "a read left the table");
  }

  h.stack.target(0).faults().failReadCount = 0;
  for (const lsi::LsiLink link : {lsi::LsiLink::Next, lsi::LsiLink::Previous}) {
    const lsi::LsiChainWalk walk =
        lsi::walkLsiChain(h.ctx, 1 + steering % (kPartitions - 1), link, kPartitions, tableStart);
    check(walk.members.size() < kPartitions, "chain walk longer than the table");
  }
  check(h.stack.target(0).writes().empty(), "a reader wrote to the disk");
  return 0;
}
