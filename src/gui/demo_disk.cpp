// The demo disk is a DVD copier with a CD, a DVD, an ISO image, an LSI partition with two
// files, a Blu-ray image, a double-layer DVD and a few free partitions. Only the records are
// written; the image data stays sparse zeros, so the file takes a few kilobytes on disk.
#include "gui/demo_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "catalogue/records.h"
#include "lsi/lsi_records.h"

namespace dv::gui {

namespace {

using namespace catalogue;

constexpr uint32_t kPartitionSectors = 4500000;  // DVD partitions
constexpr uint16_t kEntries = 12;
constexpr const char* kFileName = "demo-copier-disk.img";

uint64_t partitionFirst(uint32_t i) {
  return 8192 + uint64_t{i - 1} * kPartitionSectors;
}
uint64_t partitionLast(uint32_t i) {
  return partitionFirst(i) + kPartitionSectors - 1;
}
constexpr uint64_t kDiskSectors = 8192 + uint64_t{kEntries - 1} * kPartitionSectors;

class DiskWriter {
 public:
  explicit DiskWriter(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
  ~DiskWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0 && ok_; }
  void write(uint64_t lba, const uint8_t* bytes, size_t length) {
    if (fd_ < 0) return;
    const off_t at = static_cast<off_t>(lba * kSectorBytes);
    if (::pwrite(fd_, bytes, length, at) != static_cast<ssize_t>(length)) ok_ = false;
  }
  void write(uint64_t lba, const std::vector<uint8_t>& bytes) {
    write(lba, bytes.data(), bytes.size());
  }
  bool finish(uint64_t sectors) {
    if (fd_ < 0) return false;
    if (::ftruncate(fd_, static_cast<off_t>(sectors * kSectorBytes)) != 0) ok_ = false;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 && ok_;
  }

 private:
  int fd_;
  bool ok_ = true;
};

template <size_t N>
void setText(std::array<uint8_t, N>& field, const char* text) {
  setFieldText(field.data(), N, text);
}

std::vector<uint8_t> cdHeader(bool iso, uint32_t dataStart, uint32_t sectors) {
  CdImageHeader h;
  setText(h.signature, kImageSignature);
  setText(h.formatTag, iso ? "ISO" : "100");
  h.sessionCount = 1;
  h.sessionFirstTrack[0] = 1;
  if (dataStart > 0) {  // an audio track in front of the data track
    h.trackCount = 2;
    h.sessionLastTrack[0] = 2;
    h.trackMode[0] = 0;
    h.trackStart[0] = 0;
    h.trackEnd[0] = dataStart - 1;
    h.trackMode[1] = 1;
    h.trackStart[1] = dataStart;
    h.trackEnd[1] = sectors - 1;
  } else {
    h.trackCount = 1;
    h.sessionLastTrack[0] = 1;
    h.trackMode[0] = 1;
    h.trackEnd[0] = sectors - 1;
  }
  h.sessionLeadOut[0] = sectors;
  std::vector<uint8_t> bytes(kImageHeaderBytes, 0);
  encodeCdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> dvdHeader(uint32_t sectors, uint8_t bookType, uint8_t layers) {
  DvdImageHeader h;
  setText(h.signature, kImageSignature);
  std::memcpy(h.mediaTag.data(), "DVD", 3);
  h.sectorCount = sectors;
  h.extentCount = layers;
  h.byte24 = layers;
  h.byte25 = layers > 1 ? 1 : 0;
  const uint32_t perLayer = sectors / layers;
  for (uint8_t k = 0; k < layers; ++k) {
    h.extentNumbers[k] = static_cast<uint8_t>(k + 1);
    h.extentLayers[k] = static_cast<uint8_t>(k + 1);
    h.extentFlags[k] = 1;
    h.extentStart[k] = k * perLayer;
    h.extentEnd[k] = k + 1 == layers ? sectors - 1 : (k + 1) * perLayer - 1;
  }
  h.bookType = bookType;
  std::vector<uint8_t> bytes(kImageHeaderBytes, 0);
  encodeDvdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> titleBlock(const char* title, const char* sub1, const char* sub2,
                                const char* comment) {
  TitleBlock t;
  setText(t.signature, kImageSignature);
  setText(t.title1, title);
  setText(t.title2, sub1);
  setText(t.title3, sub2);
  setText(t.comment, comment);
  std::vector<uint8_t> bytes(kTitleBlockBytes, 0);
  encodeTitleBlock(t, bytes.data());
  return bytes;
}

std::vector<uint8_t> lsiTable(uint64_t first, uint32_t partition) {
  std::vector<uint8_t> table(lsi::kLsiTableBytes, 0);
  lsi::LsiHeader h = lsi::newLsiHeader();
  h.chainLength = 1;
  h.partitionNumber = partition;
  h.partitionNumberCopy = partition;
  h.activeFileCount = 2;
  h.tableFlag = 1;
  h.entryCount = 2;
  lsi::encodeLsiHeader(h, table.data());
  const struct {
    const char* name;
    uint32_t sectors;
  } files[] = {{"GAME.LSI", 2048}, {"TOOLS.LSI", 4096}};
  uint64_t lba = first + lsi::kLsiDataOffsetSectors;
  for (uint32_t slot = 1; slot <= 2; ++slot) {
    lsi::LsiEntry e;
    e.entryNumber = slot;
    e.fileLba = lba;
    e.fileSectors = files[slot - 1].sectors;
    e.inUse = 1;
    e.setName(files[slot - 1].name);
    lsi::encodeLsiEntry(e, table.data() + slot * lsi::kLsiRecordBytes);
    lba += e.occupiedSectors();
  }
  return table;
}

bool writeDemoDisk(const std::string& path) {
  DiskWriter disk(path);
  std::vector<uint8_t> area(kTableAreaBytes, 0);
  DiskHeader header;
  setText(header.signature, kDvdCopierSignature);
  header.partitionCount = kEntries;
  header.partitionSize = kPartitionSectors;
  encodeDiskHeader(header, area.data());
  for (uint32_t i = 1; i < kEntries; ++i) {
    PartitionEntry e;
    e.sizeSectors = kPartitionSectors;
    e.startLba = static_cast<uint32_t>(partitionFirst(i));
    encodePartitionEntry(e, area.data() + kTableOffset + kEntryBytes * i);
    encodePartitionEntry(e, area.data() + kTableCopyOffset + kTableOffset + kEntryBytes * i);
  }
  disk.write(0, area);

  disk.write(partitionFirst(1), cdHeader(false, 22500, 300150));
  disk.write(partitionLast(1), titleBlock("DEMO MIX", "Audio+Data", "Track 1 audio",
                                          "A CD with an audio track in front of its data"));
  disk.write(partitionFirst(2), dvdHeader(2000000, 0x00, 1));
  disk.write(partitionLast(2),
             titleBlock("DEMO MOVIE", "Feature", "Region free", "A single-layer DVD"));
  disk.write(partitionFirst(3), cdHeader(true, 0, 200000));
  disk.write(partitionLast(3), titleBlock("DEMO ISO", "Install", "Disc 1", "A plain ISO image"));
  disk.write(partitionFirst(4), lsiTable(partitionFirst(4), 4));
  disk.write(partitionFirst(5), dvdHeader(2000000, 0xD0, 1));
  disk.write(partitionLast(5), titleBlock("DEMO BD", "Blu-ray", "", "A Blu-ray image"));
  // A double-layer DVD runs on through the next partition.
  disk.write(partitionFirst(6), dvdHeader(3500000, 0x00, 2));
  disk.write(partitionLast(7), titleBlock("DEMO DL", "Two layers", "", "A double-layer DVD"));
  disk.write(partitionFirst(8), cdHeader(false, 0, 150000));
  disk.write(partitionLast(8), titleBlock("DEMO DATA", "Backup", "2026", "A data CD"));
  return disk.ok() && disk.finish(kDiskSectors);
}

}  // namespace

std::string ensureDemoDisk(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = folder + ": " + ec.message();
    return {};
  }
  const std::string path = folder + "/" + kFileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) == kDiskSectors * kSectorBytes) {
    return path;
  }
  // Made under another name and renamed, so an interrupted run never leaves half a disk.
  const std::string partial = path + ".partial";
  if (!writeDemoDisk(partial)) {
    error = partial + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return {};
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return {};
  }
  return path;
}

}  // namespace dv::gui
