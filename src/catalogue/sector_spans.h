// Stretches of disk sectors and the questions the write fence and the disk audit both ask of
// them: do two stretches overlap, does one stay within the disk, does it keep clear of the
// sectors that hold the layout itself. One answer for both, so that what the audit calls
// damage is exactly what makes a write refuse.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/layout.h"

namespace dv::catalogue {

struct SectorSpan {
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t end() const { return first + count; }  // one past the last sector
  uint64_t last() const { return first + count - 1; }
};

inline bool overlaps(SectorSpan a, SectorSpan b) {
  return a.count != 0 && b.count != 0 && a.first < b.end() && b.first < a.end();
}

// True when the whole span lies in a disk of `diskSectors` sectors (0: no capacity known).
inline bool withinDisk(SectorSpan span, uint64_t diskSectors) {
  return span.end() >= span.first && span.end() <= diskSectors;
}

// Sectors no action on a row may write: everything in front of the layout's end (a PC
// partition, the boot record, the disk header and its table) and a relocated table.
std::vector<SectorSpan> reservedSpans(const LayoutState& state);
// The part of reservedSpans() in front of the first partition: boot record, header, table.
SectorSpan layoutFront(const LayoutState& state);
bool clearOfReserved(const LayoutState& state, SectorSpan span);

// The sectors of a table entry (disks other than Simple FS), layoutBase included.
SectorSpan entrySpan(const LayoutState& state, const PartitionEntry& entry);
// The sectors of Simple FS unit `unit`.
SectorSpan unitSpan(const LayoutState& state, uint32_t unit);

// The disk's size in sectors as READ CAPACITY gives it; 0 when it does not answer.
uint64_t diskSectors(LayoutContext& ctx);

}  // namespace dv::catalogue
