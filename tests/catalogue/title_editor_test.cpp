#include "catalogue/title_editor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using Sector = std::array<uint8_t, 512>;
using namespace std::string_literals;

// Writes raw sectors into an image file: the few records a title test needs.
class ImageFile {
 public:
  ImageFile(const std::string& path, uint64_t sectors) : path_(path) {
    test::makeSparseFile(path, sectors * 512);
  }
  void write(uint64_t lba, const uint8_t* bytes, size_t length) {
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, length, static_cast<off_t>(lba * 512)),
              static_cast<ssize_t>(length));
    ::close(fd);
  }
  Sector read(uint64_t lba) const {
    Sector s{};
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::pread(fd, s.data(), s.size(), static_cast<off_t>(lba * 512)), 512);
    ::close(fd);
    return s;
  }

 private:
  std::string path_;
};

Sector diskHeaderSector(const char* signature, uint16_t partitionCount, uint32_t partitionSize) {
  Sector s{};
  std::memcpy(s.data(), signature, std::strlen(signature));
  putBe16(s.data() + 25, partitionCount);
  putBe32(s.data() + 27, partitionSize);
  return s;
}

std::vector<uint8_t> cdHeader(ImageKind kind, uint32_t sectors) {
  CdImageHeader h;
  std::memcpy(h.signature.data(), "KORVACOPIER", 12);
  std::memcpy(h.formatTag.data(), kind == ImageKind::Iso ? "ISO" : "100", 4);
  h.sessionCount = 1;
  h.trackCount = 1;
  h.sessionFirstTrack[0] = 1;
  h.sessionLastTrack[0] = 1;
  h.trackMode[0] = 1;
  h.sessionLeadOut[0] = sectors + 150;
  h.trackEnd[0] = sectors - 1;
  std::vector<uint8_t> bytes(kImageHeaderBytes, 0);
  encodeCdImageHeader(h, bytes.data());
  return bytes;
}

std::vector<uint8_t> dvdHeader(uint32_t sectors) {
  DvdImageHeader h;
  std::memcpy(h.signature.data(), "KORVACOPIER", 12);
  std::memcpy(h.mediaTag.data(), "DVD", 3);
  h.sectorCount = sectors;
  h.extentCount = 1;
  h.extentEnd[0] = sectors - 1;
  std::vector<uint8_t> bytes(kImageHeaderBytes, 0);
  encodeDvdImageHeader(h, bytes.data());
  return bytes;
}

Sector titleBlock(const char* t1, const char* t2, const char* t3, const char* comment) {
  Sector s{};
  std::memcpy(s.data(), "KORVACOPIER", 12);
  std::memcpy(s.data() + 12, t1, std::strlen(t1));
  std::memcpy(s.data() + 26, t2, std::strlen(t2));
  std::memcpy(s.data() + 43, t3, std::strlen(t3));
  std::memcpy(s.data() + 256, comment, std::strlen(comment));
  return s;
}

TitleTexts texts(const char* t1, const char* t2, const char* t3, const char* comment) {
  TitleTexts t;
  t.text = {t1, t2, t3, comment};
  return t;
}

class FakeDialog : public TitleEditorDialog {
 public:
  void setDiscInfo(const std::string& text) override { discInfo = text; }
  void setTexts(const TitleTexts& t) override { shownTexts = t; }
  bool showModal() override {
    ++shown;
    return confirm;
  }
  TitleTexts texts() const override { return typed; }

  bool confirm = true;
  TitleTexts typed;
  int shown = 0;
  std::string discInfo;
  TitleTexts shownTexts;
};

// A CD copier disk with partitions of 4096 sectors: 1 at 8192, 2 at 12288, 3 at 16384.
constexpr uint32_t kPartitionSectors = 4096;
constexpr uint64_t partitionFirst(uint32_t i) {
  return 8192 + uint64_t{i - 1} * kPartitionSectors;
}
constexpr uint64_t partitionLast(uint32_t i) {
  return partitionFirst(i) + kPartitionSectors - 1;
}

// Simple FS: units of 1 GiB at fixed places.
constexpr uint64_t unitFirst(uint32_t i) {
  return kSimpleFsFirstUnitOffset + uint64_t{i - 1} * kSimpleFsUnitSectors;
}
constexpr uint64_t unitLast(uint32_t i) {
  return unitFirst(i) + kSimpleFsUnitSectors - 1;
}

class TitleEditorTest : public ::testing::Test {
 protected:
  void makeCdCopier() {
    file = std::make_unique<ImageFile>(dir.file("cd.img"), partitionFirst(4));
    Sector header = diskHeaderSector("KORVACOPIER", 4, kPartitionSectors);
    file->write(0, header.data(), header.size());
    std::array<uint8_t, 64> entries{};
    for (uint32_t i = 1; i <= 3; ++i) {
      putBe32(entries.data() + 16 * i + 1, kPartitionSectors);
      putBe32(entries.data() + 16 * i + 5, static_cast<uint32_t>(partitionFirst(i)));
    }
    file->write(1, entries.data(), entries.size());
  }

  // A Simple FS disk of 7 units; the run of entry 3 is units 3, 4, 5.
  void makeSimpleFs() {
    file = std::make_unique<ImageFile>(dir.file("sfs.img"), unitFirst(8));
    Sector header = diskHeaderSector("KORVAVIZADOZOD", 8, kSimpleFsUnitSectors);
    file->write(0, header.data(), header.size());
    std::array<uint8_t, 128> entries{};
    std::memcpy(entries.data(), "KORVA SimpleFS", 14);
    for (uint32_t i = 1; i <= 7; ++i) putBe32(entries.data() + 16 * i + 1, kSimpleFsUnitSectors);
    for (uint32_t i = 3; i <= 5; ++i) {
      uint8_t* e = entries.data() + 16 * i;
      putBe16(e + 10, 3);
      e[12] = 3;
      e[13] = static_cast<uint8_t>(i - 2);
      if (i < 5) putBe16(e + 14, static_cast<uint16_t>(i + 1));
    }
    file->write(1, entries.data(), entries.size());
  }

  void putImage(uint64_t first, const std::vector<uint8_t>& header) {
    file->write(first, header.data(), header.size());
  }
  void putBlock(uint64_t last, const Sector& block) { file->write(last, block.data(), 512); }

  // Opens the disk as the manager window does.
  void open(app::Language language = app::kEnglish) {
    stack = std::make_unique<test::DiskStack>(std::vector<std::string>{dir.file(name())});
    ASSERT_TRUE(stack->ok()) << stack->error();
    device.address = stack->address(0);
    table = std::make_unique<app::TextTable>(stack->messages(), language);
    layoutCtx = std::make_unique<LayoutContext>(
        LayoutContext{stack->commands(), device, *table, stack->messages()});
    ASSERT_TRUE(locateLayout(*layoutCtx, *state));
    readLayout(*layoutCtx, *state);
    ctx = std::make_unique<TitleFlowContext>(TitleFlowContext{*layoutCtx, *state, editor});
    stack->target(0).clearWrites();
  }

  std::string name() const { return simpleFs ? "sfs.img" : "cd.img"; }

  std::vector<scsi::WriteRecord> writes() { return stack->target(0).writes(); }
  const std::vector<test::ShownMessage>& shown() { return stack->messages().shown; }

  test::TempDir dir;
  bool simpleFs = false;
  std::unique_ptr<ImageFile> file;
  std::unique_ptr<test::DiskStack> stack;
  scsi::DeviceSelection device;
  std::unique_ptr<app::TextTable> table;
  std::unique_ptr<LayoutContext> layoutCtx;
  std::unique_ptr<LayoutState> state = std::make_unique<LayoutState>();
  TitleEditorState editor;
  std::unique_ptr<TitleFlowContext> ctx;
  FakeDialog dialog;
};

SelectedRow cdRow(uint32_t i) {
  return {i, partitionFirst(i), kPartitionSectors};
}

TEST_F(TitleEditorTest, FreshBlockOnAPartitionWithoutOne) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    const char* kindLine;
  };
  const Case cases[] = {
      {"CD", cdHeader(ImageKind::Cd, 1000), "CD\n"},
      {"ISO", cdHeader(ImageKind::Iso, 1000), "ISO\n"},
      {"DVD", dvdHeader(1000), "DVD\n"},
  };
  makeCdCopier();
  for (const Case& c : cases) {
    putImage(partitionFirst(2), c.header);
    putBlock(partitionLast(2), Sector{});
    open();
    dialog.typed = texts("NEW TITLE", "Sub 1", "Sub 2", "a comment");

    SelectedRow row = cdRow(2);
    TitleEditResult result = editTitles(*ctx, &row, true, dialog);

    EXPECT_EQ(result.outcome, TitleEditOutcome::Written) << c.name;
    EXPECT_EQ(result.texts, dialog.typed) << c.name;
    EXPECT_EQ(dialog.shownTexts, TitleTexts{}) << c.name;
    EXPECT_EQ(dialog.discInfo.rfind(c.kindLine, 0), 0u) << c.name << dialog.discInfo;
    EXPECT_EQ(writes(), (std::vector<scsi::WriteRecord>{{partitionLast(2), 1}})) << c.name;
    EXPECT_EQ(file->read(partitionLast(2)), titleBlock("NEW TITLE", "Sub 1", "Sub 2", "a comment"))
        << c.name;
  }
}

TEST_F(TitleEditorTest, ShorterTitleLeavesTheOldTailBehindItsNul) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  putBlock(partitionLast(1), titleBlock("THIRTEEN-CHAR", "old sub", "", "old comment"));
  open();
  dialog.typed = texts("AB", "old sub", "", "old comment");

  SelectedRow row = cdRow(1);
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Written);

  EXPECT_EQ(dialog.shownTexts, texts("THIRTEEN-CHAR", "old sub", "", "old comment"));
  Sector expected = titleBlock("THIRTEEN-CHAR", "old sub", "", "old comment");
  std::memcpy(expected.data() + 12, "AB", 3);
  const Sector written = file->read(partitionLast(1));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 15, 11), "RTEEN-CHAR\0"s);
  EXPECT_EQ(writes(), (std::vector<scsi::WriteRecord>{{partitionLast(1), 1}}));
}

TEST_F(TitleEditorTest, CancelWritesNothing) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  putBlock(partitionLast(1), titleBlock("KEEP", "", "", ""));
  open();
  dialog.confirm = false;
  dialog.typed = texts("LOST", "", "", "");
  SelectedRow row = cdRow(1);
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Cancelled);
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(file->read(partitionLast(1)), titleBlock("KEEP", "", "", ""));
}

TEST_F(TitleEditorTest, DisabledButtonNoRowOrNoImageOpensNothing) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  open();
  SelectedRow image = cdRow(1);
  SelectedRow empty = cdRow(3);
  EXPECT_EQ(editTitles(*ctx, &image, false, dialog).outcome, TitleEditOutcome::Nothing);
  EXPECT_EQ(editTitles(*ctx, nullptr, true, dialog).outcome, TitleEditOutcome::Nothing);
  EXPECT_EQ(editTitles(*ctx, &empty, true, dialog).outcome, TitleEditOutcome::Nothing);
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(shown().empty());
  // Even a run that opened nothing counts as the editor having run.
  EXPECT_TRUE(editor.titleEditRan);
}

TEST_F(TitleEditorTest, BlockOutsideTheRowIsRefused) {
  makeCdCopier();
  putImage(partitionFirst(2), cdHeader(ImageKind::Cd, 500));
  open();
  dialog.typed = texts("X", "", "", "");
  // Rows whose extent is too short to hold header and block: the block would land on the
  // header itself or in the partition before.
  for (uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{4}}) {
    SelectedRow row{2, partitionFirst(2), count};
    EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Refused) << count;
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Load disk localation is not correct!!");
    EXPECT_EQ(shown().back().kind, kBoxError);
  }
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_TRUE(writes().empty());
}

TEST_F(TitleEditorTest, FailedWriteShowsTheCommandErrorAndKeepsTheNewTexts) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  open();
  stack->target(0).faults().failWriteNumber = 1;
  dialog.typed = texts("NEW", "", "", "");
  SelectedRow row = cdRow(1);
  TitleEditResult result = editTitles(*ctx, &row, true, dialog);
  EXPECT_EQ(result.outcome, TitleEditOutcome::WriteFailed);
  EXPECT_EQ(result.texts, dialog.typed);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].caption, "Error");
  EXPECT_EQ(file->read(partitionLast(1)), Sector{});
}

TEST_F(TitleEditorTest, ShortCommandDisksGetTheTenByteWrite) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  open();
  stack->target(0).faults().refuse16ByteCommands = true;
  device.useShortCommands = true;
  dialog.typed = texts("TEN", "", "", "");
  SelectedRow row = cdRow(1);
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Written);
  EXPECT_EQ(file->read(partitionLast(1)), titleBlock("TEN", "", "", ""));
}

TEST_F(TitleEditorTest, CommentRoundTripsInTheLanguagesCodePage) {
  struct Case {
    app::Language language;
    const char* comment;  // UTF-8
    std::string bytes;    // on the disk
  };
  const Case cases[] = {
      // 中文測試
      {app::kTraditionalChinese, "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAC\xE8\xA9\xA6",
       "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5"},
      // テスト
      {app::kJapanese, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "\x83\x65\x83\x58\x83\x67"},
  };
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  for (const Case& c : cases) {
    open(c.language);
    dialog.typed = texts("T", "", "", c.comment);
    SelectedRow row = cdRow(1);
    ASSERT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Written);
    const Sector block = file->read(partitionLast(1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 256), c.bytes);

    OpenedTitles opened;
    ASSERT_EQ(openTitles(*ctx, row, opened), OpenTitlesResult::Opened);
    EXPECT_EQ(opened.texts, dialog.typed);
  }
}

TEST_F(TitleEditorTest, CommentTheCodePageCannotHoldIsRefusedUnwritten) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  open(app::kEnglish);
  dialog.typed = texts("T", "", "", "\xE4\xB8\xAD");  // Chinese in Windows-1252
  SelectedRow row = cdRow(1);
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Refused);
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].text, "Can't write");
}

TEST_F(TitleEditorTest, SimpleFsBlockGoesAtTheRunsLastUnit) {
  simpleFs = true;
  makeSimpleFs();
  putImage(unitFirst(3), dvdHeader(1000));
  // An older copier's title block 112 sectors before the end: once the editor runs, the
  // block belongs at the unit's own end.
  putBlock(unitLast(5) - 112, titleBlock("OLD PLACE", "", "", ""));
  open();
  dialog.typed = texts("RUN", "", "", "");
  SelectedRow row{3, unitFirst(3), unitLast(5) - unitFirst(3) + 1};
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Written);
  EXPECT_EQ(writes(), (std::vector<scsi::WriteRecord>{{unitLast(5), 1}}));
  EXPECT_EQ(file->read(unitLast(5)), titleBlock("RUN", "", "", ""));
  EXPECT_EQ(file->read(unitLast(5) - 112), titleBlock("OLD PLACE", "", "", ""));
}

TEST_F(TitleEditorTest, SimpleFsRowThatIsNotItsEntrysUnitIsRefused) {
  simpleFs = true;
  makeSimpleFs();
  putImage(unitFirst(6), dvdHeader(1000));
  open();
  dialog.typed = texts("X", "", "", "");
  // A stale row: entry 3's run ends in unit 5, but the row's image starts in unit 6.
  SelectedRow row{3, unitFirst(6), kSimpleFsUnitSectors};
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Refused);
  EXPECT_TRUE(writes().empty());
}

TEST_F(TitleEditorTest, ImageInformationShowsTheReportBox) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Iso, 3000));
  open();
  SelectedRow image = cdRow(1);
  SelectedRow empty = cdRow(2);
  const std::string text = showImageInformation(*ctx, &image);
  EXPECT_EQ(text,
            "ISO\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 003150"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 003000  (Data)");
  EXPECT_EQ(showImageInformation(*ctx, &empty), "");
  EXPECT_EQ(showImageInformation(*ctx, nullptr), "");
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].text, text);
  EXPECT_EQ(shown()[0].caption, "Image Information");
  EXPECT_EQ(shown()[0].kind, kBoxInformation);
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace dv::catalogue
