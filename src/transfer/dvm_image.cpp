/*
 * Loads and exports DVD images in a file that starts with a kDvmRecordBytes record (signature,
 * sector count, up to kDvmMaxExtents extents) followed by each extent's sectors in order. DvmLoad
 * checks and normalises the record, sizes the image from it, builds the disk header and copies
 * extent by extent through DvmVolumeReader, which carries on into numbered follow-on volumes when
 * one file ends. DvmExport turns the disk header into that record, writes it and copies through
 * DvmVolumeWriter, which opens a new volume before a chunk would pass its limit. Both run inside
 * the shared runLoad and runExport flows.
 */
#include "transfer/dvm_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/disc_info.h"

namespace dv::transfer {

namespace {

using catalogue::DvmFileRecord;
using catalogue::kDvmMaxExtents;
using catalogue::kDvmRecordBytes;

constexpr int32_t kWholeImageDiscType = 100;
constexpr size_t kSignatureBytes = 20;

// Compares the first kSignatureBytes bytes with kDvmMagic ignoring letter case.
bool signatureMatches(const uint8_t* bytes) {
  for (size_t i = 0; i < kSignatureBytes; ++i) {
    if (std::tolower(bytes[i]) != std::tolower(static_cast<uint8_t>(catalogue::kDvmMagic[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The number is padded to three digits: ("game.dvm", 2) gives "game.dvm.002".
std::string dvmVolumeName(const std::string& first, uint32_t number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03u", number);
  return first + suffix;
}

// A record with no extents stands for the whole image: it becomes one extent over every sector,
// with kWholeImageDiscType as its disc type.
void normaliseDvmRecord(DvmFileRecord& record) {
  if (record.extentCount != 0) return;
  record.discTypeCode = kWholeImageDiscType;
  record.extentCount = 1;
  record.extentStart[0] = 0;
  record.extentEnd[0] = record.sectorCount - 1;  // an empty image: one empty extent
}

uint64_t dvmExtentSectors(const DvmFileRecord& record, size_t k) {
  const uint64_t start = record.extentStart[k];
  const uint64_t end = uint64_t{record.extentEnd[k]} + 1;
  // End is taken back to 32 bits, so an end of 0xFFFFFFFF (from a sector count of 0) counts 0
  // sectors, and an end before the start also counts 0; start 10, end 19 gives 10.
  return (end & 0xFFFFFFFFu) >= start ? (end & 0xFFFFFFFFu) - start : 0;
}

// ---- Volumes ------------------------------------------------------------------------------

size_t DvmVolumeReader::read(uint8_t* buffer, size_t length) {
  ImageFile& current = volume_ == 0 ? first_ : next_;
  const size_t got = current.read(buffer, length);
  // A short read that is not at the file's end is passed back as it is; only an exhausted volume
  // moves on to the next.
  if (got == length || !current.atEnd()) return got;
  // The volume ended: the rest of the chunk comes from the next one.
  const std::string name = dvmVolumeName(first_.path(), volume_ + 1);
  current.close();
  // When the next volume cannot be opened the caller gets the short count.
  if (!next_.openForLoad(name)) return got;
  ++volume_;
  return got + next_.read(buffer + got, length - got);
}

bool DvmVolumeWriter::write(const uint8_t* buffer, size_t length) {
  // A chunk is never split: with limit 10, used 8 and a 4-byte chunk, the whole chunk starts a new
  // volume and used becomes 4.
  if (used_ + length > limit_) {
    (volume_ == 0 ? first_ : next_).close();
    if (!next_.createForExport(dvmVolumeName(first_.path(), volume_ + 1))) return false;
    ++volume_;
    used_ = 0;
  }
  ImageFile& current = volume_ == 0 ? first_ : next_;
  if (!current.write(buffer, length)) return false;
  used_ += length;
  return true;
}

// ---- Load ---------------------------------------------------------------------------------

TransferResult DvmLoad::validate(ImageFile& file) {
  std::array<uint8_t, kDvmRecordBytes> bytes{};
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) return TransferResult::FileError;
  if (!signatureMatches(bytes.data())) return TransferResult::BadFile;
  record_ = catalogue::decodeDvmFileRecord(bytes.data());
  // The record's arrays hold 99 extents; a count beyond them describes data it cannot place.
  if (record_.extentCount > kDvmMaxExtents) return TransferResult::BadFile;
  normaliseDvmRecord(record_);
  // Only multi-extent records are widened: a last extent ending at 1999 with a sector count of
  // 1500 raises the count to 2000.
  if (record_.extentCount > 1) {
    // Compared as the signed numbers the copier takes them for.
    const int64_t end =
        int64_t{static_cast<int32_t>(record_.extentEnd[record_.extentCount - 1])} + 1;
    if (end > static_cast<int32_t>(record_.sectorCount)) {
      record_.sectorCount = static_cast<uint32_t>(end);
    }
  }
  return TransferResult::Ok;
}

std::string DvmLoad::description(app::TextTable& texts) const {
  return catalogue::discInfoText(catalogue::ImageKind::Dvd, record_, texts);
}

// Gaps between extents are not counted, so this can be less than the disc's size.
uint64_t DvmLoad::dataBytes() const {
  uint64_t sectors = 0;
  for (size_t k = 0; k < record_.extentCount; ++k) sectors += dvmExtentSectors(record_, k);
  return sectors * kDvmSectorBytes;
}

SpreadImage DvmLoad::spread() const {
  SpreadImage image;
  image.kind = catalogue::ImageKind::Dvd;
  image.discSectors = record_.sectorCount;
  image.dataSectors = dataSectors();
  return image;
}

TransferResult DvmLoad::checkFit(catalogue::ManagerContext& ctx, const TransferTarget& target) {
  fit_ = checkSpreadFit(ctx, target, spread());
  if (fit_.fits) return TransferResult::Ok;
  return LoadFormat::refuseTooSmall(ctx);
}

void DvmLoad::buildHeader(std::span<uint8_t> header) const {
  std::fill(header.begin(), header.end(), uint8_t{0});
  std::array<uint8_t, kDvmRecordBytes> bytes{};
  catalogue::encodeDvmFileRecord(record_, bytes.data());
  catalogue::fileRecordToHeader(catalogue::ImageKind::Dvd, bytes, header);
}

TransferResult DvmLoad::copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) {
  // Data starts right after the record; later volumes hold data only.
  if (!file.seek(kDvmRecordBytes)) return TransferResult::FileError;
  DvmVolumeReader volumes(file);
  for (size_t k = 0; k < record_.extentCount; ++k) {
    const uint64_t sectors = dvmExtentSectors(record_, k);
    // Each extent is its own track in the engine's progress.
    engine.beginTrack(static_cast<int64_t>(sectors));
    const TransferResult result =
        engine.copyFileToDisk(volumes, sectors * kDvmSectorBytes, lba, kDvmSectorBytes);
    if (result != TransferResult::Ok) return result;
    engine.endTrack();
  }
  return TransferResult::Ok;
}

// ---- Export -------------------------------------------------------------------------------

TransferResult DvmExport::checkHeader(std::span<const uint8_t> header) {
  const catalogue::DvdImageHeader dvd = catalogue::decodeDvdImageHeader(header.data());
  // Refused here because the file record cannot hold more extents than this.
  return dvd.extentCount > kDvmMaxExtents ? TransferResult::BadFile : TransferResult::Ok;
}

TransferResult DvmExport::writeFileHeader(ImageFile& file, std::span<const uint8_t> header) {
  std::array<uint8_t, kDvmRecordBytes> bytes{};
  catalogue::headerToFileRecord(catalogue::ImageKind::Dvd, header, bytes);
  record_ = catalogue::decodeDvmFileRecord(bytes.data());
  // Normalised before encoding so the written record always has at least one extent; the buffer is
  // cleared first so no bytes of the decoded header remain.
  normaliseDvmRecord(record_);
  bytes.fill(0);
  catalogue::encodeDvmFileRecord(record_, bytes.data());
  // Kept so discardFiles can name the follow-on volumes.
  firstPath_ = file.path();
  return file.write(bytes.data(), bytes.size()) ? TransferResult::Ok : TransferResult::FileError;
}

TransferResult DvmExport::copyData(TransferEngine& engine, ImageFile& file, uint64_t lba) {
  DvmVolumeWriter volumes(file, volumeBytes_);
  TransferResult result = TransferResult::Ok;
  // Stops at the first failed extent; endTrack only follows a success.
  for (size_t k = 0; k < record_.extentCount && result == TransferResult::Ok; ++k) {
    const uint64_t sectors = dvmExtentSectors(record_, k);
    engine.beginTrack(static_cast<int64_t>(sectors));
    result = engine.copyDiskToFile(volumes, sectors * kDvmSectorBytes, lba, kDvmSectorBytes);
    if (result == TransferResult::Ok) engine.endTrack();
  }
  // Recorded on failure too, so discardFiles also removes volumes a failed run left behind.
  extraVolumes_ = volumes.extraVolumes();
  return result;
}

void DvmExport::discardFiles() {
  // Removes volumes 1 upward only; the first file is not removed here.
  for (uint32_t v = 1; v <= extraVolumes_; ++v) std::remove(dvmVolumeName(firstPath_, v).c_str());
}

TransferResult loadDvmClicked(TransferContext& ctx, const std::string& path) {
  DvmLoad format;
  return runLoad(ctx, format, path);
}

TransferResult exportDvmClicked(TransferContext& ctx, const std::string& path) {
  DvmExport format;
  return runExport(ctx, format, path);
}

}  // namespace dv::transfer
