/*
 * Reads an LSI partition's four table sectors through the disk context and turns slots into sizes,
 * dialog records and a text listing. SlotWalk is the one source of slot entries. It either decodes
 * from a table already in memory or reads each table sector on first use, and usedSectors, collect
 * and buildLsiListing all walk slots 1..min(entryCount, 31) through it. The partition-level
 * helpers read the header first to get that count. walkLsiChain follows partition links, checking
 * each member's table signature before taking its link.
 */
#include "lsi/lsi_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "app/code_page.h"
#include "base/number_text.h"

namespace dv::lsi {

namespace {

int readSectors(DiskContext& ctx, uint64_t lba, uint32_t count, uint8_t* buffer) {
  return ctx.commands.readSectors(ctx.device.address, kLsiSectorBytes, lba, count, buffer, true,
                                  ctx.device.useShortCommands);
}

// Walks slots 1..count reading each table sector once, when the walk first reaches it, so
// a bad sector costs one error box and only the slots it holds.
class SlotWalk {
 public:
  SlotWalk(DiskContext& ctx, uint64_t start) : ctx_(ctx), start_(start) {}
  // Over a table already in memory: nothing is read.
  SlotWalk(DiskContext& ctx, const LsiTable& table) : ctx_(ctx), start_(0), table_(&table) {}

  // In memory the table is contiguous, so slot 9 sits at 9 * 64 = 576, the same byte as sector 1,
  // offset 64 on disk.
  LsiEntry entry(uint32_t slot) {
    if (table_ != nullptr) return decodeLsiEntry(table_->data() + slot * kLsiRecordBytes);
    const uint32_t sector = lsiSlotSector(slot);
    // loaded_ starts at 4, a sector no slot 1..31 maps to, so the first call always reads. Walking
    // slots in order then reads each of sectors 0..3 at most once.
    if (sector != loaded_) {
      readSectors(ctx_, start_ + sector, 1, buffer_.data());
      loaded_ = sector;
    }
    return decodeLsiEntry(buffer_.data() + lsiSlotOffset(slot));
  }

 private:
  DiskContext& ctx_;
  uint64_t start_;
  uint32_t loaded_ = kLsiTableSectors;  // none yet
  std::array<uint8_t, kLsiSectorBytes> buffer_{};
  const LsiTable* table_ = nullptr;
};

// Caps the header's count at the 31 slots the table holds; a count of 0 walks nothing.
uint32_t slotsToWalk(uint32_t entryCount) {
  return std::min(entryCount, kLsiMaxSlots);
}

std::string format(const char* pattern, auto... values) {
  std::array<char, 128> text{};
  std::snprintf(text.data(), text.size(), pattern, values...);
  return text.data();
}

std::string displayName(DiskContext& ctx, const LsiEntry& entry) {
  return app::decodeText(entry.name(), app::codePageFor(ctx.texts.language()));
}

LsiFileRecord fileRecord(DiskContext& ctx, uint32_t slot, const LsiEntry& entry, uint32_t size) {
  LsiFileRecord r;
  r.slot = slot;
  // Table sectors are shown 1-based: slot 9 gives tableSector 2 and sectorOffset 64, shown as "2"
  // and "40".
  r.tableSector = lsiSlotSector(slot) + 1;
  r.sectorOffset = lsiSlotOffset(slot);
  r.entry = entry;
  r.sectorText = format("%u", r.tableSector);
  r.offsetText = format("%X", r.sectorOffset);
  r.fileName = entry.name();
  r.displayName = displayName(ctx, entry);
  r.lbaText = format("%016" PRIX64, entry.fileLba);
  r.sizeText = format("%08X", size);
  return r;
}

template <typename Keep>
LsiFileList collect(DiskContext& ctx, SlotWalk walk, uint32_t entryCount, Keep keep) {
  LsiFileList list;
  for (uint32_t slot = 1; slot <= slotsToWalk(entryCount); ++slot) {
    const LsiEntry e = walk.entry(slot);
    if (keep(e)) {
      // Present files are sized by file length and deleted slots by reserved length, matching the
      // dialog each list feeds.
      list.push_back(fileRecord(ctx, slot, e, e.present() ? e.fileSectors : e.capacitySectors));
    }
  }
  return list;
}

}  // namespace

int readLsiTable(DiskContext& ctx, uint64_t start, LsiTable& table) {
  return readSectors(ctx, start, kLsiTableSectors, table.data());
}

LsiHeader readLsiHeader(DiskContext& ctx, uint64_t start) {
  LsiTable table{};
  // A failed read or missing signature yields the all-zero header. Its entryCount of 0 makes the
  // partition-level helpers below walk no slots.
  if (readLsiTable(ctx, start, table) != 0 || !hasLsiSignature(table.data())) return LsiHeader{};
  return decodeLsiHeader(table.data());
}

LsiEntry readLsiEntry(DiskContext& ctx, uint64_t start, uint32_t slot) {
  // Slot 0 is where the header lies, so slot 0 and numbers past 31 return an empty entry without a
  // read.
  if (slot < 1 || slot > kLsiMaxSlots) return LsiEntry{};
  return SlotWalk(ctx, start).entry(slot);
}

uint32_t lsiEntryCount(const LsiHeader& header) {
  return std::min(header.entryCount, kLsiMaxSlots);
}

namespace {

uint64_t usedSectors(SlotWalk walk, uint32_t entryCount) {
  uint64_t used = 0;
  for (uint32_t slot = 1; slot <= slotsToWalk(entryCount); ++slot) {
    const LsiEntry e = walk.entry(slot);
    if (e.present()) used += e.usedSectors();
  }
  return used;
}

bool isFree(const LsiEntry& e) {
  return !e.present();
}

}  // namespace

uint64_t lsiUsedSectors(DiskContext& ctx, uint64_t start, uint32_t entryCount) {
  return usedSectors(SlotWalk(ctx, start), entryCount);
}

uint64_t lsiUsedSectors(DiskContext& ctx, const LsiTable& table, uint32_t entryCount) {
  return usedSectors(SlotWalk(ctx, table), entryCount);
}

LsiFileList collectPresentFiles(DiskContext& ctx, uint64_t start, uint32_t entryCount) {
  return collect(ctx, SlotWalk(ctx, start), entryCount,
                 [](const LsiEntry& e) { return e.present(); });
}

LsiFileList collectFreeSlots(DiskContext& ctx, uint64_t start, uint32_t entryCount) {
  return collect(ctx, SlotWalk(ctx, start), entryCount, isFree);
}

LsiFileList collectFreeSlots(DiskContext& ctx, const LsiTable& table, uint32_t entryCount) {
  return collect(ctx, SlotWalk(ctx, table), entryCount, isFree);
}

std::string lsiSizeText(uint64_t sectors) {
  // Kilobytes are whole. For example, 3 sectors give 1536 bytes and 1 KB, while 3000 sectors give
  // 1500 KB, and 1500 / 1024 ≈ 1.46 is passed to oneDecimal.
  const uint64_t kilobytes = sectors * kLsiSectorBytes / 1024;
  return oneDecimal(static_cast<double>(kilobytes) / 1024.0) + " MB";
}

std::string buildLsiListing(DiskContext& ctx, uint64_t start, uint32_t entryCount) {
  const std::string separator = std::string(70, '-') + "\n";
  std::string text = separator;
  SlotWalk walk(ctx, start);
  for (uint32_t slot = 1; slot <= slotsToWalk(entryCount); ++slot) {
    const LsiEntry e = walk.entry(slot);
    text += format("[No:%u]\n", slot);
    if (!e.present()) {
      text += "FileSize:" + lsiSizeText(e.capacitySectors) + " [Deleted]\n";
      continue;
    }
    text += "FileName:" + displayName(ctx, e) + " FileSize:" + lsiSizeText(e.fileSectors);
    if (e.hasCapacity == 1) text += " Maximize size:" + lsiSizeText(e.capacitySectors);
    text += "\n";
  }
  text += separator;
  // This counts the slots walked, deleted ones included, not the present files.
  text += format("[File Count:%u]\n", slotsToWalk(entryCount));
  text += separator;
  return text;
}

void showLsiListing(DiskContext& ctx, uint64_t start, uint32_t entryCount) {
  ctx.messages.showMessage(buildLsiListing(ctx, start, entryCount),
                           ctx.texts.messageText(kLsiListingCaption), kBoxPlain);
}

uint64_t lsiPartitionUsedSectors(DiskContext& ctx, uint64_t start) {
  return lsiUsedSectors(ctx, start, lsiEntryCount(readLsiHeader(ctx, start)));
}

void showLsiPartitionListing(DiskContext& ctx, uint64_t start) {
  showLsiListing(ctx, start, lsiEntryCount(readLsiHeader(ctx, start)));
}

LsiChainWalk walkLsiChain(DiskContext& ctx, uint32_t first, LsiLink link, uint32_t partitionLimit,
                          const LsiPartitionStart& startOf) {
  LsiChainWalk walk;
  std::set<uint32_t> seen;
  uint32_t number = first;
  // Each step adds a new number below the limit, so at most partitionLimit steps are taken.
  while (number != 0 && number < partitionLimit && seen.insert(number).second) {
    LsiTable table{};
    // A member is recorded only after its table reads and carries the signature; a bad member ends
    // the walk unlisted and incomplete.
    if (readLsiTable(ctx, startOf(number), table) != 0 || !hasLsiSignature(table.data())) {
      return walk;
    }
    walk.members.push_back(number);
    const LsiHeader h = decodeLsiHeader(table.data());
    number = link == LsiLink::Next ? h.nextPartition : h.previousPartition;
    // complete is set only when a valid member links to 0. A chain 1, 2, 0 gives members 1 and 2
    // with complete true, while 1, 2, 1 gives the same members with complete false.
    if (number == 0) walk.complete = true;
  }
  return walk;
}

}  // namespace dv::lsi
