// Facts of the copier's disk format that more than one part of the program relies on: the
// layout reads them, the partition list shows them and the sample-disk builder writes them.
// Field offsets and record sizes stay with their records (records.h).
#pragma once

#include <cstdint>

#include "catalogue/records.h"

namespace dv::catalogue {

// 1 GiB in 512-byte sectors: a Simple FS unit, and the step of the sizes the list shows.
inline constexpr uint32_t kGigabyteSectors = 2097152;
static_assert(kGigabyteSectors == kSimpleFsUnitSectors);
// A DVD copier whose partitions are at most this large keeps CD partitions (VizAdozod).
inline constexpr uint32_t kCdPartitionMaxSectors = 2097152;
// From this partition size on, a DVD copier's partitions are DL partitions.
inline constexpr uint32_t kDlPartitionSectors = 9856617;
// A table of more entries has no room for its second copy: the copier keeps the whole
// 16-sector table area near the end of partition 0 instead ...
inline constexpr uint32_t kLargeTableEntries = 224;
// ... ending this many sectors before that partition's end.
inline constexpr uint64_t kRelocatedTableBack = 152;
// Older copiers end a Simple FS run this many sectors before its last unit's end.
inline constexpr uint64_t kOlderRunEndBack = 112;
// Image headers of a DVD larger than this many 2048-byte sectors are double-layer.
inline constexpr int32_t kDoubleLayerSectors = 2298496;
// A partition below this size (512-byte sectors) cannot hold a double-layer image alone.
inline constexpr uint32_t kDoubleLayerPartitionSectors = 19713232;
// Sectors an auto-partition run needs beyond the image: header, title block and slack.
inline constexpr uint32_t kImageOverheadSectors = 152;
// A run length is kept in a signed byte on the disk.
inline constexpr uint32_t kMaxRunUnits = 127;

}  // namespace dv::catalogue
