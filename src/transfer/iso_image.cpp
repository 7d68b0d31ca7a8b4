/*
 * Recognises an ISO image file as cooked or raw by finding a volume descriptor signature sixteen
 * sectors in. It then describes the file as a record with one session and one track, so the load
 * path can fit, describe and copy it. IsoLoad::validate must run first: it fills probe_ and
 * record_, which the sizing, header and copy methods all read. On export the disk header is turned
 * back into the same record, and the first track's mode picks either the cooked copy or the packed
 * raw copy.
 */
#include "transfer/iso_image.h"

#include <array>
#include <cstring>

#include "catalogue/disc_info.h"

namespace dv::transfer {

namespace {

constexpr uint64_t kCookedProbe = 16 * kCookedSectorBytes;         // 32768
// Sixteen raw sectors in, then 24 bytes further into the next sector, which is where a raw image
// keeps the descriptor's type byte.
constexpr uint64_t kRawProbe = 16 * kRawSectorBytes + 12 + 4 + 8;  // 37656
constexpr int32_t kLeadOutGap = 150;
constexpr int32_t kRawDiscType = 0x20;
constexpr int kTextTracks = 201;

// Matches a type 1 descriptor holding CD001 (ISO 9660) or a type 0 descriptor holding BEA01 (UDF).
// A failed seek or a short read counts as no match.
bool probeMatches(ImageFile& file, uint64_t offset) {
  std::array<uint8_t, 16> bytes{};
  if (!file.seek(offset) || file.read(bytes.data(), bytes.size()) != bytes.size()) return false;
  return (bytes[0] == 1 && std::memcmp(bytes.data() + 1, "CD001", 5) == 0) ||
         (bytes[0] == 0 && std::memcmp(bytes.data() + 1, "BEA01", 5) == 0);
}

// Counts whole sectors only. A 1,000,000-byte file at 2048 bytes a sector gives 488, with the
// partial tail dropped. An empty file, or a closed one whose size is -1, gives 0.
uint32_t sectorsOf(int64_t size, uint32_t sectorBytes) {
  if (size <= 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(size) / sectorBytes);  // cut to 32 bits
}

}  // namespace

IsoProbe detectIsoKind(ImageFile& file) {
  IsoProbe probe;
  const int64_t size = file.size();
  // Cooked is tried first, so a file that matches both probes counts as cooked. The size is taken
  // before the probes move the read position.
  if (probeMatches(file, kCookedProbe)) {
    probe.kind = IsoKind::Cooked;
    probe.sectors = sectorsOf(size, kCookedSectorBytes);
  } else if (probeMatches(file, kRawProbe)) {
    probe.kind = IsoKind::Raw;
    probe.sectors = sectorsOf(size, kRawSectorBytes);
  }
  return probe;
}

// For 1000 sectors: the lead-out is at 1150, track 1 runs from 0 to 999, and trackStart[1] at 1000
// marks where the track ends. trackMode holds the IsoKind value, which IsoExport::copyData
// switches on.
catalogue::CpmFileRecord isoRecord(IsoKind kind, uint32_t sectors) {
  catalogue::CpmFileRecord r;
  std::memcpy(r.magic.data(), catalogue::kCpmMagic, r.magic.size());
  const int32_t s = static_cast<int32_t>(sectors);
  r.discType = kind == IsoKind::Raw ? kRawDiscType : 0;
  r.sessionCount = 1;
  r.trackCount = 1;
  r.sessionFirstTrack[0] = 1;
  r.sessionLastTrack[0] = 1;
  r.trackMode[0] = static_cast<int32_t>(kind);
  r.sessionLeadOut[0] = s + kLeadOutGap;
  r.trackStart[0] = 0;
  r.trackStart[1] = s;
  r.trackEnd[0] = s - 1;
  return r;
}

// ---- Load ---------------------------------------------------------------------------------

TransferResult IsoLoad::validate(ImageFile& file) {
  probe_ = detectIsoKind(file);
  if (probe_.kind == IsoKind::Unknown) return TransferResult::BadFile;
  record_ = isoRecord(probe_.kind, probe_.sectors);
  return TransferResult::Ok;
}

std::string IsoLoad::description(app::TextTable& texts) const {
  return catalogue::discInfoText(catalogue::ImageKind::Iso, record_, texts);
}

uint64_t IsoLoad::dataBytes() const {
  return uint64_t{probe_.sectors} *
         (probe_.kind == IsoKind::Raw ? kRawSectorBytes : kCookedSectorBytes);
}

// Rounded up to 512-byte units. For example, 1000 cooked sectors store 2,048,000 bytes, which is
// exactly 4000 units.
uint64_t IsoLoad::dataSectors() const {
  const uint64_t stored = probe_.kind == IsoKind::Raw ? kRawStoredBytes : kCookedSectorBytes;
  return (uint64_t{probe_.sectors} * stored + 511) / 512;
}

SpreadImage IsoLoad::spread() const {
  SpreadImage image;
  image.kind = catalogue::ImageKind::Iso;
  image.discSectors = probe_.sectors;
  image.dataSectors = dataSectors();
  image.cdPartitionLimit = true;
  return image;
}

TransferResult IsoLoad::checkFit(catalogue::ManagerContext& ctx, const TransferTarget& target) {
  fit_ = checkSpreadFit(ctx, target, spread());
  if (fit_.fits) return TransferResult::Ok;
  return LoadFormat::refuseTooSmall(ctx);
}

void IsoLoad::buildHeader(std::span<uint8_t> header) const {
  std::fill(header.begin(), header.end(), uint8_t{0});
  std::array<uint8_t, catalogue::kCpmRecordBytes> bytes{};
  catalogue::encodeCpmFileRecord(record_, bytes.data());
  catalogue::fileRecordToHeader(catalogue::ImageKind::Iso, bytes, header);
}

TransferResult IsoLoad::copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) {
  // validate's probes left the read position inside the file, so the copy starts again from byte
  // 0.
  if (!file.seek(0)) return TransferResult::FileError;
  engine.beginTrack(probe_.sectors);
  const TransferResult result =
      probe_.kind == IsoKind::Raw
          ? engine.copyPackedFileToDisk(file, probe_.sectors, lba, kRawSectorBytes,
                                        kRawDroppedBytes)
          : engine.copyFileToDisk(file, uint64_t{probe_.sectors} * kCookedSectorBytes, lba,
                                  kCookedSectorBytes);
  // The track is closed only when the copy succeeded. A failed result is returned with the track
  // still open.
  if (result == TransferResult::Ok) engine.endTrack();
  return result;
}

// ---- Export -------------------------------------------------------------------------------

TransferResult IsoExport::writeFileHeader(ImageFile&, std::span<const uint8_t> header) {
  // Nothing is written to the file, because an ISO image has no header. The disk header only
  // yields the record that copyData reads.
  std::array<uint8_t, catalogue::kCpmRecordBytes> bytes{};
  catalogue::headerToFileRecord(catalogue::ImageKind::Iso, header, bytes);
  record_ = catalogue::decodeCpmFileRecord(bytes.data());
  return TransferResult::Ok;
}

TransferResult IsoExport::copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) {
  const uint32_t start = static_cast<uint32_t>(record_.trackStart[0]);
  const uint32_t end = static_cast<uint32_t>(record_.trackEnd[0]);
  // An end before the start gives 0 sectors. A track from 0 to 999 gives 1000.
  const uint64_t sectors = end >= start ? uint64_t{end} - start + 1 : 0;
  app::TextTable& texts = engine.context().manager.layout.texts;
  engine.beginTrack(static_cast<int64_t>(sectors), "1 " + texts.messageText(kTextTracks));
  TransferResult result = TransferResult::Ok;
  switch (record_.trackMode[0]) {
    case static_cast<int32_t>(IsoKind::Cooked):
      result = engine.copyDiskToFile(file, sectors * kCookedSectorBytes, lba, kCookedSectorBytes);
      break;
    case static_cast<int32_t>(IsoKind::Raw):
      result = engine.copyPackedDiskToFile(file, sectors, lba, kRawSectorBytes, kRawDroppedBytes);
      break;
    default:  // an audio track has no ISO form: the file stays empty
      break;
  }
  if (result == TransferResult::Ok) engine.endTrack();
  return result;
}

TransferResult loadIsoClicked(TransferContext& ctx, const std::string& path) {
  IsoLoad format;
  return runLoad(ctx, format, path);
}

TransferResult exportIsoClicked(TransferContext& ctx, const std::string& path) {
  IsoExport format;
  return runExport(ctx, format, path);
}

}  // namespace dv::transfer
