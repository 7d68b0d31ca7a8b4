/*
 * Reads and writes the copier's CD image files: a header record holding the session and track
 * table, then each track's data in table order. checkCpmRecord accepts a record by its name prefix
 * and table bounds. CpmLoad then refuses a file too short for its tracks, turns the record into a
 * disk header and copies the tracks to the disk. CpmExport rebuilds the file record from a disk
 * header and decodes it to learn which tracks to read back. Both size a track as its inclusive
 * sector range times its mode's sector bytes.
 */
#include "transfer/cpm_image.h"

#include <algorithm>
#include <cstring>

#include "catalogue/disc_info.h"

namespace dv::transfer {

namespace {

using catalogue::CpmFileRecord;
using catalogue::kHeaderArray;

// Bounds both counts and every track number; the loops clamp to it before indexing the record's
// per-track arrays.
constexpr int32_t kMaxCount = static_cast<int32_t>(kHeaderArray);

int32_t clampedTracks(const CpmFileRecord& record) {
  return std::clamp<int32_t>(record.trackCount, 0, kMaxCount);
}

// Ranges are inclusive: start 0 and end 299 give 300 sectors. An end before its start counts as no
// sectors.
uint64_t trackSectors(const CpmFileRecord& record, size_t i) {
  const uint32_t start = static_cast<uint32_t>(record.trackStart[i]);
  const uint32_t end = static_cast<uint32_t>(record.trackEnd[i]);
  return end >= start ? uint64_t{end} - start + 1 : 0;
}

}  // namespace

CpmCheck checkCpmRecord(std::span<const uint8_t> bytes, CpmFileRecord& record) {
  if (bytes.size() < catalogue::kCpmRecordBytes) return CpmCheck::NotCpm;
  // Only the prefix is compared; whatever follows it in the name is ignored.
  if (std::memcmp(bytes.data(), kCpmNamePrefix, std::strlen(kCpmNamePrefix)) != 0) {
    return CpmCheck::NotCpm;
  }
  record = catalogue::decodeCpmFileRecord(bytes.data());
  if (record.sessionCount < 0 || record.sessionCount > kMaxCount || record.trackCount < 0 ||
      record.trackCount > kMaxCount) {
    return CpmCheck::BadTable;
  }
  auto isTrack = [](int32_t t) { return t >= 1 && t <= kMaxCount; };
  for (int32_t s = 0; s < record.sessionCount; ++s) {
    const size_t i = static_cast<size_t>(s);
    if (!isTrack(record.sessionFirstTrack[i]) || !isTrack(record.sessionLastTrack[i])) {
      return CpmCheck::BadTable;
    }
  }
  for (int32_t t = 0; t < record.trackCount; ++t) {
    const size_t i = static_cast<size_t>(t);
    if (trackSectorBytes(record.trackMode[i]) == 0) return CpmCheck::BadTable;
    // Compared unsigned, the same way trackSectors reads them, so a negative value counts as a
    // large one.
    if (static_cast<uint32_t>(record.trackEnd[i]) < static_cast<uint32_t>(record.trackStart[i])) {
      return CpmCheck::BadTable;
    }
  }
  return CpmCheck::Usable;
}

uint64_t cpmTrackBytes(const CpmFileRecord& record, size_t i, uint32_t sectorBytes) {
  return trackSectors(record, i) * sectorBytes;
}

TransferResult CpmLoad::validate(ImageFile& file) {
  if (file.read(bytes_.data(), bytes_.size()) != bytes_.size()) return TransferResult::FileError;
  if (checkCpmRecord(bytes_, record_) != CpmCheck::Usable) return TransferResult::BadFile;
  // A file that ends before its last track would leave a half-written partition behind:
  // it is refused before anything is written.
  const int64_t size = file.size();
  // A negative size means the length is unknown and the check is skipped. Otherwise the file must
  // hold the record plus every track.
  if (size >= 0 && static_cast<uint64_t>(size) < bytes_.size() + dataBytes()) {
    return TransferResult::FileError;
  }
  return TransferResult::Ok;
}

std::string CpmLoad::description(app::TextTable& texts) const {
  return catalogue::discInfoText(catalogue::ImageKind::Cd, record_, texts);
}

uint64_t CpmLoad::dataBytes() const {
  uint64_t total = 0;
  for (int32_t t = 0; t < clampedTracks(record_); ++t) {
    const size_t i = static_cast<size_t>(t);
    total += cpmTrackBytes(record_, i, trackSectorBytes(record_.trackMode[i]));
  }
  return total;
}

uint64_t CpmLoad::dataSectors() const {
  uint64_t total = 0;
  for (int32_t t = 0; t < clampedTracks(record_); ++t) {
    const size_t i = static_cast<size_t>(t);
    // Each track rounds up to whole 512-byte units on its own: 300 sectors of 2352 bytes are
    // 705600 bytes, which is 1379 units.
    total += (cpmTrackBytes(record_, i, trackSectorBytes(record_.trackMode[i])) + 511) / 512;
  }
  return total;
}

void CpmLoad::buildHeader(std::span<uint8_t> header) const {
  // Zeroed first, so any part of the header that fileRecordToHeader leaves unset is zero.
  std::fill(header.begin(), header.end(), uint8_t{0});
  catalogue::fileRecordToHeader(catalogue::ImageKind::Cd, bytes_, header);
}

TransferResult CpmLoad::copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) {
  // Track data begins right after the record, with tracks back to back.
  if (!file.seek(catalogue::kCpmRecordBytes)) return TransferResult::FileError;
  for (int32_t t = 0; t < clampedTracks(record_); ++t) {
    const size_t i = static_cast<size_t>(t);
    const uint32_t sectorBytes = trackSectorBytes(record_.trackMode[i]);
    engine.beginTrack(static_cast<int64_t>(trackSectors(record_, i)));
    const TransferResult result =
        engine.copyFileToDisk(file, cpmTrackBytes(record_, i, sectorBytes), lba, sectorBytes);
    // On failure this track's endTrack is skipped and the result is returned at once.
    if (result != TransferResult::Ok) return result;
    engine.endTrack();
  }
  return TransferResult::Ok;
}

TransferResult CpmExport::writeFileHeader(ImageFile& file, std::span<const uint8_t> header) {
  std::array<uint8_t, catalogue::kCpmRecordBytes> bytes{};
  catalogue::headerToFileRecord(catalogue::ImageKind::Cd, header, bytes);
  // trackCount and copyData read record_, so this must run before them.
  record_ = catalogue::decodeCpmFileRecord(bytes.data());
  return file.write(bytes.data(), bytes.size()) ? TransferResult::Ok : TransferResult::FileError;
}

int64_t CpmExport::trackCount() const {
  return clampedTracks(record_);
}

TransferResult CpmExport::copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) {
  uint32_t sectorBytes = 0;  // a mode without a size keeps the previous track's
  for (int32_t t = 0; t < clampedTracks(record_); ++t) {
    const size_t i = static_cast<size_t>(t);
    // If the first track's mode has no size, sectorBytes stays 0 and that track is copied as zero
    // bytes.
    if (uint32_t bytes = trackSectorBytes(record_.trackMode[i]); bytes != 0) sectorBytes = bytes;
    engine.beginTrack(static_cast<int64_t>(trackSectors(record_, i)));
    const TransferResult result =
        engine.copyDiskToFile(file, cpmTrackBytes(record_, i, sectorBytes), lba, sectorBytes);
    if (result != TransferResult::Ok) return result;
    engine.endTrack();
  }
  return TransferResult::Ok;
}

TransferResult loadCpmClicked(TransferContext& ctx, const std::string& path) {
  // A fresh format per click, so no record carries over from an earlier file.
  CpmLoad format;
  return runLoad(ctx, format, path);
}

TransferResult exportCpmClicked(TransferContext& ctx, const std::string& path) {
  CpmExport format;
  return runExport(ctx, format, path);
}

}  // namespace dv::transfer
