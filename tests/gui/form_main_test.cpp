// The main window on the offscreen platform: buttons of the disks found, the version, the
// debug switch, and closing.
#include "gui/form_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStyle>

#include "base/version.h"
#include "window_fixture.h"

namespace dv::gui {
namespace {

using test::Windows;

// Every test starts the shared Qt application and gets its own temporary folder for disk images.
class FormMainTest : public testing::Test {
 protected:
  void SetUp() override { test::ensureQtApp(); }
  test::TempDir dir;
};

TEST_F(FormMainTest, ShowsOneTargetButtonPerCopierDiskAndChoosesTheFirst) {
  const std::string a = test::makeKindsDisk(dir, "a.img");
  test::ImageFile blank(dir.file("blank.img"), 65536);
  const std::string b = test::makeKindsDisk(dir, "b.img");
  // The blank image sits second, so disk b is the third device. Its tooltip shows ID 2, and the
  // list box shows its ID as the second row.
  Windows w({a, blank.path(), b});
  w.start();

  EXPECT_EQ(w.main.size(), QSize(Form_Main::kClientWidth, Form_Main::kClientHeight));
  EXPECT_EQ(w.main.Label_Version->text().toStdString(), versionText());
  EXPECT_EQ(w.main.GroupBox_Host->title(), "Host Card");
  EXPECT_EQ(w.main.BTN_Exit->text(), "E&xit");
  EXPECT_FALSE(w.main.BTN_Host[0]->isHidden());
  EXPECT_EQ(w.main.BTN_Host[0]->text(), "Disk Image");
  EXPECT_TRUE(w.main.BTN_Host[0]->isChecked());
  EXPECT_TRUE(w.main.BTN_Host[1]->isHidden());
  // The blank disk at target 1 gets no button.
  EXPECT_FALSE(w.main.BTN_Target[0]->isHidden());
  EXPECT_FALSE(w.main.BTN_Target[1]->isHidden());
  EXPECT_TRUE(w.main.BTN_Target[2]->isHidden());
  EXPECT_EQ(w.main.BTN_Target[0]->text(), "Hard Disk");
  EXPECT_THAT(w.main.BTN_Target[1]->toolTip().toStdString(),
              testing::StartsWith("[0,2,0] Host:0  ID:2  Lun:0\n"));
  // Hints show at once and stay for ten minutes.
  EXPECT_EQ(w.main.BTN_Target[1]->toolTipDuration(), 600000);
  EXPECT_EQ(w.main.BTN_Target[1]->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr,
                                                     w.main.BTN_Target[1]),
            0);
  EXPECT_EQ(w.main.ListBox_Target->count(), 2);
  EXPECT_EQ(w.main.ListBox_Target->item(1)->text(), "2");
  EXPECT_TRUE(w.main.BTN_Target[0]->isChecked());
  EXPECT_TRUE(w.main.BTN_ImageManager->isEnabled());
  // The first copier disk is chosen at start, giving address {0,0,0}.
  EXPECT_EQ(w.session.disk.device().address, (scsi::DeviceAddress{0, 0, 0}));

  QTest::mouseClick(w.main.BTN_Target[1], Qt::LeftButton);
  EXPECT_TRUE(w.main.BTN_Target[1]->isChecked());
  EXPECT_FALSE(w.main.BTN_Target[0]->isChecked());
  // Clicking the second target button switches the session to the disk at ID 2.
  EXPECT_EQ(w.session.disk.device().address, (scsi::DeviceAddress{0, 2, 0}));
  // Switching disks shows no message.
  EXPECT_TRUE(w.messages.shown.empty());
}

TEST_F(FormMainTest, NoAdapterOrNoCopierDiskSaysSoAndCloses) {
  test::ImageFile blank(dir.file("blank.img"), 65536);
  struct Case {
    std::vector<std::string> images;
    int message;
  };
  // With no images at all, and with only a blank image, the start ends with a single error box.
  // Its text comes from messageText for that case.
  const Case cases[] = {{{}, 6}, {{blank.path()}, 154}};
  for (const Case& c : cases) {
    Windows w(c.images);
    w.start();
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].text, w.texts.messageText(c.message));
    EXPECT_EQ(w.messages.shown[0].caption, "Error");
    EXPECT_EQ(w.messages.shown[0].kind, kBoxError);
    // After the error box the main window is not left visible.
    EXPECT_FALSE(w.main.isVisible());
  }
}

TEST_F(FormMainTest, RightClickWithShiftCtrlAltFlipsDebugMode) {
  Windows w({test::makeKindsDisk(dir, "a.img")});
  w.start();
  const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  EXPECT_TRUE(w.main.Label_Debug->isHidden());

  // A left press with all modifiers, and a right press without Alt, both leave debug mode off.
  // Only a right press with Shift, Ctrl and Alt together flips it.
  QTest::mousePress(w.main.Image_Main, Qt::LeftButton, all);
  EXPECT_TRUE(w.main.Label_Debug->isHidden());
  QTest::mousePress(w.main.Image_Main, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(w.main.Label_Debug->isHidden());

  QTest::mousePress(w.main.Image_Main, Qt::RightButton, all);
  EXPECT_FALSE(w.main.Label_Debug->isHidden());
  // CheckBox_Verify in the manager window is shown and hidden together with the debug label.
  EXPECT_FALSE(w.manager.CheckBox_Verify->isHidden());
  QTest::mousePress(w.main.Image_Main, Qt::RightButton, all);
  EXPECT_TRUE(w.main.Label_Debug->isHidden());
  EXPECT_TRUE(w.manager.CheckBox_Verify->isHidden());

  // Two quick clicks are two presses: the second comes through the window system as a
  // double click, and flips the mode back.
  const QPoint onIcon = w.main.Image_Main->mapTo(&w.main, QPoint(4, 4));
  // Debug mode is off here. The double click counts as two presses and ends off. The single click
  // then flips it once, to on.
  QTest::mouseDClick(w.main.windowHandle(), Qt::RightButton, all, onIcon);
  EXPECT_TRUE(w.main.Label_Debug->isHidden());
  QTest::mouseClick(w.main.windowHandle(), Qt::RightButton, all, onIcon);
  EXPECT_FALSE(w.main.Label_Debug->isHidden());
}

TEST_F(FormMainTest, EscapeClosesTheWindowUnlessTheManagerIsOpen) {
  Windows w({test::makeKindsDisk(dir, "a.img")});
  w.start();
  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  ASSERT_TRUE(w.manager.isVisible());
  // close() refuses while the manager window is open, and the main window stays visible.
  EXPECT_FALSE(w.main.close());
  EXPECT_TRUE(w.main.isVisible());

  QTest::mouseClick(w.manager.BTN_Close, Qt::LeftButton);
  EXPECT_FALSE(w.manager.isVisible());
  w.main.activateWindow();
  QTest::keyClick(&w.main, Qt::Key_Escape);
  EXPECT_FALSE(w.main.isVisible());
}

}  // namespace
}  // namespace dv::gui
