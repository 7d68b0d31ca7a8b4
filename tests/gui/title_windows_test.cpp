// The title editor and the information box reached through the real manager window: a
// double click on a row, the dialog filled from the disk and answered, the row updated in
// place, and an LSI row showing its file listing instead.
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gui/app_session.h"
#include "gui/form_edit.h"
#include "gui/form_main.h"
#include "gui/form_manager.h"
#include "qt_test_app.h"
#include "support/disk_stack.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::gui {
namespace {

using test::smallPartitionFirst;
using test::smallPartitionLast;

// Partition 1 gets a CD header and a title block, and partition 3 an LSI table. The windows are
// built over a DiskStack on that image, then the messages and writes recorded while the manager
// filled its three rows are cleared, so each test sees only what it causes itself.
class TitleWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dv::test::ensureQtApp();
    // 1: CD with titles, 2: empty, 3: LSI.
    ASSERT_TRUE(disk.ok() && test::writeSmallCdCopier(disk));
    ASSERT_TRUE(
        disk.write(smallPartitionFirst(1), test::cdImageHeader(catalogue::ImageKind::Cd, 1000)));
    ASSERT_TRUE(disk.write(smallPartitionLast(1), test::titleBlock("OLD", "S1", "S2", "note")));
    ASSERT_TRUE(disk.write(smallPartitionFirst(3), test::lsiTableOneFile(smallPartitionFirst(3))));

    // The construction order matters: each object below takes references to the ones made before
    // it.
    stack = std::make_unique<test::DiskStack>(std::vector<std::string>{disk.path()});
    ASSERT_TRUE(stack->ok()) << stack->error();
    texts = std::make_unique<app::TextTable>(stack->messages(), app::kEnglish);
    session = std::make_unique<AppSession>(stack->transport(), stack->commands(), *texts,
                                           stack->messages());
    // The session's device is pointed at the stack's first target before any window reads the
    // disk.
    session->disk.device().address = stack->address(0);
    mainWindow = std::make_unique<Form_Main>(*session);
    editor = std::make_unique<Form_Edit>(*texts, mainWindow.get());
    manager = std::make_unique<Form_Manager>(*session, mainWindow.get(), editor.get());
    manager->FormShow();
    ASSERT_EQ(manager->ListView_Partitions->topLevelItemCount(), 3);
    stack->messages().shown.clear();
    stack->target(0).clearWrites();
  }

  // The manager goes first, then the editor and main window it was given, all before the session
  // and stack they use.
  void TearDown() override {
    manager.reset();
    editor.reset();
    mainWindow.reset();
  }

  // The double-click signal is emitted directly on the current row instead of being synthesised
  // with mouse events.
  void doubleClickRow(int index) {
    QTreeWidget* list = manager->ListView_Partitions;
    QTreeWidgetItem* item = list->topLevelItem(index);
    list->setCurrentItem(item);
    emit list->itemDoubleClicked(item, 0);
  }

  test::TempDir dir;
  test::ImageFile disk{dir.file("cd.img"), test::kSmallCdCopierSectors};
  std::unique_ptr<test::DiskStack> stack;
  std::unique_ptr<app::TextTable> texts;
  std::unique_ptr<AppSession> session;
  std::unique_ptr<Form_Main> mainWindow;
  std::unique_ptr<Form_Edit> editor;
  std::unique_ptr<Form_Manager> manager;
};

TEST_F(TitleWindowsTest, DoubleClickEditsTheRowInPlace) {
  QString memo;
  // The zero-delay timer fires inside the event loop that runs while the double click is handled,
  // so the editor is already filled when the lambda reads it.
  QTimer::singleShot(0, [&] {
    memo = editor->Memo_DiscInfo->toPlainText();
    EXPECT_EQ(editor->Edit_Title1->text(), "OLD");
    EXPECT_EQ(editor->Edit_Comment->text(), "note");
    // selectAll makes the typed text replace "OLD" rather than add to it.
    editor->Edit_Title1->selectAll();
    QTest::keyClicks(editor->Edit_Title1, "NEW");
    QTest::mouseClick(editor->BTN_OK, Qt::LeftButton);
  });
  doubleClickRow(0);

  EXPECT_TRUE(memo.startsWith("CD\n[Sessions Information]")) << memo.toStdString();
  QTreeWidgetItem* item = manager->ListView_Partitions->topLevelItem(0);
  // Columns: caption, then sub-items 0..8; the titles are sub-items 2..5.
  EXPECT_EQ(item->text(3), "NEW");
  EXPECT_EQ(item->text(4), "S1");
  EXPECT_EQ(item->text(6), "note");
  // Exactly one write record, at smallPartitionLast(1), must have reached the target.
  EXPECT_EQ(stack->target(0).writes(),
            (std::vector<test::WriteRecord>{{smallPartitionLast(1), 1}}));
  test::Sector expected = test::titleBlock("OLD", "S1", "S2", "note");
  // The expected sector is the old block with the four bytes of "NEW" and its terminating zero
  // copied in at offset 12.
  std::memcpy(expected.data() + 12, "NEW", 4);
  EXPECT_EQ(disk.read(smallPartitionLast(1)), expected);
}

TEST_F(TitleWindowsTest, DoubleClickOnAnLsiRowShowsItsListing) {
  // The LSI row must have Edit Title disabled; the double click below gives a listing instead of
  // the editor.
  manager->ListView_Partitions->setCurrentItem(manager->ListView_Partitions->topLevelItem(2));
  ASSERT_FALSE(manager->BTN_EditTitle->isEnabled());
  doubleClickRow(2);
  ASSERT_EQ(stack->messages().shown.size(), 1u);
  EXPECT_EQ(stack->messages().shown[0].caption, "LSI file information");
  EXPECT_NE(stack->messages().shown[0].text.find("FileName:GAME.LSI"), std::string::npos);
  EXPECT_FALSE(editor->isVisible());
  // Showing the listing writes nothing to the disk.
  EXPECT_TRUE(stack->target(0).writes().empty());
}

TEST_F(TitleWindowsTest, ImageInformationButtonShowsTheReport) {
  manager->ListView_Partitions->setCurrentItem(manager->ListView_Partitions->topLevelItem(0));
  QTest::mouseClick(manager->BTN_ImageInfo, Qt::LeftButton);
  ASSERT_EQ(stack->messages().shown.size(), 1u);
  EXPECT_EQ(stack->messages().shown[0].caption, "Image Information");
  EXPECT_EQ(stack->messages().shown[0].kind, kBoxInformation);
  // rfind with a start position of 0 succeeds only when the report begins with this text.
  EXPECT_EQ(stack->messages().shown[0].text.rfind("CD\n[Sessions Information]", 0), 0u);
}

}  // namespace
}  // namespace dv::gui
