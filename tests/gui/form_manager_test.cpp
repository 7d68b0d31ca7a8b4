// The manager window on the offscreen platform, opened from the main window: the list,
// the buttons each kind of row enables, paging on a Simple FS disk, minimise and restore.
// With DV_SCREENSHOT_DIR set, the screenshots test also writes its pictures there.
#include "gui/form_manager.h"

#include <QDir>
#include <QPixmap>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/demo_disk.h"
#include "window_fixture.h"

namespace dv::gui {
namespace {

using test::Windows;

// Gives each test a QApplication and a fresh temporary folder; every test builds its own windows.
class FormManagerTest : public testing::Test {
 protected:
  void SetUp() override { test::ensureQtApp(); }
  test::TempDir dir;
};

// Returns the column-0 texts of the top-level rows, in order.
QStringList captions(const Form_Manager& manager) {
  QStringList out;
  for (int i = 0; i < manager.ListView_Partitions->topLevelItemCount(); ++i) {
    out << manager.ListView_Partitions->topLevelItem(i)->text(0);
  }
  return out;
}

TEST_F(FormManagerTest, OpensOnTheChosenDiskAndSetsTheButtonsOfEachRow) {
  Windows w({test::makeKindsDisk(dir, "kinds.img")});
  w.start();
  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  ASSERT_TRUE(w.manager.isVisible());
  // While the manager is shown, the session records it and the main window's disk groups, its
  // manager button and its Exit button are disabled.
  EXPECT_TRUE(w.session.disk.manager().managerShown);
  EXPECT_FALSE(w.main.GroupBox_Host->isEnabled());
  EXPECT_FALSE(w.main.GroupBox_Target->isEnabled());
  EXPECT_FALSE(w.main.BTN_ImageManager->isEnabled());
  EXPECT_FALSE(w.main.BTN_Exit->isEnabled());
  EXPECT_TRUE(w.main.Refresh_list->isHidden());

  EXPECT_EQ(w.manager.windowTitle(), "Manage Images");
  EXPECT_EQ(w.manager.Label_PartSize->text(), "DVD Partition");
  EXPECT_EQ(captions(w.manager), QStringList({"1-A", "2-B", "3-C", "4-D", "5-E", "6-F"}));
  QTreeWidget* list = w.manager.ListView_Partitions;
  EXPECT_EQ(list->headerItem()->text(1), "Used Status");
  // Sub-items 6 to 8 ride along in hidden columns.
  EXPECT_TRUE(list->isColumnHidden(7));
  EXPECT_TRUE(list->isColumnHidden(9));
  EXPECT_FALSE(list->isColumnHidden(6));
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Used (DVD)");
  EXPECT_EQ(list->topLevelItem(1)->text(3), "DEMO DVD");
  // Column 7 holds the partition number, and column 8 the value test::evenPartitionFirst gives for
  // partition 2 of kKindsPartition.
  EXPECT_EQ(list->topLevelItem(1)->text(7), "2");
  EXPECT_EQ(list->topLevelItem(1)->text(8),
            QString::number(test::evenPartitionFirst(2, test::kKindsPartition)));
  // The first row is selected when the window opens.
  EXPECT_EQ(w.manager.selectedRow(), 0);

  // The order of this list fixes the order of the characters in each expected state string below.
  const std::vector<QPushButton*> buttons = {
      w.manager.BTN_Export_CPM, w.manager.BTN_Export_ISO, w.manager.BTN_Export_DVM,
      w.manager.BTN_Export_LSI, w.manager.BTN_Delete,     w.manager.BTN_ImageInfo,
      w.manager.BTN_EditTitle,  w.manager.BTN_Load_CPM,   w.manager.BTN_Load_ISO,
      w.manager.BTN_Load_DVM,   w.manager.BTN_Load_LSI};
  // Builds one '1' or '0' per button. For example "00101110010" means Export DVM, Delete, Image
  // Info, Edit Title and Load DVM are enabled, and every other button is disabled.
  auto states = [&] {
    std::string s;
    for (QPushButton* b : buttons) s += b->isEnabled() ? '1' : '0';
    return s;
  };
  struct Case {
    int row;
    const char* states;
  };
  // Load LSI is off on this DVD copier's disk: LSI files load only on Simple FS disks.
  const Case cases[] = {{1, "00101110010"}, {2, "01001110100"}, {3, "00011100000"},
                        {5, "00000001110"}, {4, "00001000000"}, {0, "10001111000"},
                        {4, "00001110000"}};
  for (const Case& c : cases) {
    w.clickRow(c.row);
    EXPECT_EQ(w.manager.selectedRow(), c.row);
    EXPECT_EQ(states(), c.states) << "row " << c.row;
  }
  // No busy cursor may be left over from the row changes.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Refreshing reloads the same six rows and leaves the button panel enabled.
  QTest::mouseClick(w.manager.BTN_Refresh, Qt::LeftButton);
  EXPECT_EQ(captions(w.manager).size(), 6);
  EXPECT_TRUE(w.manager.Panel_BTN->isEnabled());

  QTest::mouseClick(w.manager.BTN_Close, Qt::LeftButton);
  EXPECT_FALSE(w.manager.isVisible());
  // Closing undoes what opening did. No message box appeared at any point in the test.
  EXPECT_FALSE(w.session.disk.manager().managerShown);
  EXPECT_TRUE(w.main.GroupBox_Host->isEnabled());
  EXPECT_TRUE(w.main.BTN_ImageManager->isEnabled());
  EXPECT_TRUE(w.main.BTN_Exit->isEnabled());
  EXPECT_TRUE(w.messages.shown.empty());
}

TEST_F(FormManagerTest, PagesOfASimpleFsDisk) {
  // The image ends just past test::unitLast(250), which is room for the 250 units
  // writeSmallSimpleFs writes.
  test::ImageFile file(dir.file("sfs.img"), test::unitLast(250) + 1);
  ASSERT_TRUE(test::writeSmallSimpleFs(file, 250));
  Windows w({file.path()});
  w.start();
  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  ASSERT_TRUE(w.manager.isVisible());
  EXPECT_EQ(w.manager.Label_PartSize->text(), "Simple FS Partition");
  EXPECT_FALSE(w.manager.PAGE_DOWN->isHidden());
  EXPECT_EQ(w.manager.Pages_number->text(), "1/3");
  EXPECT_EQ(captions(w.manager).size(), 98);  // 1 .. 100 without the run's units 4 and 5

  QTest::mouseClick(w.manager.PAGE_DOWN, Qt::LeftButton);
  EXPECT_EQ(w.manager.Pages_number->text(), "2/3");
  // Page 2 starts at 101 and page 3 at 201, so each page begins 100 numbers after the one before.
  EXPECT_EQ(captions(w.manager).front(), "101-CW");
  EXPECT_TRUE(w.manager.bar_title->isHidden());
  EXPECT_TRUE(w.manager.PAGE_DOWN->isEnabled());

  // The field takes page numbers only; a page beyond the last changes nothing.
  QTest::keyClicks(w.manager.goto_page, "x9");
  EXPECT_EQ(w.manager.goto_page->text(), "9");
  QTest::mouseClick(w.manager.Search_Btn, Qt::LeftButton);
  EXPECT_EQ(w.manager.Pages_number->text(), "2/3");
  // keyClicks appends, so the "9" must be cleared first; otherwise the field would read "93".
  w.manager.goto_page->clear();
  QTest::keyClicks(w.manager.goto_page, "3");
  QTest::mouseClick(w.manager.Search_Btn, Qt::LeftButton);
  EXPECT_EQ(w.manager.Pages_number->text(), "3/3");
  EXPECT_EQ(captions(w.manager).front(), "201-GS");
  EXPECT_EQ(captions(w.manager).back(), "249-IO");

  QTest::mouseClick(w.manager.BACK_PAGE, Qt::LeftButton);
  EXPECT_EQ(w.manager.Pages_number->text(), "2/3");
  QTest::mouseClick(w.manager.BTN_Close, Qt::LeftButton);
  // Closing resets the session's page to 0, although page 2 was showing.
  EXPECT_EQ(w.session.disk.manager().currentPage, 0);
}

TEST_F(FormManagerTest, MinimisingTheMainWindowHidesTheManager) {
  Windows w({test::makeKindsDisk(dir, "kinds.img")});
  w.start();
  w.main.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(w.manager.isVisible());  // nothing to hide while the manager is closed
  w.main.showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(w.manager.isVisible());

  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  ASSERT_TRUE(w.manager.isVisible());
  w.main.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(w.manager.isVisible());
  w.main.showNormal();
  QApplication::processEvents();
  // The manager comes back on restore only because it was open when the main window was minimised.
  EXPECT_TRUE(w.manager.isVisible());
}

// Renders both windows on the demo disk in English and Traditional Chinese. The pictures go
// to DV_SCREENSHOT_DIR when it is set (docs/ holds the ones the README shows).
TEST_F(FormManagerTest, DemoDiskRendersInEnglishAndChinese) {
  std::string error;
  const std::string disk = ensureDemoDisk(dir.path(), error);
  ASSERT_FALSE(disk.empty()) << error;
  EXPECT_EQ(ensureDemoDisk(dir.path(), error), disk);  // made once, then found
  // A null or empty variable skips the saving at the end of each case.
  const char* out = std::getenv("DV_SCREENSHOT_DIR");
  struct Case {
    app::Language language;
    const char* suffix;
    const char* hostCaption;
    const char* manageCaption;
  };
  const Case cases[] = {{app::kEnglish, "en", "Host Card", "Manage Images"},
                        {app::kTraditionalChinese, "zh", "介面卡", "映像管理員"}};
  for (const Case& c : cases) {
    Windows w({disk}, c.language);
    w.start();
    EXPECT_EQ(w.main.GroupBox_Host->title(), QString::fromUtf8(c.hostCaption));
    // The main window is grabbed before the manager opens over it.
    const QPixmap main = w.main.grab();
    QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
    ASSERT_TRUE(w.manager.isVisible());
    EXPECT_EQ(w.manager.windowTitle(), QString::fromUtf8(c.manageCaption));
    // The demo shows an image of every kind.
    QStringList statuses;
    for (int i = 0; i < w.manager.ListView_Partitions->topLevelItemCount(); ++i) {
      statuses << w.manager.ListView_Partitions->topLevelItem(i)->text(1);
    }
    // Rows are joined with '|' so that one contains() call searches every status. The trailing
    // spaces in "(BD) " and "(LSI) " are part of the match.
    for (const char* kind : {"(CD)", "(ISO)", "(DVD)", "(BD) ", "(LSI) "}) {
      EXPECT_TRUE(statuses.join('|').contains(QString::fromUtf8(kind))) << kind;
    }
    w.clickRow(1);
    QApplication::processEvents();  // let the layouts settle before the picture
    const QPixmap manager = w.manager.grab();
    // The main window's picture must be exactly its fixed client size.
    EXPECT_EQ(main.size(), QSize(Form_Main::kClientWidth, Form_Main::kClientHeight));
    EXPECT_FALSE(manager.isNull());
    if (out != nullptr && *out != '\0') {
      const QDir folder(QString::fromLocal8Bit(out));
      EXPECT_TRUE(main.save(folder.filePath(QStringLiteral("main-%1.png").arg(c.suffix))));
      EXPECT_TRUE(manager.save(folder.filePath(QStringLiteral("manager-%1.png").arg(c.suffix))));
    }
    // The manager is closed before w is destroyed at the end of the iteration, and the next
    // language gets fresh windows.
    QTest::mouseClick(w.manager.BTN_Close, Qt::LeftButton);
  }
}

}  // namespace
}  // namespace dv::gui
