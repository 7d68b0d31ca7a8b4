// The LSI file list box of the manager window on the offscreen platform: Export LSI and
// Delete (answered No) open it beside the list in the busy layout, its OK buttons act on
// the picked file, and the window is idle again afterwards.
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "builder/copier_disk_builder.h"
#include "window_fixture.h"

namespace dv::gui {
namespace {

// Each test starts on a disk built from the "simplefs" sample into a temporary file, with the main
// window started and the manager window already opened from it.
class FormManagerLsiTest : public testing::Test {
 protected:
  void SetUp() override {
    test::ensureQtApp();
    builder::BuiltDisk built;
    std::string error;
    // If the build fails, ASSERT_TRUE leaves SetUp with the builder's error text, and GoogleTest
    // then skips the test body.
    ASSERT_TRUE(builder::buildCopierDisk(builder::findSampleDisk("simplefs")->describe(), disk,
                                         built, error))
        << error;
    // The windows get the path only after the image has been built there.
    windows = std::make_unique<test::Windows>(std::vector<std::string>{disk});
    windows->start();
    QTest::mouseClick(windows->main.BTN_ImageManager, Qt::LeftButton);
    ASSERT_TRUE(windows->manager.isVisible());
  }

  // Searches the top-level rows by their column-0 caption and returns -1 when none matches, which
  // callers check with ASSERT_GE before clicking.
  int rowOf(const char* caption) {
    QTreeWidget* list = windows->manager.ListView_Partitions;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      if (list->topLevelItem(r)->text(0) == caption) return r;
    }
    return -1;
  }

  // Answers the next file dialog with `path`.
  void answerFileDialog(const std::string& path) {
    // Parenting the timer to the manager frees it with the window if no dialog ever comes. The 0
    // ms interval makes it fire on every pass of the event loop, including the loop a modal file
    // dialog runs while the click that opened it is still blocked.
    auto* poll = new QTimer(&windows->manager);
    QObject::connect(poll, &QTimer::timeout, [=] {
      // Only a QFileDialog that is the active modal widget is answered; anything else leaves the
      // timer polling.
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->selectFile(QString::fromStdString(path));
        // accept() is called through QDialog, where it is public; virtual dispatch still reaches
        // the file dialog's own accept.
        static_cast<QDialog*>(dialog)->accept();
        // deleteLater is used because the timer is still inside its own timeout signal; one dialog
        // is answered, then polling ends.
        poll->deleteLater();
      }
    });
    poll->start(0);
  }

  // Names are collected in list order, so comparing whole lists checks the order too.
  QStringList items() {
    QStringList names;
    for (int i = 0; i < windows->manager.LsiSelectBox->count(); ++i) {
      names << windows->manager.LsiSelectBox->item(i)->text();
    }
    return names;
  }

  // dir is declared first because disk's initializer calls dir.file. windows, declared last, is
  // destroyed first, before the folder goes.
  test::TempDir dir;
  std::string disk = dir.file("sfs.img");
  std::unique_ptr<test::Windows> windows;
};

TEST_F(FormManagerLsiTest, ExportPicksAFileFromTheListBox) {
  test::Windows& w = *windows;
  const int row = rowOf("4-D");
  ASSERT_GE(row, 0);
  w.clickRow(row);
  ASSERT_TRUE(w.manager.BTN_Export_LSI->isEnabled());
  QTest::mouseClick(w.manager.BTN_Export_LSI, Qt::LeftButton);
  // The box lists the three files in this order.
  EXPECT_EQ(items(), (QStringList{"second-boot.lsi", "second-patch.lsi", "second-data.lsi"}));
  EXPECT_TRUE(w.manager.LsiSelectBox->isVisible());
  EXPECT_TRUE(w.manager.LSIOKBtn->isVisible());
  EXPECT_FALSE(w.manager.LSIOKBtnDel->isVisible());
  // While the box is open, the button panel is hidden and the partition list is disabled.
  EXPECT_FALSE(w.manager.Panel_BTN->isVisible());
  EXPECT_FALSE(w.manager.ListView_Partitions->isEnabled());

  // OK without a pick says so and keeps the box.
  QTest::mouseClick(w.manager.LSIOKBtn, Qt::LeftButton);
  EXPECT_EQ(w.messages.shown.back().text, "Select one file item, Please");
  EXPECT_TRUE(w.manager.LsiSelectBox->isVisible());

  const std::string out = dir.file("out.lsi");
  // Row 2 is "second-data.lsi", the third name above.
  w.manager.LsiSelectBox->setCurrentRow(2);
  // The answer is armed before the click, because the click does not return until the dialog it
  // opens has been answered.
  answerFileDialog(out);
  QTest::mouseClick(w.manager.LSIOKBtn, Qt::LeftButton);
  EXPECT_EQ(w.messages.shown.back().text, "Export file successfully !");
  EXPECT_TRUE(std::filesystem::exists(out));
  // At least 300000 - 512 = 299488 bytes must have been written.
  EXPECT_GE(std::filesystem::file_size(out), 300000u - 512);
  EXPECT_FALSE(w.manager.LsiSelectBox->isVisible());
  EXPECT_TRUE(w.manager.Panel_BTN->isVisible());
  EXPECT_TRUE(w.manager.ListView_Partitions->isEnabled());
}

TEST_F(FormManagerLsiTest, DeleteAnsweredNoOffersTheFilesAndDeletesThePickedOne) {
  test::Windows& w = *windows;
  const int row = rowOf("4-D");
  ASSERT_GE(row, 0);
  w.clickRow(row);
  // The queued No answers the question the Delete click raises, and that answer leads to the file
  // box with the Delete buttons.
  w.messages.answers = {kResultNo};
  QTest::mouseClick(w.manager.BTN_Delete, Qt::LeftButton);
  EXPECT_TRUE(w.manager.LSIOKBtnDel->isVisible());
  EXPECT_TRUE(w.manager.LSICancelBtnDel->isVisible());
  EXPECT_FALSE(w.manager.LSIOKBtn->isVisible());
  ASSERT_EQ(items().size(), 3);

  // Row 0 is "second-boot.lsi", the name expected to be gone at the end of the test.
  w.manager.LsiSelectBox->setCurrentRow(0);
  QTest::mouseClick(w.manager.LSIOKBtnDel, Qt::LeftButton);
  EXPECT_EQ(w.messages.shown.back().text, "Delete file OK");
  EXPECT_FALSE(w.manager.LsiSelectBox->isVisible());
  EXPECT_TRUE(w.manager.ListView_Partitions->isEnabled());

  // The deleted file is no longer offered.
  w.clickRow(rowOf("4-D"));
  QTest::mouseClick(w.manager.BTN_Export_LSI, Qt::LeftButton);
  EXPECT_EQ(items(), (QStringList{"second-patch.lsi", "second-data.lsi"}));
  // The Export layout has its own Cancel button, separate from LSICancelBtnDel.
  QTest::mouseClick(w.manager.LSICancelBtn, Qt::LeftButton);
  EXPECT_FALSE(w.manager.LsiSelectBox->isVisible());
  EXPECT_TRUE(w.manager.Panel_BTN->isVisible());
}

}  // namespace
}  // namespace dv::gui
