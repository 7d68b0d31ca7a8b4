// Whether an ISO or DVD image fits the selected partition of a disk other than Simple FS.
// Such an image may run on behind its row's first entry: into the run of units an
// auto-partition disk claims for it, through following partitions in auto-size mode, or as
// a double-layer image into the next partition. The header's 4 sectors, the data and the
// title block behind it must all lie within the extent the list will give the new image.
#pragma once

#include <cstdint>

#include "catalogue/partition_list.h"
#include "catalogue/records.h"
#include "transfer/transfer_sequence.h"

namespace dv::transfer {

// The largest ISO or DVD image (2048-byte sectors) a partition, or a double-layer pair of
// partitions, takes on disks other than Simple FS.
inline constexpr uint32_t kMaxSpreadImageSectors = 4927488;
// VizAdozodCdPartitions disks take ISO images of at most this many sectors.
inline constexpr uint32_t kMaxCdPartitionIsoSectors = 524272;

struct SpreadImage {
  catalogue::ImageKind kind = catalogue::ImageKind::Iso;  // how the list finds its extent
  uint32_t discSectors = 0;       // the header's image size in 2048-byte sectors
  uint64_t dataSectors = 0;       // disk sectors the data takes
  bool cdPartitionLimit = false;  // ISO images: kMaxCdPartitionIsoSectors on VizAdozod disks

  // Header, data and title block, in disk sectors.
  uint64_t needSectors() const;
  // The image size an auto-partition run is claimed for (covers the data).
  uint32_t runSectors() const;
};

struct SpreadFit {
  bool fits = false;
  uint32_t entries = 1;      // table entries the image takes from the row's first on
  uint64_t titleSector = 0;  // the last sector of the new image's extent
};

SpreadFit checkSpreadFit(catalogue::ManagerContext& ctx, const TransferTarget& target,
                         const SpreadImage& image);

}  // namespace dv::transfer
