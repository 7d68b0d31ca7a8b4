// Reading an LSI partition's file table: the header, single slots, the space in use, the
// lists of present files and free slots the load/export dialogs offer, and the text listing
// shown for an LSI partition in place of the disc report and the title editor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/disk_context.h"
#include "app/text_table.h"
#include "base/message_port.h"
#include "lsi/lsi_records.h"
#include "scsi/device_address.h"
#include "scsi/disk_commands.h"

namespace dv::lsi {

// The table operations take the disk context every flow is given (the catalogue's
// LayoutContext): the disk and how to talk to it, and the message box for the listing.
using app::DiskContext;

// Text 301, the listing box's caption.
inline constexpr int kLsiListingCaption = 301;

// The 4 table sectors at `start` (error box on a failed read, which leaves zeros). 0 / -1.
int readLsiTable(DiskContext& ctx, uint64_t start, LsiTable& table);
// The header of the partition at `start`; all zero when it holds no LSI table.
LsiHeader readLsiHeader(DiskContext& ctx, uint64_t start);
// Reads the table sector of `slot` (1..31) and decodes the slot; zero for other numbers.
LsiEntry readLsiEntry(DiskContext& ctx, uint64_t start, uint32_t slot);
// The slots in use, present or deleted. The table has room for 31: a damaged header's
// larger count is taken as 31 so no walk reads past the four table sectors.
uint32_t lsiEntryCount(const LsiHeader& header);
// Space in use of slots 1..entryCount, in 512-byte sectors: reserved lengths where a slot
// has one, file lengths otherwise; deleted slots do not count.
uint64_t lsiUsedSectors(DiskContext& ctx, uint64_t start, uint32_t entryCount);
// The same from the 4 table sectors already in memory: a flow that has read and checked the
// table decides from those bytes, so a later bad read cannot change its mind.
uint64_t lsiUsedSectors(DiskContext& ctx, const LsiTable& table, uint32_t entryCount);

// One slot as the load and export dialogs list it.
struct LsiFileRecord {
  uint32_t slot = 0;
  uint32_t tableSector = 0;   // 1..4
  uint32_t sectorOffset = 0;  // byte offset inside that sector
  LsiEntry entry;
  std::string sectorText;   // decimal
  std::string offsetText;   // hexadecimal
  std::string fileName;     // the bytes as the slot holds them
  std::string displayName;  // fileName read in the language's code page, as UTF-8
  std::string lbaText;      // fileLba, 16 hexadecimal digits
  std::string sizeText;     // fileSectors (present files) or capacitySectors (free slots), 8 digits

  // The slot's byte offset inside the 2048-byte table.
  uint32_t tableOffset() const { return sectorOffset + kLsiSectorBytes * (tableSector - 1); }
};
using LsiFileList = std::vector<LsiFileRecord>;

// The partition's own header and count in one go: the partition list's size column and
// the listing box of an LSI row.
uint64_t lsiPartitionUsedSectors(DiskContext& ctx, uint64_t start);
void showLsiPartitionListing(DiskContext& ctx, uint64_t start);

// ---- The chain of LSI partitions -------------------------------------------------------------

enum class LsiLink { Next, Previous };

struct LsiChainWalk {
  std::vector<uint32_t> members;  // partition numbers in walk order, the first one included
  // True when the walk ended on a 0 link. False when it stopped on damage: a member without
  // an LSI table, a number outside the table, or a number seen before (a loop).
  bool complete = false;
};

// First sector of partition `number` (the catalogue knows the layout; this layer does not).
using LsiPartitionStart = std::function<uint64_t(uint32_t number)>;

// Follows nextPartition (or previousPartition) from `first`. Partition numbers at or above
// `partitionLimit` are outside the table. The walk visits each partition at most once, so a
// damaged chain cannot make it loop.
LsiChainWalk walkLsiChain(DiskContext& ctx, uint32_t first, LsiLink link, uint32_t partitionLimit,
                          const LsiPartitionStart& startOf);

// Slots 1..entryCount whose file is present, in slot order.
LsiFileList collectPresentFiles(DiskContext& ctx, uint64_t start, uint32_t entryCount);
// Slots 1..entryCount whose file was deleted, in slot order, sized by their reserved length.
LsiFileList collectFreeSlots(DiskContext& ctx, uint64_t start, uint32_t entryCount);
// The same from the table in memory.
LsiFileList collectFreeSlots(DiskContext& ctx, const LsiTable& table, uint32_t entryCount);

// "%.1f MB" of the whole kilobytes in `sectors` 512-byte sectors.
std::string lsiSizeText(uint64_t sectors);
// The listing text of slots 1..entryCount (UTF-8; file names read in the language's code
// page, the way the PC that loaded them wrote them).
std::string buildLsiListing(DiskContext& ctx, uint64_t start, uint32_t entryCount);
// Shows the listing in a plain OK box captioned with text 301.
void showLsiListing(DiskContext& ctx, uint64_t start, uint32_t entryCount);

}  // namespace dv::lsi
