// The write fence: before an action writes to a row of the partition list, the layout says
// whether that row is sound and its own, and which sectors the action may touch. A damaged
// table makes the program refuse instead of guessing: an entry moved onto sector 0, onto
// another image's title block, or a run mark that swallowed the next image would otherwise
// turn a title edit or a load into the destruction of someone else's master.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/layout.h"
#include "catalogue/sector_spans.h"
#include "catalogue/title_editor.h"

namespace dv::catalogue {

class WriteFence {
 public:
  // A fence that allows nothing.
  WriteFence() = default;

  bool sound() const { return sound_; }
  // True when every sector of [lba, lba + count) lies inside one of the fence's spans.
  bool allows(uint64_t lba, uint64_t count) const;
  const std::vector<SectorSpan>& spans() const { return spans_; }

  // Used by the builders below; a span added makes the fence sound.
  void add(SectorSpan span);

 private:
  bool sound_ = false;
  std::vector<SectorSpan> spans_;
};

// Disks other than Simple FS: the row starting at `row.entryIndex` and spanning
// `row.entries` table entries. Sound when the entries are in the table, lie one after the other
// within the disk, keep clear of the table areas and of every entry outside the row, carry the run
// marks their run claims (auto-partition disks), and the row's first sector and count stay inside
// them. The fence is then the entries' sectors. Simple FS disks: the row must start at its entry's
// unit and the entry must be free or the first of its own run; the fence is the units of that run
// (or the entry's unit alone).
WriteFence rowWriteFence(LayoutContext& ctx, LayoutState& state, const SelectedRow& row);

// Disks other than Simple FS, a load whose image runs on behind its row: the row's fence
// (as rowWriteFence gives it) grown to `entries` table entries. Each entry
// behind the row must follow the one before directly, have a size, carry no run mark
// (auto-partition disks) and keep clear of the table areas and every other entry.
WriteFence spreadWriteFence(LayoutContext& ctx, LayoutState& state, const SelectedRow& row,
                            uint32_t entries);

// Simple FS: the units of the entries `units` (a run being loaded), each within the disk
// and free or owned by `owner` in the table in memory.
WriteFence simpleFsUnitsFence(LayoutContext& ctx, LayoutState& state, uint32_t owner,
                              const std::vector<uint32_t>& units);

// Simple FS, the LSI chain: the writes an LSI load or delete makes outside its own row. Each
// adds exactly the sectors named and nothing when the place is not sound, so a fence only
// ever grows by what the action is known to write.
// The 4 header sectors of LSI partition `member`: its unit lies within the disk and clear of
// the table, and its entry is free or the first unit of its own run.
bool addLsiHeaderSectors(LayoutContext& ctx, LayoutState& state, WriteFence& fence,
                         uint32_t member);
// The one table sector that holds the Simple FS entry `index` (1 .. entries in use - 1).
bool addSimpleFsEntrySector(const LayoutState& state, WriteFence& fence, uint32_t index);
// That sector's number.
uint64_t simpleFsEntrySector(const LayoutState& state, uint32_t index);

}  // namespace dv::catalogue
