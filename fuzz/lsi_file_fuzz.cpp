// libFuzzer target for LSI file loads: the file's head, size and name, and the file tables
// already on the disk, all come from the input. The disk is a small Simple FS disk whose
// entry 2 receives the file; unit 1 may be an LSI partition that a new one joins the chain
// of. The input: a steering byte, three bytes of file size (little-endian), a name length and
// the name, then the 4 table sectors of unit 2 and of unit 1. Steering: bit 0 puts the LSI
// signature on unit 2's table, bit 1 makes unit 1 an LSI partition, bit 2 the signature on
// its table, bit 3 the file's magic in place (else the file's first bytes come from the
// name). Whatever the tables say, the load writes only inside unit 2, the Simple FS table
// and the headers of LSI partitions; a refusal writes nothing; a load that succeeds leaves
// the file listed in the table.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/code_page.h"
#include "lsi/lsi_records.h"
#include "lsi/lsi_table.h"
#include "support/copier_tables.h"
#include "support/opened_manager.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"
#include "transfer/lsi_load.h"

namespace {

using namespace dv;

constexpr size_t kSteering = 5;
constexpr uint16_t kEntries = 8;
constexpr uint32_t kTarget = 2;
constexpr uint64_t kFileLimit = uint64_t{1} << 21;  // keeps a run fast; sizes past it add nothing

void check(bool promise, const char* what) {
  if (!promise) {
    std::fprintf(stderr, "lsi_file_fuzz: %s\n", what);
    std::abort();
  }
}

struct Harness {
  test::TempDir dir;
  std::string disk = dir.file("sfs.img");
};

// A file name the folder can hold: no slash or NUL, never "." or "..", never empty.
std::string fileName(const uint8_t* bytes, size_t length) {
  std::string name(reinterpret_cast<const char*>(bytes), length);
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty() || name == "." || name == "..") name = "n" + name;
  return name;
}

bool writeTable(test::ImageFile& disk, uint32_t unit, const uint8_t* bytes, size_t length,
                bool signature) {
  std::vector<uint8_t> table(lsi::kLsiTableBytes, 0);
  std::memcpy(table.data(), bytes, std::min(length, table.size()));
  if (signature) {
    std::array<uint8_t, lsi::kLsiRecordBytes> header{};
    lsi::encodeLsiHeader(lsi::newLsiHeader(), header.data());
    std::memcpy(table.data(), header.data(), 20);
  }
  return disk.write(test::unitFirst(unit), table);
}

bool lsiHeaderSectors(uint64_t lba, uint64_t end) {
  for (uint32_t unit = 1; unit < kEntries; ++unit) {
    if (lba >= test::unitFirst(unit) && end <= test::unitFirst(unit) + lsi::kLsiTableSectors) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSteering) return 0;
  static Harness h;
  const uint8_t steering = data[0];
  const uint64_t fileBytes = (data[1] | (data[2] << 8) | (uint64_t{data[3]} << 16)) % kFileLimit;
  const size_t nameBytes = std::min<size_t>(data[4] % 64, size - kSteering);
  const std::string name = fileName(data + kSteering, nameBytes);
  data += kSteering + nameBytes;
  size -= kSteering + nameBytes;

  // The stored name in every code page: whole characters, at most 31 bytes.
  for (app::CodePage page :
       {app::CodePage::kWindows1252, app::CodePage::kBig5, app::CodePage::kShiftJis}) {
    std::string stored;
    if (transfer::lsiStoredName(name, page, stored)) {
      check(stored.size() <= lsi::kLsiFileNameBytes, "stored name longer than 31 bytes");
    }
  }

  // The file: its head (the magic, or the name's bytes), then sparse to its size.
  const std::string path = h.dir.file(name);
  {
    std::array<uint8_t, 16> head{};
    std::memcpy(head.data(), name.data(), std::min(name.size(), head.size()));
    if ((steering & 8) != 0) std::memcpy(head.data(), "\x84\x95YH\x01", 5);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;  // a name the file system refuses (too long)
    const size_t headBytes = std::min<uint64_t>(fileBytes, head.size());
    const bool ok = ::pwrite(fd, head.data(), headBytes, 0) == static_cast<ssize_t>(headBytes) &&
                    ::ftruncate(fd, static_cast<off_t>(fileBytes)) == 0;
    ::close(fd);
    check(ok, "cannot write the file");
  }

  // The disk: entry 2 free or an LSI partition as the input's table says, unit 1 likewise.
  {
    test::ImageFile disk(h.disk, test::unitFirst(kEntries));
    std::vector<catalogue::SimpleFsEntry> units(kEntries, test::simpleFsUnit(0, 0, 0));
    const bool member = (steering & 2) != 0;
    if (member) units[1] = test::simpleFsUnit(1, 1, 1);
    if ((steering & 1) != 0) units[kTarget] = test::simpleFsUnit(kTarget, 1, 1);
    const size_t first = std::min(size, lsi::kLsiTableBytes);
    check(disk.ok() && test::writeSimpleFsTable(disk, kEntries, units) &&
              writeTable(disk, kTarget, data, first, (steering & 1) != 0) &&
              (!member || writeTable(disk, 1, data + first, size - first, (steering & 4) != 0)),
          "cannot write the disk");
  }

  test::OpenedManager m(h.disk);
  check(m.opened && m.selectEntry(kTarget), "the disk did not open");
  m.stack.target(0).setRecording(true);
  m.view.messages.answers = {kResultOk, kResultYes};
  const transfer::TransferResult result = transfer::loadLsiClicked(m.tctx, path);
  std::remove(path.c_str());

  const std::vector<test::WriteRecord> writes = m.stack.target(0).writes();
  if (result == transfer::TransferResult::NoSpace ||
      result == transfer::TransferResult::TableFull || result == transfer::TransferResult::NotLsi ||
      result == transfer::TransferResult::BadFile) {
    check(writes.empty(), "a refused load wrote to the disk");
  }
  for (const test::WriteRecord& w : writes) {
    const uint64_t end = w.lba + w.count;
    const bool unit = w.lba >= test::unitFirst(kTarget) && end <= test::unitLast(kTarget) + 1;
    const bool table = end <= 1 + catalogue::kSimpleFsAreaSectors;
    if (!unit && !table && !lsiHeaderSectors(w.lba, end)) {
      std::fprintf(stderr, "lsi_file_fuzz: write outside unit 2 and the tables: %llu+%u\n",
                   static_cast<unsigned long long>(w.lba), w.count);
      std::abort();
    }
  }
  if (result == transfer::TransferResult::Ok) {
    // The table lists the file: a present slot of its whole sectors under its stored name.
    std::string stored;
    check(transfer::lsiStoredName(path, app::codePageFor(m.texts.language()), stored),
          "a loaded file's name has no stored form");
    const lsi::LsiHeader header = lsi::readLsiHeader(m.layout, test::unitFirst(kTarget));
    bool listed = false;
    for (const lsi::LsiFileRecord& f :
         lsi::collectPresentFiles(m.layout, test::unitFirst(kTarget), lsi::lsiEntryCount(header))) {
      listed = listed || (f.entry.fileSectors == fileBytes / 512 && f.entry.name() == stored);
    }
    check(listed, "the loaded file is not in the table");
  }
  return 0;
}
