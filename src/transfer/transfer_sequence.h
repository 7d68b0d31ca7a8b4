// The load and export sequences every format follows. A load writes the copier's records in
// an order that keeps the disk consistent at every command: the old title block is cleared,
// the image header goes down with its signature blank, then the data, and only then the
// complete header, so a load torn at any point leaves a partition that lists as empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/text_table.h"
#include "catalogue/records.h"
#include "catalogue/title_editor.h"
#include "transfer/image_file.h"
#include "transfer/transfer_engine.h"

namespace dv::transfer {

// The partition a load or export works on, as the selected row gives it.
struct TransferTarget {
  catalogue::SelectedRow row;
  uint64_t firstSector = 0;   // of the image header (Simple FS: the entry's own unit)
  uint32_t entrySectors = 0;  // size of the row's first table entry
  bool simpleFs = false;
  bool autoPartition = false;
};

class LoadFormat {
 public:
  virtual ~LoadFormat() = default;
  virtual const char* openDialog() const = 0;
  // Reads and checks the file's header: Ok, BadFile or FileError.
  virtual TransferResult validate(ImageFile& file) = 0;
  // The image information report of the file, shown for confirmation.
  virtual std::string description(app::TextTable& texts) const = 0;
  virtual catalogue::ImageKind kind() const = 0;
  // Bytes of image data in the file (what a Simple FS run is claimed for).
  virtual uint64_t dataBytes() const = 0;
  // Disk sectors the data takes once on the disk (each track rounded up to whole sectors).
  virtual uint64_t dataSectors() const = 0;
  // Other disks: Ok when the image fits the target, else the message was shown and the
  // result says how the load ends. The header's 4 sectors and the title block count.
  virtual TransferResult checkFit(catalogue::ManagerContext& ctx, const TransferTarget& target);
  // The sector the list will read the new image's title block from (disks other than
  // Simple FS); by default the last sector of the row's first entry.
  virtual uint64_t newTitleSector(const TransferTarget& target) const;
  // Table entries the new image takes from the row's first on (disks other than Simple FS),
  // as checkFit found them; 0 when it stays within the row's own entries.
  virtual uint32_t spannedEntries() const { return 0; }
  // How a copy on a Simple FS run moves between units.
  virtual UnitRule unitRule() const { return UnitRule::Cut; }
  // The complete image header (2048 bytes).
  virtual void buildHeader(std::span<uint8_t> header) const = 0;
  virtual int64_t trackCount() const = 0;
  // Copies the data from the file, track after track, from `lba` on.
  virtual TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) = 0;
  // Auto-partition disks: the run claimed after the complete header.
  virtual uint32_t runImageSectors() const = 0;
  virtual uint32_t runUnitSectors(const TransferTarget& target) const = 0;

 protected:
  // Message 153 ("This partition is too small to load !") and Quiet.
  static TransferResult refuseTooSmall(catalogue::ManagerContext& ctx);
};

class ExportFormat {
 public:
  virtual ~ExportFormat() = default;
  virtual const char* saveDialog() const = 0;
  virtual catalogue::ImageKind kind() const = 0;
  // Before the file is created: Ok, or BadFile (message 136) for a header the file
  // cannot hold.
  virtual TransferResult checkHeader(std::span<const uint8_t>) { return TransferResult::Ok; }
  // Writes the file's header record from the partition's 2048-byte image header (zeros
  // when the partition has none): Ok or FileError.
  virtual TransferResult writeFileHeader(ImageFile& file, std::span<const uint8_t> header) = 0;
  virtual int64_t trackCount() const = 0;
  // Copies the data from the disk, from `lba` on, into the file.
  virtual TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) = 0;
  virtual UnitRule unitRule() const { return UnitRule::Cut; }
  // A failed export: deletes whatever files the format created besides the first.
  virtual void discardFiles() {}
};

// The load and export sequences on the selected row. `path`, when not empty, stands for the
// file dialog's answer (the CLI names the file on its command line).
TransferResult runLoad(TransferContext& ctx, LoadFormat& format, const std::string& path = {});
TransferResult runExport(TransferContext& ctx, ExportFormat& format, const std::string& path = {});

}  // namespace dv::transfer
