// .iso files: a plain disc image without a header, either 2048-byte sectors (cooked) or
// 2352-byte raw sectors. On the copier disk a raw image keeps 2336 bytes of every sector
// (the sync pattern and the sector header are dropped) packed across the disk sectors; its
// export puts 16 zero bytes back in front of each sector.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "catalogue/control_names.h"
#include "catalogue/records.h"
#include "transfer/spread_fit.h"
#include "transfer/transfer_sequence.h"

namespace dv::transfer {

inline constexpr uint32_t kCookedSectorBytes = 2048;
inline constexpr uint32_t kRawSectorBytes = 2352;
inline constexpr uint32_t kRawStoredBytes = 2336;
inline constexpr uint32_t kRawDroppedBytes = kRawSectorBytes - kRawStoredBytes;

enum class IsoKind : int32_t { Unknown = -1, Cooked = 1, Raw = 2 };

struct IsoProbe {
  IsoKind kind = IsoKind::Unknown;
  uint32_t sectors = 0;  // whole sectors of the file (a partial last sector is dropped)
};

// Looks for an ISO 9660 primary volume descriptor (type 1, "CD001") or the start of a UDF
// volume recognition sequence (type 0, "BEA01") at sector 16: first as a cooked image
// (byte 32768), then as a raw one (byte 37656, behind the raw sector's sync, header and
// sub-header).
IsoProbe detectIsoKind(ImageFile& file);

// The header record of an ISO image: one session, one track of `sectors` sectors.
catalogue::CpmFileRecord isoRecord(IsoKind kind, uint32_t sectors);

class IsoLoad : public LoadFormat {
 public:
  const char* openDialog() const override { return catalogue::ui::OpenDialog_ISO; }
  TransferResult validate(ImageFile& file) override;
  std::string description(app::TextTable& texts) const override;
  catalogue::ImageKind kind() const override { return catalogue::ImageKind::Iso; }
  uint64_t dataBytes() const override;
  uint64_t dataSectors() const override;
  TransferResult checkFit(catalogue::ManagerContext& ctx, const TransferTarget& target) override;
  uint64_t newTitleSector(const TransferTarget&) const override { return fit_.titleSector; }
  uint32_t spannedEntries() const override { return fit_.entries; }
  void buildHeader(std::span<uint8_t> header) const override;
  int64_t trackCount() const override { return 1; }
  TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) override;
  uint32_t runImageSectors() const override { return spread().runSectors(); }
  uint32_t runUnitSectors(const TransferTarget& target) const override {
    return target.entrySectors;
  }

  const IsoProbe& probe() const { return probe_; }

 private:
  SpreadImage spread() const;

  IsoProbe probe_;
  catalogue::CpmFileRecord record_;
  SpreadFit fit_;
};

class IsoExport : public ExportFormat {
 public:
  const char* saveDialog() const override { return catalogue::ui::SaveDialog_ISO; }
  catalogue::ImageKind kind() const override { return catalogue::ImageKind::Iso; }
  // An ISO file has no header: the record only says what to copy.
  TransferResult writeFileHeader(ImageFile& file, std::span<const uint8_t> header) override;
  int64_t trackCount() const override { return 1; }
  // The first track only: mode 1 as 2048-byte sectors, mode 2 as 2352-byte sectors rebuilt
  // with 16 zero bytes in front; any other mode copies nothing.
  TransferResult copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) override;

 private:
  catalogue::CpmFileRecord record_;
};

// BTN_Load_ISOClick and BTN_Export_ISOClick. `path` stands for the dialog when not empty.
TransferResult loadIsoClicked(TransferContext& ctx, const std::string& path = {});
TransferResult exportIsoClicked(TransferContext& ctx, const std::string& path = {});

}  // namespace dv::transfer
