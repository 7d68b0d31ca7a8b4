// libFuzzer target for the copier layout: the input becomes the header and table sectors
// of a copier disk (behind a few steering bytes), and every layout operation is run over
// it. A broken promise (see support/layout_invariants.h) or a sanitizer report is a find.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "catalogue/layout.h"
#include "support/disk_stack.h"
#include "support/layout_invariants.h"
#include "support/temp_dir.h"

namespace {

using namespace dv;

constexpr size_t kSteering = 9;
constexpr size_t kAreaBytes = catalogue::kSimpleFsAreaBytes + catalogue::kSectorBytes;

// One sparse disk for the whole run; each input overwrites its first sectors.
struct Harness {
  test::TempDir dir;
  std::string path = dir.file("fuzz.img");
  bool made = test::makeSparseFile(path, (uint64_t{1} << 33) * catalogue::kSectorBytes);
  test::DiskStack stack{std::vector<std::string>{path}};
  app::TextTable texts{stack.messages(), app::kEnglish};
  scsi::DeviceSelection device{stack.address(0), false, false};
  catalogue::LayoutContext ctx{stack.commands(), device, texts, stack.messages()};
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
};

Harness& harness() {
  static Harness h;
  if (!h.made || !h.stack.ok() || h.fd < 0) {
    std::fprintf(stderr, "layout_fuzz: cannot set up the disk image\n");
    std::abort();
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSteering) return 0;
  Harness& h = harness();

  std::vector<uint8_t> area(kAreaBytes, 0);
  std::memcpy(area.data(), data + kSteering, std::min(size - kSteering, kAreaBytes));
  // Steering bits put a signature (and the Simple FS marker) in place, so the fuzzer spends
  // its time on the tables rather than on finding the signatures.
  const char* signatures[] = {nullptr, "KORVACOPIER", "KORVAVIZADOZOD", "AUTOPARTKORVACOPIER"};
  if (const char* signature = signatures[(data[8] >> 4) & 3]) {
    std::memset(area.data(), 0, 20);
    std::memcpy(area.data(), signature, std::strlen(signature));
  }
  if (data[8] & 0x40) std::memcpy(area.data() + 512, "KORVA SimpleFS", 14);
  if (::pwrite(h.fd, area.data(), area.size(), 0) != static_cast<ssize_t>(area.size())) return 0;

  const uint32_t unitSizes[] = {0, 1, 100, 2097152};
  test::LayoutExercise exercise;
  exercise.indexes = {getBe16(data), getBe16(data + 2), 0, 1};
  exercise.imageSize = static_cast<int32_t>(getBe32(data + 4));
  exercise.unitSize = unitSizes[data[8] & 3];
  exercise.titleEditRan = (data[8] & 4) != 0;
  exercise.writeRuns = (data[8] & 8) != 0;

  auto state = std::make_unique<catalogue::LayoutState>();
  const std::vector<std::string> problems =
      test::exerciseLayout(h.ctx, *state, h.stack.target(0), exercise);
  h.stack.messages().shown.clear();
  if (!problems.empty()) {
    std::fprintf(stderr, "layout_fuzz: %s\n", problems.front().c_str());
    std::abort();
  }
  return 0;
}
