// CPM loads and exports through the whole stack: a small CD copier disk in an image file,
// opened as the manager window opens it, with a scripted view answering the questions and
// the image target's write log telling which sectors each action wrote, in what order.
#include "transfer/cpm_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/manager_handlers.h"
#include "support/cpm_files.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "support/opened_manager.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::transfer {
namespace {

using catalogue::ImageKind;
using test::CpmTrack;
using test::WriteRecord;

// The partition the load tests write into. kRow is the list row the manager selects for that
// partition, and the existing comment gives how rows map to entries.
constexpr uint32_t kPartition = 2;  // rows 0..2 are entries 1..3
constexpr int kRow = 1;
// Every expected write below is an offset from F, which comes from smallPartitionFirst for
// kPartition. Z bounds those writes from above: the title block lands at F + Z - 1, and the fault
// test checks that no write reaches F + Z.
const uint64_t F = test::smallPartitionFirst(kPartition);
const uint64_t Z = test::kSmallPartitionSectors;

using Manager = test::OpenedManager;

class CpmTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh small CD copier image is built before each test, so no test sees another's writes.
    // Tests that loop over cases do open several managers on this one file, so each later case
    // starts from what the earlier cases left.
    disk = std::make_unique<test::ImageFile>(dir.file("cd.img"), test::kSmallCdCopierSectors);
    ASSERT_TRUE(disk->ok() && test::writeSmallCdCopier(*disk));
  }
  // Opens the image the way the manager window does and selects kRow, because loads and exports
  // act on the selected row. This uses EXPECT rather than ASSERT because an ASSERT cannot be used
  // in a function that returns a value.
  std::unique_ptr<Manager> open() {
    auto m = std::make_unique<Manager>(disk->path());
    EXPECT_TRUE(m->opened);
    m->select(kRow);
    return m;
  }
  // Always writes to the same in.cpm path, so each call replaces the file from the call before. A
  // nonzero cut is passed to the writer, and the short-file test uses it to make a file shorter
  // than its tracks claim.
  std::string cpm(const std::vector<CpmTrack>& tracks, uint64_t cut = 0) {
    const std::string path = dir.file("in.cpm");
    EXPECT_TRUE(test::writeCpmFile(path, test::cpmRecord(tracks), cut));
    return path;
  }
  // Reads the image file directly, one sector at a time, and joins the sectors in order. This lets
  // the checks compare stored bytes with the expected track data.
  std::vector<uint8_t> diskBytes(uint64_t lba, uint64_t sectors) {
    std::vector<uint8_t> out;
    for (uint64_t s = 0; s < sectors; ++s) {
      test::Sector sector = disk->read(lba + s);
      out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
  }

  test::TempDir dir;
  std::unique_ptr<test::ImageFile> disk;
};

// Ten sectors of the first track kind, then five and five of the second. The first test shows that
// the first kind uses 2048-byte sectors and the second uses 2352-byte sectors.
const std::vector<CpmTrack> kThreeTracks = {{1, 10}, {0, 5}, {0, 5}};

TEST_F(CpmTransferTest, TracksLandOnFreshSectorsWithZeroTails) {
  auto m = open();
  ASSERT_EQ(loadCpmClicked(m->tctx, cpm(kThreeTracks)), TransferResult::Ok);

  // Track 1: 10 x 2048 bytes from F + 4; track 2 40 sectors later; 5 x 2352 = 11760 bytes
  // round up to 23 sectors, so track 3 begins 23 sectors after track 2.
  const std::vector<uint8_t> t1 = test::cpmTrackData(0, 10 * 2048);
  // Each track's data is generated from its own index, so the tracks differ and a track written at
  // the wrong place would not compare equal.
  const std::vector<uint8_t> t2 = test::cpmTrackData(1, 5 * 2352);
  const std::vector<uint8_t> t3 = test::cpmTrackData(2, 5 * 2352);
  // 10 × 2048 = 20480 bytes fill exactly 40 sectors of 512 bytes, so the whole read must equal t1
  // with no tail.
  EXPECT_EQ(diskBytes(F + 4, 40), t1);
  std::vector<uint8_t> second = diskBytes(F + 44, 23);
  EXPECT_TRUE(std::equal(t2.begin(), t2.end(), second.begin()));
  // 23 sectors hold 11776 bytes, so the 16 bytes after the 11760 bytes of track data must read as
  // zero padding.
  EXPECT_TRUE(std::all_of(second.begin() + 11760, second.end(), [](uint8_t b) { return b == 0; }));
  std::vector<uint8_t> third = diskBytes(F + 67, 23);
  EXPECT_TRUE(std::equal(t3.begin(), t3.end(), third.begin()));
  EXPECT_TRUE(std::all_of(third.begin() + 11760, third.end(), [](uint8_t b) { return b == 0; }));

  // The header carries the copier's signature and the tracks in big-endian order.
  std::vector<uint8_t> header = diskBytes(F, 4);
  // The signature and the version text are zero-terminated inside the header, so building a
  // std::string from the pointer stops at the first zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data())), "KORVACOPIER");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 12)), "100");
  EXPECT_EQ(header[18], 3);                // trackCount
  EXPECT_EQ(header[222 + 1], 0);           // track 2 audio
  // Offset 727 + 4 × k + 3 is the low byte of track k+1's big-endian start. It reads 10 here
  // because track 1 took data sectors 0 to 9.
  EXPECT_EQ(header[727 + 4 * 1 + 3], 10);  // track 2 starts at 10
  EXPECT_EQ(m->boxTexts().back(), "Import file successfully !");
  // After a successful load the row is listed again as a CD image.
  EXPECT_EQ(m->view.rows[kRow].subItems[catalogue::kSubUsedStatus], "Used (CD)");
}

TEST_F(CpmTransferTest, LoadWritesBlankHeaderThenTitleBlockThenDataThenHeader) {
  auto m = open();
  ASSERT_EQ(loadCpmClicked(m->tctx, cpm(kThreeTracks)), TransferResult::Ok);
  // The header is blanked first, then the title block at the partition's last sector, then each
  // track's data, and the real header is written last. So while the copy runs, no header describes
  // data that has not been written yet.
  const std::vector<WriteRecord> expected = {{F, 4},       {F + Z - 1, 1}, {F + 4, 40},
                                             {F + 44, 23}, {F + 67, 23},   {F, 4}};
  EXPECT_EQ(m->writes(), expected);
}

TEST_F(CpmTransferTest, FaultAtAnyWriteLeavesThePartitionEmptyAndTheOthersUntouched) {
  // A two-chunk first track, so that a fault can land between chunks too.
  const std::vector<CpmTrack> tracks = {{1, 40}, {0, 3}};
  // A clean load of the same file first counts how many writes a full load makes. The loop below
  // then fails each of them in turn.
  const std::string file = cpm(tracks);
  size_t total = 0;
  {
    auto m = open();
    ASSERT_EQ(loadCpmClicked(m->tctx, file), TransferResult::Ok);
    total = m->writes().size();
  }
  // With 128-sector chunks this load makes six writes: 4, 1, 128, 32, 14 and 4 sectors. More than
  // four writes means that some faults land inside the data and not only on the header or the
  // title block.
  ASSERT_GT(total, 4u);
  // Each round rewrites the old header and the OLD title block before it opens the manager, so
  // every fault position starts from the same used partition.
  for (size_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    // A former image with titles in the partition: the fault must not leave it listed.
    ASSERT_TRUE(disk->write(F, test::cdImageHeader(ImageKind::Cd, 100)));
    ASSERT_TRUE(disk->write(F + Z - 1, test::titleBlock("OLD", "", "", "")));
    auto m = open();
    // The partition already holds an image, so the load asks twice before overwriting it.
    // Answering Ok and then Yes lets it go on until it reaches the failing write.
    m->view.messages.answers = {kResultOk, kResultYes};
    m->stack.target(0).faults().failWriteNumber = static_cast<int>(n);
    // However the fault is placed, the load ends as Quiet and never as Ok.
    EXPECT_EQ(loadCpmClicked(m->tctx, file), TransferResult::Quiet);
    // The writes made before the fault must all lie within [F, F + Z), so neighbouring partitions
    // stay untouched.
    for (const WriteRecord& w : m->writes()) {
      EXPECT_GE(w.lba, F);
      EXPECT_LE(w.lba + w.count, F + Z);
    }
    // The first write blanks the header: failing there leaves the former image as it was,
    // failing anywhere later leaves the partition empty and without titles.
    const auto& row = m->view.rows[kRow].subItems;
    EXPECT_EQ(row[catalogue::kSubUsedStatus], n == 1 ? "Used (CD)" : "");
    EXPECT_EQ(row[catalogue::kSubTitle1], n == 1 ? "OLD" : "");
  }
}

// Each case damages one field of a good three-track record. Every refusal must come before the
// first write and must leave its message in the last box.
TEST_F(CpmTransferTest, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(catalogue::CpmFileRecord&)> damage;
    TransferResult result;
    const char* message;
  };
  // The first five cases fail validation as BadFile. The last passes validation, but its first
  // track is stretched until the data no longer fits, so the partition check refuses it with
  // Quiet.
  const Case cases[] = {
      {"not a cpm file", [](auto& r) { r.magic[0] = 'X'; }, TransferResult::BadFile,
       "This file can not be used !\n\nPlease re-select file !"},
      {"unknown track mode", [](auto& r) { r.trackMode[1] = 3; }, TransferResult::BadFile,
       "This file can not be used !\n\nPlease re-select file !"},
      {"102 tracks", [](auto& r) { r.trackCount = 102; }, TransferResult::BadFile,
       "This file can not be used !\n\nPlease re-select file !"},
      {"track ends before it starts", [](auto& r) { r.trackEnd[2] = r.trackStart[2] - 1; },
       TransferResult::BadFile, "This file can not be used !\n\nPlease re-select file !"},
      {"session names track 2^31-1", [](auto& r) { r.sessionLastTrack[0] = 0x7FFFFFFF; },
       TransferResult::BadFile, "This file can not be used !\n\nPlease re-select file !"},
      {"larger than the partition", [](auto& r) { r.trackEnd[0] = r.trackStart[0] + 1100; },
       TransferResult::Quiet,
       "This partition is too small to load !\n\nPlease select another partition !"},
  };
  // Each case rewrites bad.cpm and opens a new manager, so the messages and the write log hold
  // only that case's output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    catalogue::CpmFileRecord record = test::cpmRecord(kThreeTracks);
    c.damage(record);
    const std::string path = dir.file("bad.cpm");
    ASSERT_TRUE(test::writeCpmFile(path, record));
    auto m = open();
    EXPECT_EQ(loadCpmClicked(m->tctx, path), c.result);
    EXPECT_TRUE(m->writes().empty());
    ASSERT_FALSE(m->view.messages.shown.empty());
    EXPECT_EQ(m->view.messages.shown.back().text, c.message);
  }
}

TEST_F(CpmTransferTest, FileShorterThanItsTracksIsRefusedBeforeWriting) {
  auto m = open();
  // A cut of 100 makes the file shorter than its tracks. The load must notice this before writing
  // anything and report a read failure on the file.
  const std::string path = cpm(kThreeTracks, 100);
  EXPECT_EQ(loadCpmClicked(m->tctx, path), TransferResult::FileError);
  EXPECT_TRUE(m->writes().empty());
  EXPECT_EQ(m->boxTexts().back(), "Can't read '" + path + "'\n\nProcess abort !");
}

TEST_F(CpmTransferTest, DecliningAQuestionWritesNothing) {
  // Writing a CD header makes the partition look used, and a used partition is what makes the load
  // ask its questions.
  ASSERT_TRUE(disk->write(F, test::cdImageHeader(ImageKind::Cd, 100)));
  const std::string path = cpm(kThreeTracks);
  // The first way answers Cancel to the first question. The second answers Ok to the first
  // question and No to the second. Either way the load ends Quiet without writing.
  for (std::deque<int> answers :
       {std::deque<int>{kResultCancel}, std::deque<int>{kResultOk, kResultNo}}) {
    auto m = open();
    m->view.messages.answers = answers;
    EXPECT_EQ(loadCpmClicked(m->tctx, path), TransferResult::Quiet);
    EXPECT_TRUE(m->writes().empty());
  }
}

TEST_F(CpmTransferTest, AbortAfterAChunkStopsTheCopyAndListsTheRowEmpty) {
  auto m = open();
  int chunks = 0;
  // The hook runs whenever events are pumped. On its first call during the transfer, it scripts
  // Yes for the abort question and presses Abort, so the copy stops after its first chunk.
  m->view.onEvents = [&] {
    if (m->manager.transferRunning && ++chunks == 1) {
      m->view.messages.answers = {kResultYes};
      abortClicked(m->ctx);
    }
  };
  // 200 data sectors: 1600 disk sectors, 13 chunks.
  EXPECT_EQ(loadCpmClicked(m->tctx, cpm({{1, 200}})), TransferResult::Aborted);
  // Only the blanked header, the title block and the first 128-sector chunk are written. The final
  // header is never written, so the row is listed empty.
  const std::vector<WriteRecord> expected = {{F, 4}, {F + Z - 1, 1}, {F + 4, 128}};
  EXPECT_EQ(m->writes(), expected);
  EXPECT_EQ(m->boxTexts().back(), "Process has been aborted !");
  EXPECT_EQ(m->view.rows[kRow].subItems[catalogue::kSubUsedStatus], "");
}

TEST_F(CpmTransferTest, VerificationCatchesADiskThatDidNotStoreWhatItWasSent) {
  // 200 data sectors: chunks of 128 disk sectors from F + 4; the disk returns the second
  // chunk's first sector changed.
  const uint64_t secondChunk = F + 4 + 128;
  struct Case {
    const char* name;
    bool verifyFromStart;
    int tickAfterChunk;  // 0: never ticked during the copy
    uint64_t corrupt;
    TransferResult result;
  };
  // Verify decides per chunk whether to read each chunk back and compare it. Turning it on at the
  // first event of the copy still checks the second chunk. Turning it on at the second event comes
  // after that chunk has already passed without a check.
  const Case cases[] = {
      {"verify on", true, 0, secondChunk, TransferResult::Quiet},
      {"verify off", false, 0, secondChunk, TransferResult::Ok},
      {"ticked after the bad chunk", false, 2, secondChunk, TransferResult::Ok},
      {"ticked before the bad chunk", false, 1, secondChunk, TransferResult::Quiet},
  };
  const std::string file = cpm({{1, 200}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = open();
    m->stack.target(0).faults().corruptReadFirst = c.corrupt;
    m->stack.target(0).faults().corruptReadCount = 1;
    m->view.checked["CheckBox_Verify"] = c.verifyFromStart;
    // A case that succeeded leaves an image in the partition, so the next load must get past both
    // replace questions.
    m->view.messages.answers = {kResultOk, kResultYes};  // replace what an earlier case loaded
    int chunks = 0;
    m->view.onEvents = [&] {
      // Events are counted only while an engine is running, so events before or after the copy do
      // not change which chunk the switch follows.
      if (m->tctx.running != nullptr && ++chunks == c.tickAfterChunk) {
        m->view.checked["CheckBox_Verify"] = true;
      }
    };
    EXPECT_EQ(loadCpmClicked(m->tctx, file), c.result);
    const bool listed = m->view.rows[kRow].subItems[catalogue::kSubUsedStatus] == "Used (CD)";
    // The row lists the image only when the load ended Ok. A failed verification leaves the
    // partition unlisted.
    EXPECT_EQ(listed, c.result == TransferResult::Ok);
    if (c.result != TransferResult::Ok) {
      // No closing message: the copy stopped at the chunk that differed.
      EXPECT_NE(m->boxTexts().back(), "Import file successfully !");
      // The last write is the corrupted chunk itself: after the mismatch, no further chunk and no
      // final header are written.
      EXPECT_EQ(m->writes().back(), (test::WriteRecord{secondChunk, 128}));
    }
  }
}

TEST_F(CpmTransferTest, ExportGivesBackTheFileThatWasLoaded) {
  const std::string in = cpm(kThreeTracks);
  auto m = open();
  ASSERT_EQ(loadCpmClicked(m->tctx, in), TransferResult::Ok);
  // Exports act on the selected row, so the row is selected again after the load.
  m->select(kRow);
  const std::string out = dir.file("out.cpm");
  ASSERT_EQ(exportCpmClicked(m->tctx, out), TransferResult::Ok);
  // Equal bytes show that the header and the data stored on disk keep everything the CPM file
  // carried.
  EXPECT_EQ(test::readWholeFile(out), test::readWholeFile(in));
  EXPECT_EQ(m->boxTexts().back(), "Export file successfully !");
}

TEST_F(CpmTransferTest, ExportOfAPartitionWithoutImageGivesAnEmptyRecord) {
  auto m = open();
  const std::string out = dir.file("empty.cpm");
  ASSERT_EQ(exportCpmClicked(m->tctx, out), TransferResult::Ok);
  const std::vector<uint8_t> bytes = test::readWholeFile(out);
  ASSERT_EQ(bytes.size(), catalogue::kCpmRecordBytes);
  // The record is a 16-byte signature followed only by zeros, and producing it reads the partition
  // without writing to the disk.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "CPM Image V1.00 ");
  EXPECT_TRUE(std::all_of(bytes.begin() + 16, bytes.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(m->writes().empty());
}

TEST_F(CpmTransferTest, ExportThatCannotCreateItsFileLeavesNone) {
  auto m = open();
  // The folder does not exist, so creating the file fails, and the export must report it without
  // leaving any file behind.
  const std::string out = dir.file("missing-folder/out.cpm");
  EXPECT_EQ(exportCpmClicked(m->tctx, out), TransferResult::FileError);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(m->boxTexts().back(), "Can't write '" + out + "'\n\nProcess abort !");
}

TEST_F(CpmTransferTest, FailedExportDeletesItsPartialFile) {
  auto m = open();
  ASSERT_EQ(loadCpmClicked(m->tctx, cpm({{1, 200}})), TransferResult::Ok);
  m->select(kRow);
  // Sector F + 300 lies inside the loaded track's data. The export fails partway, and the file it
  // started must be removed.
  m->stack.target(0).faults().failReadFirst = F + 300;
  m->stack.target(0).faults().failReadCount = 1;
  const std::string out = dir.file("out.cpm");
  EXPECT_EQ(exportCpmClicked(m->tctx, out), TransferResult::Quiet);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(RemainingTime, FromElapsedSecondsAndTheGauge) {
  test::ScriptedMessages messages;
  app::TextTable texts(messages, app::kEnglish);
  struct Case {
    int64_t elapsed;
    SectorGauge gauge;
    const char* text;
  };
  // The cases fit remaining = elapsed × (second gauge value + 1) / third value − elapsed. For
  // example, 3600 × 31 / 1 − 3600 = 108000 s, which is 30 hours, and the hours are not wrapped at
  // 24. A third value of 0 leaves the text empty.
  const Case cases[] = {
      {10, {0, 99, 0}, ""},                   // before the first chunk: unchanged
      {10, {0, 99, 25}, "Remain:00:00:30"},   // 10 * 100 / 25 - 10
      {3600, {0, 30, 1}, "Remain:30:00:00"},  // hours above 23 stay
      {59, {0, 1, 1}, "Remain:00:00:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remainingTimeText(texts, c.elapsed, c.gauge), c.text) << c.elapsed;
  }
}

TEST_F(CpmTransferTest, TimerTickShowsTheRemainingTimeOfTheRunningTrack) {
  auto m = open();
  std::vector<std::string> remain, tracks;
  // Each event moves the fake clock on by 10 s and ticks the running engine by hand. Both labels
  // are recorded as they stand after every tick.
  m->view.onEvents = [&] {
    if (m->tctx.running == nullptr) return;
    m->clock.now += 10;
    m->tctx.running->remainTimerTick();
    remain.push_back(m->view.texts["Label_Remain"]);
    tracks.push_back(m->view.texts["Label_Tracks"]);
  };
  ASSERT_EQ(loadCpmClicked(m->tctx, cpm({{1, 200}})), TransferResult::Ok);
  // After the first chunk: 10 s for 32 of 200 disc sectors, 10 * 201 / 32 - 10 = 52.8.
  ASSERT_FALSE(remain.empty());
  // The fraction is truncated, so 52.8 s shows as 52.
  EXPECT_EQ(remain.front(), "Remain:00:00:52");
  EXPECT_EQ(tracks.front(), "0/1 Tracks");
  // Once the load has finished, the idle layout clears the remaining-time label.
  EXPECT_EQ(m->view.texts["Label_Remain"], "");  // the idle layout clears it
}

}  // namespace
}  // namespace dv::transfer
