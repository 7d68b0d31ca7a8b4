#include "transfer/spread_fit.h"

#include <algorithm>

#include "catalogue/copier_format.h"
#include "catalogue/disk_session.h"
#include "catalogue/layout.h"

namespace dv::transfer {

namespace {

using catalogue::DiskKind;
using catalogue::ImageKind;

constexpr uint32_t kAutoSizeLastEntry = 225;
constexpr uint32_t kAutoSizeLastCdPartitionEntry = 215;

bool holdsImage(catalogue::ManagerContext& ctx, uint64_t firstSector) {
  catalogue::readImageKind(ctx.layout, ctx.state, firstSector);
  return catalogue::hasImageSignature(ctx.state.headerBuffer.data());
}

// A CD, DVD, ISO or LSI image stops an auto-size image from running on; a BD image or
// none does not.
bool blocksAutoSize(catalogue::ManagerContext& ctx, uint64_t firstSector) {
  const ImageKind kind = catalogue::readImageKind(ctx.layout, ctx.state, firstSector);
  return kind == ImageKind::Cd || kind == ImageKind::Dvd || kind == ImageKind::Iso ||
         kind == ImageKind::Lsi;
}

// Auto-size mode: the image covers its own partition and as many following ones as it
// needs, each of them free of CD, DVD, ISO and LSI images.
bool autoSizeFits(catalogue::ManagerContext& ctx, const TransferTarget& target,
                  const SpreadImage& image) {
  const catalogue::LayoutState& state = ctx.state;
  const uint64_t capacity = target.entrySectors;
  const bool ownRoom = capacity >= image.needSectors();
  const uint32_t bound = state.diskKind == DiskKind::VizAdozodCdPartitions
                             ? kAutoSizeLastCdPartitionEntry
                             : kAutoSizeLastEntry;
  uint64_t covered = capacity / 4;
  for (uint64_t i = uint64_t{target.row.entryIndex} + 1;; ++i) {
    if (i > bound && !ownRoom) return false;
    if (covered >= image.discSectors) return true;
    if (i >= state.entriesInUse()) return false;
    const catalogue::PartitionEntry entry =
        catalogue::readPartitionEntry(state, static_cast<uint32_t>(i));
    if (entry.sizeSectors == 0) return false;
    if (blocksAutoSize(ctx, state.base() + entry.startLba)) return false;
    covered += entry.sizeSectors / 4;
  }
}

// The fixed rules: the partition's own room, the largest images, and the double-layer
// zone where the image takes the next partition too.
bool fixedFits(catalogue::ManagerContext& ctx, const TransferTarget& target,
               const SpreadImage& image) {
  const DiskKind disk = ctx.state.diskKind;
  const uint64_t capacity = target.entrySectors;
  const uint32_t s = image.discSectors;
  const bool tooSmall = capacity < image.needSectors();
  if (image.cdPartitionLimit && disk == DiskKind::VizAdozodCdPartitions &&
      s > kMaxCdPartitionIsoSectors) {
    return false;
  }
  if (s > kMaxSpreadImageSectors) return false;
  const bool doubleLayer = s > static_cast<uint32_t>(catalogue::kDoubleLayerSectors) &&
                           capacity < catalogue::kDoubleLayerPartitionSectors;
  if (!doubleLayer || tooSmall) return !tooSmall;
  if (target.row.entries >= 2) return true;
  // The next row's partition must be there and free.
  const int next = ctx.view.selectedRow() + 1;
  if (next >= ctx.view.rowCount()) return false;
  const catalogue::SelectedRow nextRow = catalogue::DiskSession::selectedRowOf(ctx.view.row(next));
  return !holdsImage(ctx, nextRow.firstSector);
}

}  // namespace

uint64_t SpreadImage::needSectors() const {
  return catalogue::kImageHeaderSectors +
         std::max<uint64_t>(uint64_t{discSectors} * 4, dataSectors) + 1;
}

uint32_t SpreadImage::runSectors() const {
  const uint64_t sectors = std::max<uint64_t>(discSectors, (dataSectors + 3) / 4);
  return static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xFFFFFFFFu));
}

SpreadFit checkSpreadFit(catalogue::ManagerContext& ctx, const TransferTarget& target,
                         const SpreadImage& image) {
  SpreadFit fit;
  catalogue::LayoutState& state = ctx.state;
  const uint32_t p = target.row.entryIndex;
  const uint64_t first = target.firstSector;

  if (state.diskKind == DiskKind::AutoPartition) {
    // The run's units hold the header, the data and the title block with room to spare.
    const uint32_t units = catalogue::fitRun(state, p, image.runSectors(), target.entrySectors);
    if (units == 0) return fit;
    fit.entries = units;
    fit.titleSector = first + uint64_t{units} * target.entrySectors - 1;
    fit.fits = uint64_t{units} * target.entrySectors >= image.needSectors();
    return fit;
  }

  if (!(catalogue::isAutoSizeTable(state) ? autoSizeFits(ctx, target, image)
                                          : fixedFits(ctx, target, image))) {
    return fit;
  }
  // The list finds the title block at the end of the extent the layout gives the image;
  // the header and the data must end in front of it.
  const catalogue::Extent extent = catalogue::usedExtent(
      ctx.layout, state, p, image.kind,
      static_cast<int32_t>(std::min<uint32_t>(image.discSectors, 0x7FFFFFFF)), false);
  fit.entries = extent.entries;
  fit.titleSector = extent.lastSector;
  fit.fits = extent.lastSector >= first && extent.lastSector - first + 1 >= image.needSectors();
  return fit;
}

}  // namespace dv::transfer
