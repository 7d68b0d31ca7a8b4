// .dvm files: the PC-side container of a DVD or BD image. A 4124-byte header record (the
// extents of the image) and the data of every extent back to back, spread over volume
// files of at most 2 GiB each: movie.dvm, movie.dvm.001, movie.dvm.002, ...
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "catalogue/control_names.h"
#include "catalogue/records.h"
#include "transfer/spread_fit.h"
#include "transfer/transfer_sequence.h"

namespace dv::transfer {

// No volume holds more than this (the first one counts the header too).
inline constexpr uint64_t kDvmVolumeBytes = uint64_t{1} << 31;
inline constexpr uint32_t kDvmSectorBytes = 2048;

// Name of volume `number` (1, 2, ...) behind the first volume `first`.
std::string dvmVolumeName(const std::string& first, uint32_t number);

// A record without extents stands for one extent over the whole image.
void normaliseDvmRecord(catalogue::DvmFileRecord& record);

// Sectors of extent k; 0 for an extent that ends in front of its start.
uint64_t dvmExtentSectors(const catalogue::DvmFileRecord& record, size_t k);

// Reads on from one volume into the next when a volume ends, also inside a chunk.
class DvmVolumeReader : public ByteSource {
 public:
  explicit DvmVolumeReader(ImageFile& first) : first_(first) {}
  size_t read(uint8_t* buffer, size_t length) override;

 private:
  ImageFile& first_;
  ImageFile next_;
  uint32_t volume_ = 0;
};

// Writes the data behind the header, opening the next volume before a write that would
// take the current one past the limit: a write never straddles two volumes.
class DvmVolumeWriter : public ByteSink {
 public:
  DvmVolumeWriter(ImageFile& first, uint64_t volumeBytes)
      : first_(first), limit_(volumeBytes), used_(catalogue::kDvmRecordBytes) {}
  bool write(const uint8_t* buffer, size_t length) override;
  // Volumes opened behind the first.
  uint32_t extraVolumes() const { return volume_; }

 private:
  ImageFile& first_;
  ImageFile next_;
  uint64_t limit_;
  uint64_t used_;
  uint32_t volume_ = 0;
};

class DvmLoad : public LoadFormat {
 public:
  const char* openDialog() const override { return catalogue::ui::OpenDialog_DVM; }
  TransferResult validate(ImageFile& file) override;
  std::string description(app::TextTable& texts) const override;
  catalogue::ImageKind kind() const override { return catalogue::ImageKind::Dvd; }
  uint64_t dataBytes() const override;
  uint64_t dataSectors() const override { return dataBytes() / 512; }
  TransferResult checkFit(catalogue::ManagerContext& ctx, const TransferTarget& target) override;
  uint64_t newTitleSector(const TransferTarget&) const override { return fit_.titleSector; }
  uint32_t spannedEntries() const override { return fit_.entries; }
  UnitRule unitRule() const override { return UnitRule::Dvm; }
  void buildHeader(std::span<uint8_t> header) const override;
  int64_t trackCount() const override { return record_.extentCount; }
  TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) override;
  uint32_t runImageSectors() const override { return spread().runSectors(); }
  uint32_t runUnitSectors(const TransferTarget& target) const override {
    return target.entrySectors;
  }

  const catalogue::DvmFileRecord& record() const { return record_; }

 private:
  SpreadImage spread() const;

  catalogue::DvmFileRecord record_;
  SpreadFit fit_;
};

class DvmExport : public ExportFormat {
 public:
  explicit DvmExport(uint64_t volumeBytes = kDvmVolumeBytes) : volumeBytes_(volumeBytes) {}
  const char* saveDialog() const override { return catalogue::ui::SaveDialog_DVM; }
  catalogue::ImageKind kind() const override { return catalogue::ImageKind::Dvd; }
  // More extents than the record has room for: BadFile.
  TransferResult checkHeader(std::span<const uint8_t> header) override;
  TransferResult writeFileHeader(ImageFile& file, std::span<const uint8_t> header) override;
  int64_t trackCount() const override { return record_.extentCount; }
  TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) override;
  UnitRule unitRule() const override { return UnitRule::Dvm; }
  void discardFiles() override;

 private:
  uint64_t volumeBytes_;
  catalogue::DvmFileRecord record_;
  std::string firstPath_;
  uint32_t extraVolumes_ = 0;
};

// BTN_Load_DVMClick and BTN_Export_DVMClick. `path` stands for the dialog when not empty.
TransferResult loadDvmClicked(TransferContext& ctx, const std::string& path = {});
TransferResult exportDvmClicked(TransferContext& ctx, const std::string& path = {});

}  // namespace dv::transfer
