// libFuzzer target for .dvm files: the input is a steering byte and then a whole file (header
// record and extent data), loaded into a small CD copier's partition 2 or an entry of the
// small Simple FS disk through the whole stack. Steering bit 0 picks the Simple FS disk, bit
// 1 its entry (1 or 6); the upper six bits, when not zero, end the first volume that many
// 512-byte pieces after the header and put the rest into the volume behind it. Whatever the
// header claims, the load must not crash, read outside its buffers, or write a sector
// outside what it may touch.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "catalogue/disc_info.h"
#include "load_harness.h"
#include "transfer/dvm_image.h"

namespace {

using namespace dv;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static fuzz::LoadHarness h;
  const uint8_t steering = data[0];
  ++data;
  --size;

  const std::string first = h.file("input.dvm");
  const std::string second = transfer::dvmVolumeName(first, 1);
  const size_t split = catalogue::kDvmRecordBytes + size_t{steering} / 4 * 512;
  if ((steering >> 2) != 0 && split < size) {
    writeFile(first, data, split);
    writeFile(second, data + split, size - split);
  } else {
    writeFile(first, data, size);
    std::remove(second.c_str());
  }

  const bool simpleFs = (steering & 1) != 0;
  test::OpenedManager& m = h.open(simpleFs ? fuzz::Disk::SimpleFs : fuzz::Disk::Cd,
                                  simpleFs ? 1 + 5 * ((steering >> 1) & 1) : 2);
  transfer::loadDvmClicked(m.tctx, first);
  h.checkWrites();
  return 0;
}
