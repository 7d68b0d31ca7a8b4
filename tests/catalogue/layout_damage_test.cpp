// A copier disk can be damaged in any byte. Random header and table bytes must never make
// the layout operations crash, loop, index past their tables or write outside the table
// area. Seeded, so a failure repeats; fuzz/layout_fuzz.cpp explores further.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "catalogue/layout.h"
#include "support/disk_stack.h"
#include "support/layout_invariants.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename T, size_t N>
T pick(std::mt19937& rng, const T (&choices)[N]) {
  return choices[rng() % N];
}

// Random bytes dressed as a copier table area often enough to get past the signature test.
Bytes damagedArea(std::mt19937& rng, uint32_t& cyclicOwner) {
  Bytes area(kSimpleFsAreaBytes + kSectorBytes);
  for (uint8_t& b : area) b = static_cast<uint8_t>(rng());

  const char* signatures[] = {"KORVACOPIER", "KORVAVIZADOZOD", "AUTOPARTKORVACOPIER",
                              "korvavizadozod", nullptr};
  if (const char* s = pick(rng, signatures)) {
    std::memset(area.data(), 0, 20);
    std::memcpy(area.data(), s, std::strlen(s));
  }
  if (rng() % 2) std::memcpy(area.data() + 512, "KORVA SimpleFS", 14);
  const uint16_t counts[] = {0,   1,   2,    8,    224,  225,   479,
                             480, 481, 4063, 4064, 4065, 65535, static_cast<uint16_t>(rng())};
  putBe16(area.data() + 25, pick(rng, counts));
  const uint32_t sizes[] = {2097152, 2097153, 20971520, static_cast<uint32_t>(rng())};
  if (rng() % 2) putBe32(area.data() + 27, pick(rng, sizes));
  if (rng() % 4 == 0) putBe32(area.data() + 513, kAutoSizeEntry0Sectors);  // auto-size mode

  // Simple FS runs that all claim one owner, with positions and links at random: the walk
  // over them must still end.
  cyclicOwner = static_cast<uint32_t>(1 + rng() % 300);
  if (rng() % 3 == 0) {
    for (size_t j = 1; j < 4064; ++j) {
      uint8_t* e = area.data() + 512 + 16 * j;
      putBe16(e + 10, static_cast<uint16_t>(cyclicOwner));
      e[12] = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng());
    }
  }
  return area;
}

TEST(DamagedDisk, RandomHeaderAndTableBytesKeepTheLayoutOperationsSafe) {
  test::TempDir dir;
  const std::string path = dir.file("damaged.img");
  // Large and sparse, so that unit and relocated-table reads mostly land on the disk.
  ASSERT_TRUE(test::makeSparseFile(path, (uint64_t{1} << 33) * kSectorBytes));
  test::DiskStack stack({path});
  ASSERT_TRUE(stack.ok()) << stack.error();
  app::TextTable texts(stack.messages(), app::kEnglish);
  scsi::DeviceSelection device;
  device.address = stack.address(0);
  LayoutContext ctx{stack.commands(), device, texts, stack.messages()};
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  std::mt19937 rng(20261212);
  for (int iteration = 0; iteration < 300; ++iteration) {
    uint32_t cyclicOwner = 0;
    const Bytes area = damagedArea(rng, cyclicOwner);
    auto state = std::make_unique<LayoutState>();
    uint64_t base = 0;
    if (rng() % 4 == 0) {
      base = 63 + rng() % 4096;
      state->layoutBaseInUse = true;
      state->layoutBase = base;
    }
    ASSERT_EQ(::pwrite(fd, area.data(), area.size(), static_cast<off_t>(base * kSectorBytes)),
              static_cast<ssize_t>(area.size()));

    const uint32_t count = getBe16(area.data() + 25);
    test::LayoutExercise exercise;
    exercise.indexes = {0,
                        1,
                        count - 1u,
                        count,
                        count + 1u,
                        static_cast<uint32_t>(rng() % 65536),
                        static_cast<uint32_t>(223 + rng() % 3),
                        cyclicOwner};
    const int32_t imageSizes[] = {0, 1, 2298497, -1, 0x7FFFFFFF, static_cast<int32_t>(rng())};
    exercise.imageSize = pick(rng, imageSizes);
    const uint32_t unitSizes[] = {0, 1, 100, 2097152, static_cast<uint32_t>(rng())};
    exercise.unitSize = pick(rng, unitSizes);
    exercise.titleEditRan = rng() % 2;

    const std::vector<std::string> problems =
        test::exerciseLayout(ctx, *state, stack.target(0), exercise);
    ASSERT_TRUE(problems.empty()) << "iteration " << iteration << ": " << problems.front();
    stack.messages().shown.clear();
  }
  ::close(fd);
}

}  // namespace
}  // namespace dv::catalogue
