// .cpm files: the copier's own CD image container. A 2456-byte header record with the
// disc's session and track table, then the data of every track back to back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "catalogue/records.h"
#include "transfer/transfer_sequence.h"

namespace dv::transfer {

inline constexpr const char* kCpmNamePrefix = "CPM Image";  // the version after it is not checked

// Why a header record cannot be loaded; Usable when it can.
enum class CpmCheck { Usable, NotCpm, BadTable };
// Checks the magic and the session and track table: counts within 0..101, sessions naming
// tracks within 1..101, modes 0, 1 or 2, no track ending before it starts.
CpmCheck checkCpmRecord(std::span<const uint8_t> bytes, catalogue::CpmFileRecord& record);

// Bytes of track `i` (0-based) in the file: sectors times the mode's disc sector size.
uint64_t cpmTrackBytes(const catalogue::CpmFileRecord& record, size_t i, uint32_t sectorBytes);

class CpmLoad : public LoadFormat {
 public:
  const char* openDialog() const override { return "OpenDialog_CPM"; }
  TransferResult validate(ImageFile& file) override;
  std::string description(app::TextTable& texts) const override;
  catalogue::ImageKind kind() const override { return catalogue::ImageKind::Cd; }
  uint64_t dataBytes() const override;
  uint64_t dataSectors() const override;
  void buildHeader(std::span<uint8_t> header) const override;
  int64_t trackCount() const override { return record_.trackCount; }
  TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) override;
  // One unit, whatever the image's size.
  uint32_t runImageSectors() const override { return 0; }
  uint32_t runUnitSectors(const TransferTarget&) const override { return 2298496; }

  const catalogue::CpmFileRecord& record() const { return record_; }

 private:
  std::array<uint8_t, catalogue::kCpmRecordBytes> bytes_{};
  catalogue::CpmFileRecord record_;
};

class CpmExport : public ExportFormat {
 public:
  const char* saveDialog() const override { return "SaveDialog_CPM"; }
  catalogue::ImageKind kind() const override { return catalogue::ImageKind::Cd; }
  TransferResult writeFileHeader(ImageFile& file, std::span<const uint8_t> header) override;
  int64_t trackCount() const override;
  TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) override;

 private:
  catalogue::CpmFileRecord record_;
};

// BTN_Load_CPMClick and BTN_Export_CPMClick. `path` stands for the dialog when not empty.
TransferResult loadCpmClicked(TransferContext& ctx, const std::string& path = {});
TransferResult exportCpmClicked(TransferContext& ctx, const std::string& path = {});

}  // namespace dv::transfer
