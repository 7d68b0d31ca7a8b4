// libFuzzer target for .cpm files: the input is a whole file (header record and track data)
// loaded into partition 2 of a small CD copier disk through the whole stack. Whatever the
// header claims, the load must not crash, must not read outside its buffers, and must not
// write a single sector outside that partition.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "catalogue/disc_info.h"
#include "support/opened_manager.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"
#include "transfer/cpm_image.h"

namespace {

using namespace dv;

constexpr uint32_t kPartition = 2;

struct Harness {
  Harness() {
    test::ImageFile disk(diskPath, test::kSmallCdCopierSectors);
    made = disk.ok() && test::writeSmallCdCopier(disk);
    manager = std::make_unique<test::OpenedManager>(diskPath);
    manager->stack.target(0).setRecording(true);
  }
  test::TempDir dir;
  std::string diskPath = dir.file("copier.img");
  std::string filePath = dir.file("input.cpm");
  bool made = false;
  std::unique_ptr<test::OpenedManager> manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  if (!h.made || !h.manager->opened) std::abort();
  test::OpenedManager& m = *h.manager;

  // The header alone: the checks and the report a confirmation would show.
  if (size >= catalogue::kCpmRecordBytes) {
    catalogue::CpmFileRecord record;
    if (transfer::checkCpmRecord({data, size}, record) == transfer::CpmCheck::Usable) {
      (void)catalogue::discInfoText(catalogue::ImageKind::Cd, record, m.texts);
    }
  }

  {
    std::ofstream out(h.filePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  m.stack.target(0).clearWrites();
  m.view.messages.shown.clear();
  m.view.messages.answers = {kResultOk, kResultYes};
  if (!m.selectEntry(kPartition)) std::abort();
  transfer::loadCpmClicked(m.tctx, h.filePath);

  const uint64_t first = test::smallPartitionFirst(kPartition);
  const uint64_t end = first + test::kSmallPartitionSectors;
  for (const test::WriteRecord& w : m.stack.target(0).writes()) {
    if (w.lba < first || w.lba + w.count > end) {
      std::fprintf(stderr, "write outside the partition: %llu+%u\n",
                   static_cast<unsigned long long>(w.lba), w.count);
      std::abort();
    }
  }
  return 0;
}
