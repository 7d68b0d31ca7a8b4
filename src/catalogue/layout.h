// The copier disk's layout: finding it, reading the header and partition table, the image
// kind and extent of a partition, and the runs of units on auto-partition disks. All state
// lives in one LayoutState object; the disk is reached only through a LayoutContext.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/disk_context.h"
#include "app/text_table.h"
#include "base/message_port.h"
#include "catalogue/copier_format.h"
#include "catalogue/records.h"
#include "scsi/device_address.h"
#include "scsi/disk_commands.h"

namespace dv::catalogue {

// What the layout operations need from the rest of the program: commands, device, texts,
// messages. The LSI table takes the same context.
using LayoutContext = app::DiskContext;

// Entries of the per-partition image size table kept for Simple FS disks.
inline constexpr size_t kSimpleFsSizeEntries = 1024;

// The layout state of the open copier disk. Build a fresh one per disk (tests do); it is
// large, so keep it on the heap or in a long-lived owner.
struct LayoutState {
  DiskKind diskKind = DiskKind::VeRevuve;
  bool layoutBaseInUse = false;  // a PC partition lies in front of the copier's layout
  uint64_t layoutBase = 0;       // 0 whenever the flag is clear
  DiskHeader header;             // as parsed by the last locateLayout / readLayout
  // Where the 16-sector table area was read from: layoutBase, or the relocated table of a
  // disk with more than 224 entries. claimRun / freeRun write it back to the same place.
  uint32_t tableAreaLba = 0;
  std::array<uint8_t, kTableAreaBytes> tableArea{};
  std::array<uint8_t, kSimpleFsAreaBytes> simpleFsArea{};
  // Simple FS: image size in 512-byte sectors of each listed partition.
  std::array<uint32_t, kSimpleFsSizeEntries> simpleFsImageSizes{};
  // Simple FS: the entry indexes of the rows of the current list page, in list order.
  std::vector<uint32_t> simpleFsRowIndexes;
  // The 4 sectors readImageKind read last.
  std::array<uint8_t, kImageHeaderBytes> headerBuffer{};
  // Scratch area for the Simple FS run walk (the table read from layoutBase + 1).
  std::array<uint8_t, kSimpleFsAreaBytes> runScanArea{};

  uint64_t base() const { return layoutBaseInUse ? layoutBase : 0; }
  // partitionCount cut to the entries the table area in use actually holds.
  uint32_t entriesInUse() const;
};

// Finds the copier layout on the selected device: at sector 0, else behind the first
// partition of a PC boot record. Sets layoutBase and its flag, a first DiskKind, and the
// device's largeDisk flag. A disk whose sectors are not 512 bytes has no layout for us.
bool locateLayout(LayoutContext& ctx, LayoutState& state);

// Reads header and table areas again (with error boxes), follows a relocated table,
// decides DiskKind and returns the header. The caller checks diskSignatureOf() for an
// uninitialised disk.
DiskHeader readLayout(LayoutContext& ctx, LayoutState& state);

// Entry i from the table area in memory; an entry outside the table in use reads as zeros.
PartitionEntry readPartitionEntry(const LayoutState& state, uint32_t index);
// Simple FS form of entry i from the 128-sector area (zeros outside the table in use).
SimpleFsEntry readSimpleFsEntry(const LayoutState& state, uint32_t index);
// First sector of partition i, layoutBase included (fixed unit positions on Simple FS).
uint64_t partitionStart(const LayoutState& state, uint32_t index);

// Auto-size mode of a CD or DVD copier's table: entry 0 only marks the mode (10 GiB from
// sector 0), and an image runs on through as many partitions as it needs.
bool isAutoSizeTable(const LayoutState& state);

// Reads the 4 header sectors at `firstSector` into state.headerBuffer (error box on a
// failed read) and tells the kind; None when the read failed or there is no signature.
ImageKind readImageKind(LayoutContext& ctx, LayoutState& state, uint64_t firstSector);

// Zero-fills the kind's header bytes of `destination` (1535, 1139 or 55), then copies
// them from the disk when the read worked and the signature is there. Other kinds, or a
// destination too small, leave it alone and give false.
bool readImageHeader(LayoutContext& ctx, LayoutState& state, ImageKind kind, uint64_t firstSector,
                     std::span<uint8_t> destination);
// The same, telling a header that is not there from one that could not be read (the
// command error box has been shown): an export must stop on the second, not write zeros.
enum class HeaderRead { Found, Missing, Failed };
HeaderRead readImageHeaderChecked(LayoutContext& ctx, LayoutState& state, ImageKind kind,
                                  uint64_t firstSector, std::span<uint8_t> destination);

// Zero-fills the 512-byte destination, then copies the title block at `lastSector` into
// it when it was read and carries the exact-case signature. True when copied.
bool readTitleBlock(LayoutContext& ctx, LayoutState& state, uint64_t lastSector,
                    std::span<uint8_t, kTitleBlockBytes> destination);

struct Extent {
  uint64_t lastSector = 0;
  uint32_t entries = 1;      // table entries the partition's row spans
  bool doubleLayer = false;  // the image spilled into the next entry as a DL image
};

// Last sector of the image's extent and the entries it spans. `imageSize` is in
// 2048-byte sectors; `titleEditRan` is the title editor's flag (see simpleFsRunEnd).
// On Simple FS disks it records the image size in the per-partition size table.
Extent usedExtent(LayoutContext& ctx, LayoutState& state, uint32_t index, ImageKind kind,
                  int32_t imageSize, bool titleEditRan);

// Simple FS: last sector of the run that begins at entry `index`. Once the title editor
// has run, the −112 probe for an older run end is skipped.
uint64_t simpleFsRunEnd(LayoutContext& ctx, LayoutState& state, uint32_t index, bool titleEditRan);

// The stretches that reading the title block of the image at entry `index` reads (with
// usedExtent and readTitleBlock), for reading them ahead: the title block, or on Simple FS
// the stretch at the run's end that the probe for an older run end reads. Reads only the
// Simple FS table from layoutBase + 1, as simpleFsRunEnd does. Empty for kinds without one.
std::vector<scsi::SectorExtent> titleBlockReads(LayoutContext& ctx, LayoutState& state,
                                                uint32_t index, ImageKind kind, int32_t imageSize,
                                                bool titleEditRan);

// Units of `unitSize` sectors an image of `imageSize` 2048-byte sectors needs on an
// auto-partition disk; 0 when the unit size is 0. May exceed kMaxRunUnits.
uint32_t unitsNeeded(uint32_t imageSize, uint32_t unitSize);
// The number of units when a run for the image can start at entry `index`, else 0.
uint32_t fitRun(const LayoutState& state, uint32_t index, uint32_t imageSize, uint32_t unitSize);
// Marks the run in both table copies and writes the table area back. False, and nothing
// written, when the table cannot be re-established ("Error" box) or the run cannot be held.
bool claimRun(LayoutContext& ctx, LayoutState& state, uint32_t index, uint32_t imageSize,
              uint32_t unitSize);
// Clears the run starting at `index` in both copies and writes the table area back.
// True when nothing needed freeing or the write worked.
bool freeRun(LayoutContext& ctx, LayoutState& state, uint32_t index);

}  // namespace dv::catalogue
