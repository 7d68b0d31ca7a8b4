// ISO loads and exports through the whole stack: small copier disks in sparse image files,
// a scripted view, and the image target's write log telling which sectors each action
// wrote, in what order.
#include "transfer/iso_image.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using catalogue::ImageKind;
using catalogue::PartitionEntry;
using test::WriteRecord;
using Writes = std::vector<WriteRecord>;

// The manager over the disk; every test needs it opened.
struct Opened : test::OpenedManager {
  // Opening is checked with EXPECT rather than ASSERT, so a disk that fails to open is reported
  // while the test still runs on and fails at its later checks.
  explicit Opened(const std::string& path) : OpenedManager(path) { EXPECT_TRUE(opened); }
  // Wraps the base lookup so that a missing row fails the test with the entry index, instead of
  // returning a flag that each caller would have to check.
  void selectEntry(uint32_t index) {
    EXPECT_TRUE(OpenedManager::selectEntry(index)) << "no row for entry " << index;
  }
  // With no box shown this yields an empty string, so a comparison with an expected text fails
  // cleanly instead of reading from an empty list.
  std::string lastBox() const {
    return view.messages.shown.empty() ? "" : view.messages.shown.back().text;
  }
};

// The box every refused fit shows; the tests compare it byte for byte, newlines included.
constexpr const char* kTooSmall =
    "This partition is too small to load !\n\nPlease select another partition !";

// Keeps the disk image file open in `image` for the whole test, so a test can seed sectors before
// the manager opens the disk and read sectors back after a load.
class IsoTransferTest : public ::testing::Test {
 protected:
  // A copier disk of `count` entries of `size` sectors (entry 0 of `entry0`).
  std::string disk(const char* signature, uint16_t count, uint32_t size, uint32_t entry0 = 0,
                   uint32_t headerSize = 0) {
    // Sets the partition list first, because diskWith sizes the file and builds the table from
    // `entries`.
    entries = test::evenPartitions(count, size, entry0);
    // A headerSize of 0 makes the disk header record the per-entry size; the fit tests pass a
    // different one on purpose.
    return diskWith(signature, headerSize ? headerSize : size);
  }
  // Sizes the image to the end of the furthest partition, so the title sector of the last entry
  // exists in the file, then writes the header and the partition table.
  std::string diskWith(const char* signature, uint32_t headerSize) {
    const std::string path = dir.file("disk.img");
    uint64_t end = 0;
    for (const PartitionEntry& e : entries)
      end = std::max<uint64_t>(end, e.startLba + e.sizeSectors);
    // The 16 spare sectors lie behind every partition, so a write past the last one still lands
    // inside the file.
    image = std::make_unique<test::ImageFile>(path, end + 16);
    EXPECT_TRUE(image->ok());
    EXPECT_TRUE(test::writeTable(
        *image, test::diskHeader(signature, static_cast<uint16_t>(entries.size()), headerSize),
        entries));
    return path;
  }
  // first and last are inclusive; for a partition at 100 of 8192 sectors, last is 8291, the sector
  // the loads clear as the title block.
  uint64_t first(uint32_t i) const { return entries[i].startLba; }
  uint64_t last(uint32_t i) const { return entries[i].startLba + entries[i].sizeSectors - 1; }
  // Raw and cooked images get different names, so a test could hold one of each in the same
  // directory.
  std::string iso(bool raw, uint32_t sectors) {
    const std::string path = dir.file(raw ? "raw.iso" : "cooked.iso");
    EXPECT_TRUE(test::writeBytes(path, test::isoImage(raw, sectors)));
    return path;
  }
  // A file of `sectors` cooked sectors that holds only its descriptor (sparse).
  std::string bigIso(uint32_t sectors) {
    const std::string path = dir.file("big.iso");
    // Only the first 17 cooked sectors carry bytes, which covers the descriptor at sector 16; the
    // file length alone gives the sector count the probe sees.
    EXPECT_TRUE(test::writeSparseFile(path, uint64_t{sectors} * 2048, test::isoImage(false, 17)));
    return path;
  }
  // Joins `sectors` consecutive sectors from the image file, so a stored payload can be compared
  // with a whole input file.
  std::vector<uint8_t> diskBytes(uint64_t lba, uint64_t sectors) {
    std::vector<uint8_t> out;
    for (uint64_t s = 0; s < sectors; ++s) {
      const test::Sector sector = image->read(lba + s);
      out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
  }

  test::TempDir dir;
  std::vector<PartitionEntry> entries;
  std::unique_ptr<test::ImageFile> image;
};

// Each case builds an image with the given descriptor type and id at sector 16, then adds trailing
// bytes that never make up a whole sector.
TEST(DetectIsoKind, DescriptorAtSectorSixteenOfEitherLayout) {
  struct Case {
    const char* name;
    bool raw;
    uint8_t type;
    const char* id;
    uint32_t sectors;
    uint64_t extraBytes;
    IsoKind kind;
    uint32_t wantSectors;
  };
  const Case cases[] = {
      {"ISO 9660 cooked", false, 1, "CD001", 20, 0, IsoKind::Cooked, 20},
      {"UDF cooked", false, 0, "BEA01", 20, 0, IsoKind::Cooked, 20},
      {"a partial last sector is dropped", false, 1, "CD001", 20, 1000, IsoKind::Cooked, 20},
      {"ISO 9660 raw", true, 1, "CD001", 20, 0, IsoKind::Raw, 20},
      {"UDF raw", true, 0, "BEA01", 20, 2351, IsoKind::Raw, 20},
      {"type 2 is no primary descriptor", false, 2, "CD001", 20, 0, IsoKind::Unknown, 0},
      {"UDF with type 1", false, 1, "BEA01", 20, 0, IsoKind::Unknown, 0},
      {"too short for the probe", false, 1, "CD001", 16, 0, IsoKind::Unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, so the same file name never collides between cases.
    test::TempDir dir;
    std::vector<uint8_t> bytes = test::isoImage(c.raw, c.sectors, c.type, c.id);
    bytes.resize(bytes.size() + c.extraBytes, 0);
    const std::string path = dir.file("x.iso");
    ASSERT_TRUE(test::writeBytes(path, bytes));
    ImageFile file;
    ASSERT_TRUE(file.openForLoad(path));
    const IsoProbe probe = detectIsoKind(file);
    EXPECT_EQ(probe.kind, c.kind);
    EXPECT_EQ(probe.sectors, c.wantSectors);
  }
}

TEST(IsoRecord, OneSessionOneTrackWithLeadOutBehindIt) {
  // For 1000 sectors the track spans 0..999, trackStart[1] is 1000 just behind it, and the
  // lead-out is at 1150, 150 past the sector count.
  const catalogue::CpmFileRecord r = isoRecord(IsoKind::Raw, 1000);
  EXPECT_EQ(r.discType, 0x20);
  EXPECT_EQ(r.sessionCount, 1);
  EXPECT_EQ(r.trackCount, 1);
  EXPECT_EQ(r.sessionFirstTrack[0], 1);
  EXPECT_EQ(r.sessionLastTrack[0], 1);
  EXPECT_EQ(r.trackMode[0], 2);
  EXPECT_EQ(r.sessionLeadOut[0], 1150);
  EXPECT_EQ(r.trackStart[0], 0);
  EXPECT_EQ(r.trackEnd[0], 999);
  EXPECT_EQ(r.trackStart[1], 1000);
  // Only the disc type tells the layouts apart; cooked gives 0 where raw gives 0x20.
  EXPECT_EQ(isoRecord(IsoKind::Cooked, 1000).discType, 0);
}

TEST_F(IsoTransferTest, RawImageIsPackedIn128SectorBlocksAndExportedWithZeroPrefixes) {
  // Three equal partitions of 8192 sectors; the image goes to entry 1, between two neighbours the
  // writes must not touch.
  const std::string disk = this->disk(catalogue::kCdCopierSignature, 3, 8192);
  const std::string in = iso(true, 1000);
  const uint64_t F = first(1);
  Opened m(disk);
  m.selectEntry(1);
  ASSERT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Ok);

  // 1000 x 2336 bytes = 4563 disk sectors: 35 full blocks, then a flush of 83.
  Writes expected = {{F, 4}, {last(1), 1}};
  for (uint64_t b = 0; b < 35; ++b) expected.push_back({F + 4 + 128 * b, 128});
  expected.push_back({F + 4 + 35 * 128, 83});
  expected.push_back({F, 4});
  EXPECT_EQ(m.writes(), expected);

  const std::vector<uint8_t> file = test::isoImage(true, 1000);
  std::vector<uint8_t> packed;
  // Each 2352-byte raw sector is stored without its first 16 bytes, 2336 bytes apiece, packed end
  // to end with no padding between sectors.
  for (size_t s = 0; s < 1000; ++s) {
    packed.insert(packed.end(), file.begin() + static_cast<std::ptrdiff_t>(s * 2352 + 16),
                  file.begin() + static_cast<std::ptrdiff_t>((s + 1) * 2352));
  }
  const std::vector<uint8_t> onDisk = diskBytes(F + 4, 4563);
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), onDisk.begin()));
  // 4563 sectors hold 2336256 bytes, so the last 256 bytes behind the 2336000 packed ones must be
  // zero.
  EXPECT_TRUE(std::all_of(onDisk.begin() + static_cast<std::ptrdiff_t>(packed.size()), onDisk.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(m.lastBox(), "Import file successfully !");
  EXPECT_EQ(m.view.rows[0].subItems[catalogue::kSubUsedStatus].substr(0, 4), "Used");

  // Back out: every sector its 2336 stored bytes behind 16 zero bytes.
  m.selectEntry(1);
  const std::string out = dir.file("out.iso");
  ASSERT_EQ(exportIsoClicked(m.tctx, out), TransferResult::Ok);
  // The expected export is the input with the 16 dropped bytes of every sector turned to zero,
  // because only 2336 bytes of each were kept.
  std::vector<uint8_t> want = file;
  for (size_t s = 0; s < 1000; ++s)
    std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(s * 2352), 16, 0);
  EXPECT_EQ(test::readWholeFile(out), want);
  EXPECT_EQ(m.lastBox(), "Export file successfully !");
}

TEST_F(IsoTransferTest, CookedImageGoesBackUnchanged) {
  const std::string disk = this->disk(catalogue::kCdCopierSignature, 3, 8192);
  const std::string in = iso(false, 300);
  Opened m(disk);
  m.selectEntry(2);
  ASSERT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Ok);
  // 300 cooked sectors are 614400 bytes, 1200 disk sectors: nine blocks of 128 from first+4, then
  // a flush of 48.
  const Writes expected = {{first(2), 4},         {last(2), 1},           {first(2) + 4, 128},
                           {first(2) + 132, 128}, {first(2) + 260, 128},  {first(2) + 388, 128},
                           {first(2) + 516, 128}, {first(2) + 644, 128},  {first(2) + 772, 128},
                           {first(2) + 900, 128}, {first(2) + 1028, 128}, {first(2) + 1156, 48},
                           {first(2), 4}};
  EXPECT_EQ(m.writes(), expected);
  m.selectEntry(2);
  const std::string out = dir.file("out.iso");
  ASSERT_EQ(exportIsoClicked(m.tctx, out), TransferResult::Ok);
  // Cooked sectors are stored whole, so the export must equal the input byte for byte.
  EXPECT_EQ(test::readWholeFile(out), test::readWholeFile(in));
}

TEST_F(IsoTransferTest, RawLoadTornAtAnyWriteListsTheRowEmpty) {
  const std::string disk = this->disk(catalogue::kCdCopierSignature, 3, 8192);
  // 60 x 2336 = 140160 bytes, 274 sectors: 128 + 128 + 18.
  const std::string in = iso(true, 60);  // 274 disk sectors: two blocks and a flush
  size_t total = 0;
  {
    Opened m(disk);
    m.selectEntry(1);
    ASSERT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Ok);
    total = m.writes().size();
  }
  // Six writes are header, title block, two blocks, flush and final header, so the loop below
  // tears each of them in turn.
  ASSERT_EQ(total, 6u);
  for (size_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    Opened m(disk);
    m.selectEntry(1);
    // Answers for the boxes a failed write raises, given in the order they appear.
    m.view.messages.answers = {kResultOk, kResultYes};
    // Makes the nth write of this run fail, counting from 1.
    m.stack.target(0).faults().failWriteNumber = static_cast<int>(n);
    EXPECT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Quiet);
    // Whichever write fails, no write that went down lies outside partition 1.
    for (const WriteRecord& w : m.writes()) {
      EXPECT_GE(w.lba, first(1));
      EXPECT_LE(w.lba + w.count, last(1) + 1);
    }
    // Failing the first write (the blank header) leaves the former image; any later one
    // leaves the partition empty.
    EXPECT_EQ(m.view.rows[0].subItems[catalogue::kSubUsedStatus], n == 1 ? "Used (ISO)" : "");
  }
}

TEST_F(IsoTransferTest, AnAudioCdExportsAsAnEmptyFile) {
  const std::string disk = this->disk(catalogue::kCdCopierSignature, 3, 8192);
  std::vector<uint8_t> header = test::cdImageHeader(ImageKind::Cd, 100);
  catalogue::CdImageHeader h = catalogue::decodeCdImageHeader(header.data());
  // Track mode 0 marks the first track as audio; the modified header is re-encoded and written
  // into entry 1.
  h.trackMode[0] = 0;
  catalogue::encodeCdImageHeader(h, header.data());
  ASSERT_TRUE(image->write(first(1), header));
  Opened m(disk);
  m.selectEntry(1);
  const std::string out = dir.file("audio.iso");
  ASSERT_EQ(exportIsoClicked(m.tctx, out), TransferResult::Ok);
  // There is no data track to copy, so the export writes an empty file and still reports success.
  EXPECT_TRUE(test::readWholeFile(out).empty());
  EXPECT_EQ(m.lastBox(), "Export file successfully !");
}

TEST_F(IsoTransferTest, NotAnIsoFileIsRefusedWithoutWriting) {
  const std::string disk = this->disk(catalogue::kCdCopierSignature, 3, 8192);
  const std::string path = dir.file("junk.iso");
  // Descriptor type 2, which the probe cases reject, so validation refuses the file before any
  // write.
  ASSERT_TRUE(test::writeBytes(path, test::isoImage(false, 40, 2)));
  Opened m(disk);
  m.selectEntry(1);
  EXPECT_EQ(loadIsoClicked(m.tctx, path), TransferResult::BadFile);
  EXPECT_TRUE(m.writes().empty());
  EXPECT_EQ(m.lastBox(), "This file can not be used !\n\nPlease re-select file !");
}

// The fit check counts the header and the title block: an image of exactly the partition's
// size would write into the next partition.
TEST_F(IsoTransferTest, TheHeaderAndTheTitleBlockCountInTheFit) {
  const std::string disk = this->disk(catalogue::kCdCopierSignature, 3, 8192);
  struct Case {
    uint32_t sectors;
    TransferResult result;
  };
  // 8192 sectors: 4 header + 4 x 2047 data = 8192 leaves no room for the title block.
  const Case cases[] = {
      {2048, TransferResult::Quiet}, {2047, TransferResult::Quiet}, {2046, TransferResult::Ok}};
  // 2046 sectors need 4 + 8184 = 8188 of the 8192, leaving room for the title block.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    const std::string in = iso(false, c.sectors);
    Opened m(disk);
    m.selectEntry(1);
    m.view.messages.answers = {kResultOk, kResultYes};
    EXPECT_EQ(loadIsoClicked(m.tctx, in), c.result);
    // Checked for every case, so even an accepted load stays inside its partition.
    for (const WriteRecord& w : m.writes()) EXPECT_LE(w.lba + w.count, last(1) + 1);
    if (c.result != TransferResult::Ok) {
      EXPECT_TRUE(m.writes().empty());
      EXPECT_EQ(m.lastBox(), kTooSmall);
    }
  }
}

// The fit rules decide before anything is written; those that accept are checked without
// copying the image.
TEST_F(IsoTransferTest, FitRulesOfTheFixedPartitions) {
  // The counts 2298496 and 2298497 are the boundary the cases set: the lower one fits in one
  // partition, the higher one needs the next one free.
  constexpr uint32_t kBig = 9500000;
  struct Case {
    const char* name;
    uint32_t headerSize;  // the disk header's partition size (VizAdozod at most 2097152)
    uint32_t size;
    uint32_t entry;
    uint32_t sectors;
    bool nextUsed;
    bool fits;
    uint32_t spanned;
  };
  const Case cases[] = {
      {"double layer, next partition free", kBig, kBig, 1, 2298497, false, true, 2},
      {"double layer, next partition used", kBig, kBig, 1, 2298497, true, false, 0},
      {"double layer onto the last row", kBig, kBig, 3, 2298497, false, false, 0},
      {"single layer below the zone", kBig, kBig, 1, 2298496, true, true, 1},
      {"the largest image", 19713240, 19713240, 1, 4927488, false, true, 1},
      {"one sector more", 19713240, 19713240, 1, 4927489, false, false, 0},
      {"VizAdozod CD partitions take 524272", 2097152, 2097152, 1, 524272, false, true, 1},
      {"VizAdozod CD partitions refuse 524273", 2097152, 2097160, 1, 524273, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four entries of the case's size; headerSize may differ from the real size, and the fit rules
    // follow the header.
    const std::string path = disk(catalogue::kDvdCopierSignature, 4, c.size, 0, c.headerSize);
    if (c.nextUsed) {
      // Puts a DVD image into the following partition, with its title block at that partition's
      // last sector.
      ASSERT_TRUE(
          test::putImage(*image, first(c.entry + 1), test::dvdImageHeader(100), last(c.entry + 1)));
    }
    const std::string in = bigIso(c.sectors);
    Opened m(path);
    m.selectEntry(c.entry);
    // Drives validate and checkFit directly on a target built by hand, so the decision can be
    // checked without running the copy.
    IsoLoad load;
    ImageFile file;
    ASSERT_TRUE(file.openForLoad(in));
    ASSERT_EQ(load.validate(file), TransferResult::Ok);
    TransferTarget target;
    target.row = {c.entry, first(c.entry), c.size};
    target.firstSector = first(c.entry);
    target.entrySectors = c.size;
    EXPECT_EQ(load.checkFit(m.ctx, target), c.fits ? TransferResult::Ok : TransferResult::Quiet);
    if (c.fits) {
      EXPECT_EQ(load.spannedEntries(), c.spanned);
      // The title block goes at the end of the last spanned entry: two entries from entry 1 give
      // last(2).
      EXPECT_EQ(load.newTitleSector(target), last(c.entry + c.spanned - 1));
    } else {
      EXPECT_EQ(m.lastBox(), kTooSmall);
    }
    // Accepted or refused, the checks alone never write.
    EXPECT_TRUE(m.writes().empty());
  }
}

// In auto-size mode an image runs on through the following partitions; the list then
// reads its titles from the last of them, so that is the sector the load clears.
TEST_F(IsoTransferTest, AutoSizeImagesClearTheTitleBlockAtTheEndOfTheirExtent) {
  // Entry 0 of 10 GiB marks auto-size mode; the partitions lie behind it.
  entries = {test::partitionEntry(0, catalogue::kAutoSizeEntry0Sectors)};
  for (uint32_t i = 1; i < 5; ++i) {
    // Four partitions of 4096 sectors follow entry 0 directly, so each extent runs straight into
    // the next.
    entries.push_back(test::partitionEntry(catalogue::kAutoSizeEntry0Sectors + 4096 * i, 4096));
  }
  const std::string disk = diskWith(catalogue::kCdCopierSignature, 4096);
  // Entry 2 holds a CD image, so a load into entry 1 that needs entries 1 and 2 is refused.
  ASSERT_TRUE(test::putImage(*image, first(2), test::cdImageHeader(ImageKind::Cd, 10), last(2)));
  // 1100 x 4 data sectors plus the 4-sector header and the title sector make 4405, more than one
  // 4096-sector partition.
  const std::string in = iso(false, 1100);  // 4405 sectors: two partitions
  {
    Opened m(disk);
    m.selectEntry(1);
    m.view.messages.answers = {kResultOk};
    EXPECT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Quiet);  // a CD image is in the way
    EXPECT_EQ(m.lastBox(), kTooSmall);
    EXPECT_TRUE(m.writes().empty());
  }
  Opened m(disk);
  // Entries 3 and 4 are free, so the load runs from entry 3 into entry 4.
  m.selectEntry(3);
  ASSERT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Ok);
  const Writes writes = m.writes();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[0], (WriteRecord{first(3), 4}));
  EXPECT_EQ(writes[1], (WriteRecord{last(3), 1}));  // where the row's former titles were
  EXPECT_EQ(writes[2], (WriteRecord{last(4), 1}));  // where the list will read the new ones
  EXPECT_EQ(writes.back(), (WriteRecord{first(3), 4}));
  for (const WriteRecord& w : writes) EXPECT_LE(w.lba + w.count, last(4) + 1);
  // The 4400 data sectors from first(3)+4 onward hold the input file unchanged, even where they
  // cross into entry 4.
  EXPECT_EQ(diskBytes(first(3) + 4, 4400), test::readWholeFile(in));
}

TEST_F(IsoTransferTest, AutoPartitionRunsCoverHeaderDataAndTitleBlock) {
  // Six 4096-sector partitions under the auto-partition signature; an image of 4405 sectors spans
  // entries 2 and 3.
  const std::string disk = this->disk(catalogue::kAutoPartSignature, 6, 4096);
  const std::string in = iso(false, 1100);  // 4400 data sectors: two units of 4096
  Opened m(disk);
  m.selectEntry(2);
  ASSERT_EQ(loadIsoClicked(m.tctx, in), TransferResult::Ok);
  const Writes writes = m.writes();
  ASSERT_GE(writes.size(), 3u);
  // Both the old title sector of entry 2 and the new one at the end of entry 3 are cleared, in
  // that order.
  EXPECT_EQ(writes[1], (WriteRecord{last(2), 1}));
  EXPECT_EQ(writes[2], (WriteRecord{last(3), 1}));
  EXPECT_EQ(diskBytes(first(2) + 4, 4400), test::readWholeFile(in));
  m.selectEntry(2);
  const std::string out = dir.file("out.iso");
  ASSERT_EQ(exportIsoClicked(m.tctx, out), TransferResult::Ok);
  // The export follows the same two-entry extent and gives back the input byte for byte.
  EXPECT_EQ(test::readWholeFile(out), test::readWholeFile(in));
}

}  // namespace
}  // namespace dv::transfer
