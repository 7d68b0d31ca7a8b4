/*
 * Drives the title-block editor against a disk image served through a test disk stack. Each test
 * builds an image file, writes image headers and title blocks at partition or unit boundaries,
 * then calls open() to locate and read the layout and build the TitleFlowContext. That context is
 * what editTitles, showImageInformation, openTitles and lsiListingText take. FakeDialog stands in
 * for the modal editor: it records what the flow hands it and returns scripted texts and a
 * scripted confirm. The order is make image, put header and block, open, then call; open() clears
 * the target's write log, so writes() holds only what the call under test wrote.
 */
#include "catalogue/title_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/image_information.h"
#include "support/disk_stack.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::catalogue {
namespace {

using namespace std::string_literals;
using test::ImageFile;
using test::Sector;
using test::titleBlock;
using test::unitFirst;
using test::unitLast;

// Fills the four fields in the order title 1, title 2, title 3, comment, so tests can build a
// whole TitleTexts in one expression.
TitleTexts texts(const char* t1, const char* t2, const char* t3, const char* comment) {
  TitleTexts t;
  t.text = {t1, t2, t3, comment};
  return t;
}

// The flow calls setDiscInfo and setTexts before showModal; the fake keeps both so tests can check
// what would have been displayed. showModal counts its calls and answers with confirm, and texts()
// returns typed as if the user had entered it.
class FakeDialog : public TitleEditorDialog {
 public:
  void setDiscInfo(const std::string& text) override { discInfo = text; }
  void setTexts(const TitleTexts& t) override { shownTexts = t; }
  bool showModal() override {
    ++shown;
    return confirm;
  }
  TitleTexts texts() const override { return typed; }

  // By default the dialog confirms and hands back empty texts; shown stays 0 unless the flow
  // actually opened the editor.
  bool confirm = true;
  TitleTexts typed;
  int shown = 0;
  std::string discInfo;
  TitleTexts shownTexts;
};

// Rows built by cdRow cover a whole partition, so a title block goes at partitionLast(i), the
// partition's final sector.
constexpr uint32_t kPartitionSectors = test::kSmallPartitionSectors;
constexpr uint64_t partitionFirst(uint32_t i) {
  return test::smallPartitionFirst(i);
}
constexpr uint64_t partitionLast(uint32_t i) {
  return test::smallPartitionLast(i);
}

std::vector<uint8_t> cdHeader(ImageKind kind, uint32_t sectors) {
  return test::cdImageHeader(kind, sectors);
}
std::vector<uint8_t> dvdHeader(uint32_t sectors) {
  return test::dvdImageHeader(sectors);
}

class TitleEditorTest : public ::testing::Test {
 protected:
  // The image file's size is fixed by kSmallCdCopierSectors, and writeSmallCdCopier lays down the
  // copier's own table and partitions before any header is put.
  void makeCdCopier() {
    file = std::make_unique<ImageFile>(dir.file("cd.img"), test::kSmallCdCopierSectors);
    ASSERT_TRUE(file->ok() && test::writeSmallCdCopier(*file));
  }

  void makeSimpleFs() {
    // Sized to end where unit 8 would begin, so every unit a test touches, up to unit 6, lies
    // inside the file.
    file = std::make_unique<ImageFile>(dir.file("sfs.img"), unitFirst(8));
    ASSERT_TRUE(file->ok() && test::writeSmallSimpleFs(*file));
  }

  // Both helpers write straight into the image file; tests call them before open() so the layout
  // read there already sees the header.
  void putImage(uint64_t first, const std::vector<uint8_t>& header) {
    ASSERT_TRUE(file->write(first, header));
  }
  void putBlock(uint64_t last, const Sector& block) { ASSERT_TRUE(file->write(last, block)); }

  // Opens the disk as the manager window does.
  void open(app::Language language = app::kEnglish) {
    // The stack opens the file named by name(), so simpleFs must be set before open() to match the
    // image the test made.
    stack = std::make_unique<test::DiskStack>(std::vector<std::string>{dir.file(name())});
    ASSERT_TRUE(stack->ok()) << stack->error();
    device.address = stack->address(0);
    table = std::make_unique<app::TextTable>(stack->messages(), language);
    layoutCtx = std::make_unique<LayoutContext>(
        LayoutContext{stack->commands(), device, *table, stack->messages()});
    // readLayout depends on the layout that locateLayout finds; if locating fails, the fatal
    // assertion stops here before any read.
    ASSERT_TRUE(locateLayout(*layoutCtx, *state));
    readLayout(*layoutCtx, *state);
    ctx = std::make_unique<TitleFlowContext>(TitleFlowContext{*layoutCtx, *state, editor});
    // Open builds a fresh stack each time, and clearing its log here keeps any writes made while
    // locating or reading out of writes().
    stack->target(0).clearWrites();
  }

  std::string name() const { return simpleFs ? "sfs.img" : "cd.img"; }

  std::vector<test::WriteRecord> writes() { return stack->target(0).writes(); }
  const std::vector<test::ShownMessage>& shown() { return stack->messages().shown; }

  test::TempDir dir;
  bool simpleFs = false;
  std::unique_ptr<ImageFile> file;
  std::unique_ptr<test::DiskStack> stack;
  scsi::DeviceSelection device;
  std::unique_ptr<app::TextTable> table;
  std::unique_ptr<LayoutContext> layoutCtx;
  // Created once and refilled by each open() call, so loops that reopen the disk reuse the same
  // LayoutState.
  std::unique_ptr<LayoutState> state = std::make_unique<LayoutState>();
  // Lives as long as the fixture; editTitles records into it, for example setting titleEditRan.
  TitleEditorState editor;
  std::unique_ptr<TitleFlowContext> ctx;
  FakeDialog dialog;
};

// Row for partition i, starting at its first sector and spanning the whole partition.
SelectedRow cdRow(uint32_t i) {
  return {i, partitionFirst(i), kPartitionSectors};
}

// A partition that has an image header but a zeroed last sector gets a brand-new block: the dialog
// starts with empty texts, and exactly one sector is written.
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
    // Zeroing the block again on each pass wipes the one written by the previous case, so every
    // kind starts without a block.
    putBlock(partitionLast(2), Sector{});
    open();
    dialog.typed = texts("NEW TITLE", "Sub 1", "Sub 2", "a comment");

    SelectedRow row = cdRow(2);
    TitleEditResult result = editTitles(*ctx, &row, true, dialog);

    EXPECT_EQ(result.outcome, TitleEditOutcome::Written) << c.name;
    EXPECT_EQ(result.texts, dialog.typed) << c.name;
    EXPECT_EQ(dialog.shownTexts, TitleTexts{}) << c.name;
    // rfind with position 0 succeeds only at the start, so this checks that the disc info begins
    // with the kind line.
    EXPECT_EQ(dialog.discInfo.rfind(c.kindLine, 0), 0u) << c.name << dialog.discInfo;
    EXPECT_EQ(writes(), (std::vector<test::WriteRecord>{{partitionLast(2), 1}})) << c.name;
    EXPECT_EQ(file->read(partitionLast(2)), titleBlock("NEW TITLE", "Sub 1", "Sub 2", "a comment"))
        << c.name;
  }
}

// Only each field's new text and its NUL are written; the rest of the old, longer field stays in
// the block.
TEST_F(TitleEditorTest, ShorterTitleLeavesTheOldTailBehindItsNul) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  putBlock(partitionLast(1), titleBlock("THIRTEEN-CHAR", "old sub", "", "old comment"));
  open();
  dialog.typed = texts("AB", "old sub", "", "old comment");

  SelectedRow row = cdRow(1);
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Written);

  // The dialog is seeded with the block as read, not with what the user is about to type.
  EXPECT_EQ(dialog.shownTexts, texts("THIRTEEN-CHAR", "old sub", "", "old comment"));
  Sector expected = titleBlock("THIRTEEN-CHAR", "old sub", "", "old comment");
  // Trace: the old title occupies bytes 12..24 with its NUL at 25. Writing "AB" plus NUL covers
  // bytes 12..14, so bytes 15..25 still read "RTEEN-CHAR" and that NUL.
  std::memcpy(expected.data() + 12, "AB", 3);
  const Sector written = file->read(partitionLast(1));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 15, 11), "RTEEN-CHAR\0"s);
  EXPECT_EQ(writes(), (std::vector<test::WriteRecord>{{partitionLast(1), 1}}));
}

// Declining the dialog after it was shown once returns Cancelled and leaves the old block
// untouched.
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

// There are three early exits: the button is off, there is no row, or the row's partition holds no
// image (partition 3 never got a header). None of them opens the dialog, writes, or raises a
// message box.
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
    // The check guards back(), which would otherwise be called on an empty list.
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "Load disk localation is not correct!!");
    EXPECT_EQ(shown().back().kind, kBoxError);
  }
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_TRUE(writes().empty());
}

TEST_F(TitleEditorTest, BlockNeverLandsInTheCopiersOwnTable) {
  // A damaged entry starting at sector 0: the disk header reads as a CD image header (same
  // signature), and its "last sector" 15 is the table's second copy.
  makeCdCopier();
  open();
  dialog.typed = texts("X", "", "", "");
  // This row spans sectors 0..15, so its block sector would be 15; the refusal comes before the
  // dialog opens.
  SelectedRow row{1, 0, 16};
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Refused);
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_TRUE(writes().empty());
}

TEST_F(TitleEditorTest, FailedWriteShowsTheCommandErrorAndKeepsTheNewTexts) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  open();
  // The target is set to fail on a write, so the editor's single sector write reports failure.
  stack->target(0).faults().failWriteNumber = 1;
  dialog.typed = texts("NEW", "", "", "");
  SelectedRow row = cdRow(1);
  TitleEditResult result = editTitles(*ctx, &row, true, dialog);
  EXPECT_EQ(result.outcome, TitleEditOutcome::WriteFailed);
  // The typed texts come back even though nothing landed, so the caller can keep them; the sector
  // stays all zeros.
  EXPECT_EQ(result.texts, dialog.typed);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].caption, "Error");
  EXPECT_EQ(file->read(partitionLast(1)), Sector{});
}

TEST_F(TitleEditorTest, ShortCommandDisksGetTheTenByteWrite) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  open();
  // The target rejects 16-byte commands, so success shows the write went out as a 10-byte command
  // when the device asks for short commands.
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
  // Each language stores the comment in its own code page. bytes is the exact encoding expected at
  // offset 256, and reading it as a C string relies on the NUL that follows it.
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
    // Reading the block back through openTitles must decode to the same UTF-8 the dialog returned.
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
  // English uses Windows-1252, which cannot hold this character. The flow refuses with a "Can't
  // write" box before any write.
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Refused);
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].text, "Can't write");
}

TEST_F(TitleEditorTest, BytesTheCodePageCannotShowSurviveAnEditElsewhere) {
  makeCdCopier();
  putImage(partitionFirst(1), cdHeader(ImageKind::Cd, 500));
  putBlock(partitionLast(1), titleBlock("T", "", "", "x\x81y"));
  open(app::kEnglish);
  SelectedRow row = cdRow(1);
  // The dialog hands back what it was given, with only title 2 changed.
  struct Echo : FakeDialog {
    TitleTexts texts() const override {
      TitleTexts t = shownTexts;
      t[TitleField::Title2] = "two";
      return t;
    }
  } echo;
  EXPECT_EQ(editTitles(*ctx, &row, true, echo).outcome, TitleEditOutcome::Written);
  // The comment's 0x81 byte cannot be shown in Windows-1252, yet it is written back unchanged
  // because the comment field itself was not edited.
  EXPECT_EQ(file->read(partitionLast(1)), titleBlock("T", "two", "", "x\x81y"));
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
  // The row spans units 3 through 5. With count = last - first + 1, the row's final sector is
  // exactly unitLast(5).
  SelectedRow row{3, unitFirst(3), unitLast(5) - unitFirst(3) + 1};
  EXPECT_EQ(editTitles(*ctx, &row, true, dialog).outcome, TitleEditOutcome::Written);
  EXPECT_EQ(writes(), (std::vector<test::WriteRecord>{{unitLast(5), 1}}));
  EXPECT_EQ(file->read(unitLast(5)), titleBlock("RUN", "", "", ""));
  // The block at the older place is neither moved nor cleared; it simply stays where it was.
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
  // For an ISO of 3000 sectors the report is one session and one data track of that length; the
  // same text is returned and shown in an information box.
  const std::string text = showImageInformation(*ctx, &image);
  EXPECT_EQ(text,
            "ISO\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 003150"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 003000  (Data)");
  // A row with no image, or no row at all, returns an empty string and raises no box, which is why
  // only one box is counted below.
  EXPECT_EQ(showImageInformation(*ctx, &empty), "");
  EXPECT_EQ(showImageInformation(*ctx, nullptr), "");
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].text, text);
  EXPECT_EQ(shown()[0].caption, "Image Information");
  EXPECT_EQ(shown()[0].kind, kBoxInformation);
  EXPECT_TRUE(writes().empty());
}

TEST_F(TitleEditorTest, LsiRowShowsItsFileListingEvenWithTheButtonOff) {
  makeCdCopier();
  putImage(partitionFirst(3), test::lsiTableOneFile(partitionFirst(3)));
  open();
  SelectedRow row = cdRow(3);

  // For an LSI row, editTitles shows the listing even with the button off, and
  // showImageInformation also shows it while returning empty. That makes two identical plain boxes
  // and no dialog.
  EXPECT_EQ(editTitles(*ctx, &row, false, dialog).outcome, TitleEditOutcome::LsiListing);
  EXPECT_EQ(showImageInformation(*ctx, &row), "");

  // The listing frames the entries and the file count with lines of 70 dashes.
  const std::string dashes(70, '-');
  const std::string listing = dashes + "\n[No:1]\nFileName:GAME.LSI FileSize:1.0 MB\n" + dashes +
                              "\n[File Count:1]\n" + dashes + "\n";
  ASSERT_EQ(shown().size(), 2u);
  for (const test::ShownMessage& box : shown()) {
    EXPECT_EQ(box.text, listing);
    EXPECT_EQ(box.caption, "LSI file information");
    EXPECT_EQ(box.kind, kBoxPlain);
  }
  EXPECT_EQ(lsiListingText(*ctx, row), listing);
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace dv::catalogue
