// What the LSI load, export and delete flows share: the selected row, the chain of LSI
// partitions over the layout's unit positions, and the patching of a member's header.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/partition_list.h"
#include "catalogue/write_fence.h"
#include "lsi/lsi_table.h"

namespace dv::transfer {

// The view's selected row as numbers; false without a usable selection.
struct LsiRow {
  int position = -1;           // in the list
  catalogue::SelectedRow row;  // with the table entries it spans
};
bool selectedLsiRow(catalogue::ManagerContext& ctx, LsiRow& selected);

// Follows the chain from `first` over the units of the open Simple FS disk.
lsi::LsiChainWalk walkChain(catalogue::ManagerContext& ctx, uint32_t first, lsi::LsiLink link);

// One chain member's 4 header sectors as read, and as they are to be written.
struct LsiMemberHeader {
  uint32_t member = 0;
  lsi::LsiTable before{};
  lsi::LsiTable after{};
};

// Reads the header sectors of each member (error box on a failed read). False when one
// could not be read or no longer carries an LSI table.
bool readMemberHeaders(catalogue::ManagerContext& ctx, const std::vector<uint32_t>& members,
                       std::vector<LsiMemberHeader>& headers);

// Adds each member's header sectors to the fence; false when one of them is not a sound
// unit of its own.
bool fenceMemberHeaders(catalogue::ManagerContext& ctx, catalogue::WriteFence& fence,
                        const std::vector<uint32_t>& members);

// Patches the big-endian 32-bit field at `offset` of a header.
void patchHeaderField(lsi::LsiTable& table, size_t offset, uint32_t value);
inline constexpr size_t kChainLengthAt = 20;
inline constexpr size_t kPreviousAt = 28;
inline constexpr size_t kNextAt = 36;

}  // namespace dv::transfer
