// libFuzzer target for the ISO probes and the load behind them. An .iso file has no header
// of its own: the probes look for a volume descriptor at sector 16, as a cooked image (byte
// 32768) or a raw one (byte 37656), and the file's size decides the sector count. The input
// is a steering byte, three bytes of file size (little-endian, in bytes) and the bytes put at
// the start of sector 16: of the cooked layout when steering bit 1 is clear, of the raw
// layout (37632) when set. The file is sparse elsewhere. Bit 0 picks the small Simple FS disk
// over the CD copier, bit 2 its entry (1 or 6). The load runs through the whole stack and
// may not write a sector outside what it may touch.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "load_harness.h"
#include "transfer/iso_image.h"

namespace {

using namespace dv;

constexpr size_t kSteering = 4;
constexpr off_t kCookedSector16 = 16 * transfer::kCookedSectorBytes;
constexpr off_t kRawSector16 = 16 * transfer::kRawSectorBytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSteering) return 0;
  static fuzz::LoadHarness h;
  const uint8_t steering = data[0];
  const off_t fileBytes = (data[1] | (data[2] << 8) | (data[3] << 16)) % (off_t{1} << 22);
  data += kSteering;
  size -= kSteering;

  const std::string path = h.file("input.iso");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fuzz::LoadHarness::fail("cannot create the image file");
  const off_t at = (steering & 2) != 0 ? kRawSector16 : kCookedSector16;
  const bool written =
      ::pwrite(fd, data, size, at) == static_cast<ssize_t>(size) &&
      ::ftruncate(fd, std::max<off_t>(fileBytes, at + static_cast<off_t>(size))) == 0;
  ::close(fd);
  if (!written) fuzz::LoadHarness::fail("cannot write the image file");

  const bool simpleFs = (steering & 1) != 0;
  test::OpenedManager& m = h.open(simpleFs ? fuzz::Disk::SimpleFs : fuzz::Disk::Cd,
                                  simpleFs ? 1 + 5 * ((steering >> 2) & 1) : 2);
  transfer::loadIsoClicked(m.tctx, path);
  h.checkWrites();
  return 0;
}
