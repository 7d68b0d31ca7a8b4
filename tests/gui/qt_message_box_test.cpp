/*
 * Checks QtMessageBox, which turns a text, a caption and a kind number into a modal QMessageBox
 * and returns a kResult code for the button that closed it. showAndAnswer runs the blocking
 * showMessage while a 10 ms timer waits for the box to become the active modal widget. The timer
 * then records what the box looks like in a SeenBox and answers it with a button click or an
 * Escape key press. The tests go through the kinds, text shown as plain text, restoring a
 * minimised main window, and which window becomes the box's parent.
 */
#include "gui/qt_message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "qt_test_app.h"

namespace dv::gui {
namespace {

// mainWindowState is filled only when showAndAnswer is given a main window.
struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QString text;
  QString title;
  Qt::TextFormat format = Qt::AutoText;
  QWidget* parent = nullptr;
  Qt::WindowStates mainWindowState;
};

// Shows a box through `port`, and once it is the active modal widget records what it looks
// like and answers it with `answer` (a click or a key). Fails the test if no box appears.
int showAndAnswer(QtMessageBox& port, const std::string& text, const std::string& caption, int kind,
                  const std::function<void(QMessageBox*)>& answer, std::optional<SeenBox>& seen,
                  const QWidget* mainWindow = nullptr) {
  dv::test::ensureQtApp();
  // seen is cleared first, so a record left from an earlier box cannot satisfy has_value().
  seen.reset();
  QTimer poll;
  int waited = 0;
  // Capturing by reference is fine because the timer is stopped before this function returns.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      // Give up rather than hang if the box never comes; the missing record fails the test.
      if (++waited > 500 && QApplication::activeModalWidget() != nullptr) {
        QApplication::activeModalWidget()->close();
      }
      return;
    }
    // The timer stops before the answer, so one box is recorded and answered only once.
    poll.stop();
    SeenBox s;
    s.icon = box->icon();
    s.buttons = box->standardButtons();
    // The default button is mapped back to its StandardButton value, so it can be compared with
    // the table below.
    s.defaultButton = box->standardButton(box->defaultButton());
    s.text = box->text();
    s.title = box->windowTitle();
    s.format = box->textFormat();
    s.parent = box->parentWidget();
    if (mainWindow != nullptr) s.mainWindowState = mainWindow->windowState();
    seen = s;
    answer(box);
  });
  poll.start(10);
  int result = port.showMessage(text, caption, kind);
  poll.stop();
  return result;
}

// If the box lacks the requested button, ASSERT_NE fails the test and nothing is clicked.
std::function<void(QMessageBox*)> click(QMessageBox::StandardButton which) {
  return [which](QMessageBox* box) {
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr) << "no such button";
    button->click();
  };
}

// In the table, Escape gives kResultOk on a box with only OK, kResultCancel with OK and Cancel,
// and kResultNo with Yes and No.
std::function<void(QMessageBox*)> pressEscape() {
  return [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
}

TEST(QtMessageBoxTest, KindsGiveButtonsIconDefaultAndResult) {
  using SB = QMessageBox::StandardButton;
  struct Case {
    int kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    SB defaultButton;
    std::function<void(QMessageBox*)> answer;
    int result;
  };
  // Kinds 64 and 65 differ only by the added Cancel button, and kind 292 makes No the default
  // button.
  const Case cases[] = {
      {0, QMessageBox::NoIcon, SB::Ok, SB::Ok, click(SB::Ok), kResultOk},
      {16, QMessageBox::Critical, SB::Ok, SB::Ok, click(SB::Ok), kResultOk},
      {64, QMessageBox::Information, SB::Ok, SB::Ok, click(SB::Ok), kResultOk},
      {64, QMessageBox::Information, SB::Ok, SB::Ok, pressEscape(), kResultOk},
      {65, QMessageBox::Information, SB::Ok | SB::Cancel, SB::Ok, click(SB::Ok), kResultOk},
      {65, QMessageBox::Information, SB::Ok | SB::Cancel, SB::Ok, click(SB::Cancel), kResultCancel},
      {65, QMessageBox::Information, SB::Ok | SB::Cancel, SB::Ok, pressEscape(), kResultCancel},
      {292, QMessageBox::Question, SB::Yes | SB::No, SB::No, click(SB::Yes), kResultYes},
      {292, QMessageBox::Question, SB::Yes | SB::No, SB::No, click(SB::No), kResultNo},
      {292, QMessageBox::Question, SB::Yes | SB::No, SB::No, pressEscape(), kResultNo},
      {48, QMessageBox::Warning, SB::Ok, SB::Ok, click(SB::Ok), kResultOk},
  };
  QtMessageBox port;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::optional<SeenBox> seen;
    int result = showAndAnswer(port, "text", "caption", c.kind, c.answer, seen);
    ASSERT_TRUE(seen.has_value()) << "no box was shown";
    EXPECT_EQ(seen->icon, c.icon);
    EXPECT_EQ(seen->buttons, c.buttons);
    EXPECT_EQ(seen->defaultButton, c.defaultButton);
    EXPECT_EQ(result, c.result);
  }
}

// The text mixes Chinese, a blank line, markup and '&'. All of it must come through unchanged, and
// PlainText keeps "<b>" from being drawn as bold.
TEST(QtMessageBoxTest, TextAndCaptionShowAsTheyStand) {
  QtMessageBox port;
  std::optional<SeenBox> seen;
  const std::string text = "此分割區內已存在映像檔！\n\n<b>A & B</b>";
  const std::string caption = "[&X]離開";
  showAndAnswer(port, text, caption, kBoxInformation, click(QMessageBox::Ok), seen);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->text, QString::fromStdString(text));
  EXPECT_EQ(seen->title, QString::fromStdString(caption));
  EXPECT_EQ(seen->format, Qt::PlainText);
}

TEST(QtMessageBoxTest, MinimisedMainWindowIsRestoredBeforeTheBox) {
  dv::test::ensureQtApp();
  struct Case {
    Qt::WindowStates before;
    Qt::WindowStates whileShown;
  };
  const Case cases[] = {
      {Qt::WindowMinimized, Qt::WindowNoState},
      {Qt::WindowMinimized | Qt::WindowMaximized, Qt::WindowMaximized},
      {Qt::WindowMaximized, Qt::WindowMaximized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    QWidget mainWindow;
    mainWindow.show();
    mainWindow.setWindowState(c.before);
    // WindowActive is masked off, so only the minimised and maximised bits are compared.
    ASSERT_EQ(mainWindow.windowState() & ~Qt::WindowActive, c.before);

    QtMessageBox port(&mainWindow);
    std::optional<SeenBox> seen;
    showAndAnswer(port, "text", "caption", kBoxError, click(QMessageBox::Ok), seen, &mainWindow);
    ASSERT_TRUE(seen.has_value());
    // Restoring removes only the minimised bit; a maximised window stays maximised.
    EXPECT_EQ(seen->mainWindowState & ~Qt::WindowActive, c.whileShown);
    EXPECT_EQ(seen->parent, &mainWindow);
  }
}

// The box's parent follows the manager's visibility: the manager while it is shown, the main
// window once it is hidden.
TEST(QtMessageBoxTest, ABoxBelongsToTheManagerWhileItShows) {
  dv::test::ensureQtApp();
  QWidget mainWindow;
  mainWindow.show();
  QWidget manager(&mainWindow, Qt::Window);
  QtMessageBox port(&mainWindow);
  std::optional<SeenBox> seen;

  manager.show();
  showAndAnswer(port, "text", "caption", kBoxInformation, click(QMessageBox::Ok), seen);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->parent, &manager);

  manager.hide();
  showAndAnswer(port, "text", "caption", kBoxInformation, click(QMessageBox::Ok), seen);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->parent, &mainWindow);
}

}  // namespace
}  // namespace dv::gui
