// A small Simple FS disk for the LSI and delete flows: units 1..7 at their fixed places,
// LSI tables written with the same encoders the program reads them with, .lsi files of any
// size (large ones sparse), and the manager opened on the disk through the whole stack.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/manager_handlers.h"
#include "lsi/lsi_records.h"
#include "support/copier_tables.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"
#include "transfer/transfer_engine.h"

namespace dv::transfer::lsitest {

using catalogue::SimpleFsEntry;
using test::unitFirst;

inline constexpr uint16_t kUnits = 8;        // entries 1..7
inline constexpr uint64_t kEntrySector = 1;  // entries 1..31 of the Simple FS table

class ZeroClock : public Clock {
 public:
  int64_t nowSeconds() override { return 0; }
};

// The manager opened on image 0 of the given files, as the main window opens it.
struct Opened {
  explicit Opened(const std::vector<std::string>& paths) : stack(paths) {
    device.address = stack.address(0);
    manager.firstLoad = true;
    catalogue::openManager(ctx);
    forget();
  }
  explicit Opened(const std::string& path) : Opened(std::vector<std::string>{path}) {}

  // Forgets what opening wrote and showed.
  void forget() {
    for (size_t i = 0; i < stack.size(); ++i) stack.target(i).clearWrites();
    view.messages.shown.clear();
  }
  bool selectEntry(uint32_t index) {
    for (int r = 0; r < view.rowCount(); ++r) {
      if (view.rows[static_cast<size_t>(r)].subItems[catalogue::kSubEntryIndex] ==
          std::to_string(index)) {
        view.selectRow(r);
        catalogue::selectPartitionRow(ctx, r);
        return true;
      }
    }
    return false;
  }
  std::string usedStatus(uint32_t index) const {
    for (const catalogue::ListRow& r : view.rows) {
      if (r.subItems[catalogue::kSubEntryIndex] == std::to_string(index)) {
        return r.subItems[catalogue::kSubUsedStatus];
      }
    }
    return "(no row)";
  }
  std::vector<test::WriteRecord> writes() { return stack.target(0).writes(); }
  std::string lastMessage() const {
    return view.messages.shown.empty() ? "(none)" : view.messages.shown.back().text;
  }

  test::DiskStack stack;
  test::FakeManagerView view;
  app::TextTable texts{view, app::kEnglish};
  scsi::DeviceSelection device;
  std::unique_ptr<catalogue::LayoutState> state = std::make_unique<catalogue::LayoutState>();
  catalogue::ManagerState manager;
  catalogue::TitleEditorState titles;
  catalogue::LayoutContext layout{stack.commands(), device, texts, view};
  catalogue::ManagerContext ctx{layout, *state, manager, titles, view};
  std::unique_ptr<TransferBuffers> buffers = std::make_unique<TransferBuffers>();
  ZeroClock clock;
  TransferContext tctx{ctx, *buffers, clock};
};

// A slot as a test describes it.
struct Slot {
  std::string name;
  uint32_t fileSectors = 0;
  bool present = true;
  uint32_t capacity = 0;  // > 0: hasCapacity with this reserved length
  uint64_t lba = 0;       // 0: right after the slot before
};

struct Chain {
  uint32_t length = 1, previous = 0, next = 0;
};

// The 4 table sectors of LSI partition `unit`.
inline std::vector<uint8_t> lsiTable(uint32_t unit, const std::vector<Slot>& slots,
                                     Chain chain = {}) {
  std::vector<uint8_t> table(lsi::kLsiTableBytes, 0);
  lsi::LsiHeader h = lsi::newLsiHeader();
  h.chainLength = chain.length;
  h.partitionNumber = unit;
  h.partitionNumberCopy = unit;
  h.previousPartition = chain.previous;
  h.nextPartition = chain.next;
  h.tableFlag = slots.empty() ? 0 : 1;
  h.entryCount = static_cast<uint32_t>(slots.size());
  uint64_t lba = unitFirst(unit) + lsi::kLsiDataOffsetSectors;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    lsi::LsiEntry e;
    e.entryNumber = static_cast<uint32_t>(i + 1);
    e.fileLba = s.lba != 0 ? s.lba : lba;
    e.fileSectors = s.fileSectors;
    e.inUse = s.present ? 1 : 0;
    e.setName(s.name);
    if (s.capacity > 0) {
      e.hasCapacity = 1;
      e.capacitySectors = s.capacity;
    }
    if (s.present) ++h.activeFileCount;
    lba = e.fileLba + e.occupiedSectors();
    lsi::encodeLsiEntry(e, table.data() + 64 * (i + 1));
  }
  lsi::encodeLsiHeader(h, table.data());
  return table;
}

inline lsi::LsiHeader headerAt(const test::ImageFile& disk, uint32_t unit) {
  return lsi::decodeLsiHeader(disk.read(unitFirst(unit)).data());
}
inline lsi::LsiEntry slotAt(const test::ImageFile& disk, uint32_t unit, uint32_t slot) {
  const test::Sector s = disk.read(unitFirst(unit) + lsi::lsiSlotSector(slot));
  return lsi::decodeLsiEntry(s.data() + lsi::lsiSlotOffset(slot));
}
inline std::vector<uint8_t> tableAt(const test::ImageFile& disk, uint32_t unit) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < 4; ++i) {
    const test::Sector s = disk.read(unitFirst(unit) + i);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  return bytes;
}

// An .lsi file of `bytes` bytes: the magic, then bytes that are never zero (so a zero on the
// disk past the file's end shows the tail was cleared). Files over 1 MiB stay sparse.
inline std::vector<uint8_t> lsiBytes(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(0x41 + i % 23);
  const uint8_t magic[] = {0x84, 0x95, 0x59, 0x48, 0x01};
  std::memcpy(data.data(), magic, std::min(bytes, sizeof magic));
  return data;
}
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}
inline bool writeSparseLsi(const std::string& path, uint64_t bytes) {
  if (!writeFile(path, lsiBytes(16))) return false;
  return ::truncate(path.c_str(), static_cast<off_t>(bytes)) == 0;
}
inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Units 1..7 free but for the LSI partitions given, each a run of one unit of its own.
inline bool writeDisk(test::ImageFile& disk, const std::vector<uint32_t>& lsiUnits) {
  std::vector<SimpleFsEntry> units(kUnits, test::simpleFsUnit(0, 0, 0));
  for (uint32_t u : lsiUnits) units[u] = test::simpleFsUnit(static_cast<uint16_t>(u), 1, 1);
  return disk.ok() && test::writeSimpleFsTable(disk, kUnits, units);
}

}  // namespace dv::transfer::lsitest
