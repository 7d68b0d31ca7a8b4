// DVM loads and exports through the whole stack: the header record, the extents copied back
// to back, volume files followed on load and split on export (with a small volume limit),
// and what each refusal leaves behind.
#include "transfer/dvm_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/copier_tables.h"
#include "support/cpm_files.h"
#include "support/disc_files.h"
#include "support/opened_manager.h"
#include "support/temp_dir.h"

namespace dv::transfer {
namespace {

using catalogue::PartitionEntry;
using test::WriteRecord;
using Writes = std::vector<WriteRecord>;

// Each partition is 8192 sectors, equal for all partitions on this disk.
constexpr uint32_t kPartition = 8192;
// F is the first sector of partition 1 in the even layout, and kLast is its last sector, where the
// title block is written.
constexpr uint64_t F = test::evenPartitionFirst(1, kPartition);
constexpr uint64_t kLast = F + kPartition - 1;
constexpr const char* kBadFile = "This file can not be used !\n\nPlease re-select file !";

// Every manager here selects entry 1 at once, because loads and exports act on the selected entry.
struct Opened : test::OpenedManager {
  explicit Opened(const std::string& path) : OpenedManager(path) {
    EXPECT_TRUE(opened);
    EXPECT_TRUE(selectEntry(1));
  }
  // Gives an empty string when no box has been shown, so tests can compare against it without
  // checking first.
  std::string lastBox() const {
    return view.messages.shown.empty() ? "" : view.messages.shown.back().text;
  }
};

// Three extents of 10, 40 and 20 sectors: chunks of 10; 32 and 8; 20 sectors.
const std::vector<std::pair<uint32_t, uint32_t>> kExtents = {{0, 9}, {10, 49}, {50, 69}};

class DvmTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The image ends where a fifth partition would begin, which holds the table and four
    // partitions of kPartition sectors each.
    image = std::make_unique<test::ImageFile>(dir.file("disk.img"),
                                              test::evenPartitionFirst(4, kPartition));
    ASSERT_TRUE(image->ok());
    ASSERT_TRUE(test::writeTable(*image,
                                 test::diskHeader(catalogue::kCdCopierSignature, 4, kPartition),
                                 test::evenPartitions(4, kPartition)));
  }
  // The record's 4124 bytes come first, followed by the generated data for the given number of
  // 2048-byte sectors.
  std::vector<uint8_t> stream(const catalogue::DvmFileRecord& record, uint64_t sectors) {
    std::vector<uint8_t> out = test::dvmRecordBytes(record);
    const std::vector<uint8_t> data = test::dvmData(sectors);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  // Each cut is a byte offset where the next volume starts. Volumes after the first are named with
  // .001, .002 and so on, as the missing-volume test removes path + ".002".
  std::string dvm(const std::vector<uint8_t>& bytes, const std::vector<uint64_t>& cuts = {}) {
    const std::string path = dir.file("in.dvm");
    EXPECT_TRUE(test::writeDvmVolumes(path, bytes, cuts));
    return path;
  }
  std::vector<uint8_t> diskBytes(uint64_t lba, uint64_t sectors) {
    std::vector<uint8_t> out;
    for (uint64_t s = 0; s < sectors; ++s) {
      const test::Sector sector = image->read(lba + s);
      out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
  }
  catalogue::DvdImageHeader headerOnDisk() {
    // The image header fills the partition's first four sectors.
    return catalogue::decodeDvdImageHeader(diskBytes(F, 4).data());
  }

  test::TempDir dir;
  std::unique_ptr<test::ImageFile> image;
};

TEST_F(DvmTransferTest, LoadFollowsVolumesAndExportSplitsThemAtTheLimit) {
  const std::vector<uint8_t> in = stream(test::dvmRecord(70, kExtents), 70);
  // The first volume ends inside the first chunk, the second inside the fourth.
  const std::string path = dvm(in, {4124 + 5000, 4124 + 100000});
  Opened m(image->path());
  ASSERT_EQ(loadDvmClicked(m.tctx, path), TransferResult::Ok);
  // The title block the list will read is cleared on every kind of disk.
  const Writes expected = {{F, 4},        {kLast, 1},    {F + 4, 40}, {F + 44, 128},
                           {F + 172, 32}, {F + 204, 80}, {F, 4}};
  EXPECT_EQ(m.writes(), expected);
  // 70 sectors × 2048 bytes are 280 sectors of 512 bytes, written back to back from F + 4.
  EXPECT_EQ(diskBytes(F + 4, 280), test::dvmData(70));
  const catalogue::DvdImageHeader header = headerOnDisk();
  EXPECT_EQ(header.sectorCount, 70u);
  EXPECT_EQ(header.extentCount, 3);
  EXPECT_EQ(header.extentStart[1], 10u);
  EXPECT_EQ(header.extentEnd[2], 69u);
  EXPECT_EQ(header.bookType, 0x10);
  EXPECT_EQ(m.lastBox(), "Import file successfully !");

  // A write never straddles two volumes: 4124 + 20480, then 65536, then 16384 + 40960.
  ASSERT_TRUE(m.selectEntry(1));
  const std::string out = dir.file("out.dvm");
  // A 70000-byte limit per volume. A volume ends at the last whole chunk that still fits, so v0 is
  // 4124 + 20480 = 24604 bytes, and the next chunk of 65536 would pass the limit.
  DvmExport format(70000);
  ASSERT_EQ(runExport(m.tctx, format, out), TransferResult::Ok);
  const std::vector<uint8_t> v0 = test::readWholeFile(out);
  const std::vector<uint8_t> v1 = test::readWholeFile(out + ".001");
  const std::vector<uint8_t> v2 = test::readWholeFile(out + ".002");
  EXPECT_EQ(v0.size(), 24604u);
  EXPECT_EQ(v1.size(), 65536u);
  EXPECT_EQ(v2.size(), 57344u);
  EXPECT_FALSE(std::filesystem::exists(out + ".003"));
  std::vector<uint8_t> all = v0;
  all.insert(all.end(), v1.begin(), v1.end());
  all.insert(all.end(), v2.begin(), v2.end());
  // Joined in order, the volumes give back the exact stream that was loaded.
  EXPECT_EQ(all, in);
}

TEST_F(DvmTransferTest, AFullVolumeHoldsExactlyTheLimit) {
  // Two full chunks and a limit of one chunk: behind the header no chunk fits the first
  // volume, and each later volume takes exactly the limit.
  const std::vector<uint8_t> in = stream(test::dvmRecord(64, {{0, 63}}), 64);
  Opened m(image->path());
  ASSERT_EQ(loadDvmClicked(m.tctx, dvm(in)), TransferResult::Ok);
  ASSERT_TRUE(m.selectEntry(1));
  const std::string out = dir.file("out.dvm");
  DvmExport format(65536);
  ASSERT_EQ(runExport(m.tctx, format, out), TransferResult::Ok);
  // 4124 + 65536 is more than 65536, so the first volume holds only the record, and each 64-sector
  // chunk fills one later volume exactly.
  EXPECT_EQ(test::readWholeFile(out).size(), 4124u);  // a chunk would pass the limit
  EXPECT_EQ(test::readWholeFile(out + ".001").size(), 65536u);
  EXPECT_EQ(test::readWholeFile(out + ".002").size(), 65536u);
}

TEST_F(DvmTransferTest, AMissingVolumeNamesTheFirstOne) {
  const std::vector<uint8_t> in = stream(test::dvmRecord(70, kExtents), 70);
  const std::string path = dvm(in, {4124 + 5000, 4124 + 100000});
  // With the third volume gone, the load must fail as a file error naming the first volume's path
  // and leave the entry unlisted.
  std::filesystem::remove(path + ".002");
  Opened m(image->path());
  EXPECT_EQ(loadDvmClicked(m.tctx, path), TransferResult::FileError);
  EXPECT_EQ(m.lastBox(), "Can't read '" + path + "'\n\nProcess abort !");
  ASSERT_TRUE(m.selectEntry(1));
  EXPECT_EQ(m.view.rows[0].subItems[catalogue::kSubUsedStatus], "");
}

TEST_F(DvmTransferTest, HeadersAreNormalisedOnLoad) {
  struct Case {
    const char* name;
    catalogue::DvmFileRecord record;
    bool lowerCase;
    uint32_t sectorCount;
    uint32_t extentCount;
    int32_t discTypeCode;
  };
  // The first case gives no extents, and one extent over all 30 sectors is made. The second raises
  // sectorCount from 20 to 30 to cover the last extent's end of 29. The third shows that the
  // signature is matched without regard to case.
  const Case cases[] = {
      {"no extents: one over the whole image", test::dvmRecord(30, {}, 102), false, 30, 1, 100},
      {"the last extent raises the size", test::dvmRecord(20, {{0, 9}, {10, 29}}), false, 30, 2,
       101},
      {"the signature in lower case", test::dvmRecord(30, {{0, 29}}), true, 30, 1, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = stream(c.record, 30);
    if (c.lowerCase) {
      // Lowercases the first 20 bytes of the record, which the lower-case case uses.
      for (size_t i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(std::tolower(bytes[i]));
    }
    const std::string path = dvm(bytes);
    ImageFile file;
    ASSERT_TRUE(file.openForLoad(path));
    DvmLoad load;
    ASSERT_EQ(load.validate(file), TransferResult::Ok);
    EXPECT_EQ(load.record().sectorCount, c.sectorCount);
    EXPECT_EQ(load.record().extentCount, c.extentCount);
    EXPECT_EQ(load.record().discTypeCode, c.discTypeCode);
    EXPECT_EQ(load.record().extentEnd[c.extentCount - 1], 29u);
    EXPECT_EQ(load.dataBytes(), 30u * 2048);
  }

  // The largest signed end raises the size without overflowing; the fit check refuses it.
  const std::string path = dvm(stream(test::dvmRecord(20, {{0, 9}, {10, 0x7FFFFFFF}}), 30));
  ImageFile file;
  ASSERT_TRUE(file.openForLoad(path));
  DvmLoad load;
  ASSERT_EQ(load.validate(file), TransferResult::Ok);
  EXPECT_EQ(load.record().sectorCount, 0x80000000u);
}

TEST_F(DvmTransferTest, RefusedFilesWriteNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TransferResult result;
    const char* message;
  };
  std::vector<uint8_t> wrongSignature = stream(test::dvmRecord(30, {{0, 29}}), 30);
  wrongSignature[0] = 'X';
  // 100 extents do not fit the record's arrays.
  catalogue::DvmFileRecord tooMany = test::dvmRecord(30, {{0, 29}});
  tooMany.extentCount = 100;
  std::vector<uint8_t> tooManyBytes = test::dvmRecordBytes(tooMany);
  // The encoder does not write a count beyond what the arrays hold, so byte 32 is set by hand to
  // put 100 extents in the file.
  tooManyBytes[32] = 100;  // the count as the file says it, beyond what encode writes
  // A 4000-byte file is shorter than the 4124-byte record, so it fails as a read error and its
  // message is not checked.
  const Case cases[] = {
      {"not a dvm file", wrongSignature, TransferResult::BadFile, kBadFile},
      {"100 extents", tooManyBytes, TransferResult::BadFile, kBadFile},
      {"a short header", std::vector<uint8_t>(4000, 0), TransferResult::FileError, nullptr},
      // 2047 sectors: 4 + 8188 + the title block = 8193, one more than the partition.
      {"header, data and title block one sector too many",
       stream(test::dvmRecord(2047, {{0, 2046}}), 1), TransferResult::Quiet,
       "This partition is too small to load !\n\nPlease select another partition !"},
  };
  // Each case writes its own in.dvm and opens a new manager, so the write log and the last box
  // belong to that case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dvm(c.bytes);
    Opened m(image->path());
    EXPECT_EQ(loadDvmClicked(m.tctx, path), c.result);
    EXPECT_TRUE(m.writes().empty());
    if (c.message != nullptr) {
      EXPECT_EQ(m.lastBox(), c.message);
    }
  }
}

TEST_F(DvmTransferTest, ExportOfAHeaderWithMoreThan99ExtentsCreatesNoFile) {
  catalogue::DvdImageHeader header =
      catalogue::decodeDvdImageHeader(test::dvdImageHeader(100).data());
  header.extentCount = 100;
  for (size_t k = 0; k < 100; ++k) {
    header.extentStart[k] = static_cast<uint32_t>(k);
    header.extentEnd[k] = static_cast<uint32_t>(k);
  }
  std::vector<uint8_t> bytes(2048, 0);
  catalogue::encodeDvdImageHeader(header, bytes.data());
  // The 100-extent header is written straight into the partition's first sector on the image file,
  // so the export reads it as stored.
  ASSERT_TRUE(image->write(F, bytes));
  Opened m(image->path());
  const std::string out = dir.file("out.dvm");
  EXPECT_EQ(exportDvmClicked(m.tctx, out), TransferResult::BadFile);
  EXPECT_EQ(m.lastBox(), kBadFile);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(DvmTransferTest, ExportWithoutAnImageGivesAnEmptyExtentAndNoData) {
  Opened m(image->path());
  const std::string out = dir.file("empty.dvm");
  ASSERT_EQ(exportDvmClicked(m.tctx, out), TransferResult::Ok);
  const std::vector<uint8_t> bytes = test::readWholeFile(out);
  // Only the 4124-byte record is written, because no image is there to supply data.
  ASSERT_EQ(bytes.size(), 4124u);
  const catalogue::DvmFileRecord record = catalogue::decodeDvmFileRecord(bytes.data());
  EXPECT_EQ(record.sectorCount, 0u);
  EXPECT_EQ(record.extentCount, 1u);
  EXPECT_EQ(record.discTypeCode, 100);
  // The single extent's end reads 0xFFFFFFFF, which the test treats as marking an empty extent.
  EXPECT_EQ(record.extentEnd[0], 0xFFFFFFFFu);
}

TEST_F(DvmTransferTest, AFailedExportDeletesEveryVolume) {
  const std::vector<uint8_t> in = stream(test::dvmRecord(70, kExtents), 70);
  Opened m(image->path());
  ASSERT_EQ(loadDvmClicked(m.tctx, dvm(in)), TransferResult::Ok);
  ASSERT_TRUE(m.selectEntry(1));
  // The third extent's read fails after two volumes were written.
  m.stack.target(0).faults().failReadFirst = F + 204;
  m.stack.target(0).faults().failReadCount = 1;
  const std::string out = dir.file("out.dvm");
  DvmExport format(70000);
  EXPECT_EQ(runExport(m.tctx, format, out), TransferResult::Quiet);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".001"));
  EXPECT_FALSE(std::filesystem::exists(out + ".002"));
}

}  // namespace
}  // namespace dv::transfer
