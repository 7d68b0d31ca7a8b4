/*
 * Shows a MessagePort box through QMessageBox. boxLayoutFor unpacks a kind's bit fields into
 * buttons, icon, default button and close answer. showMessage picks an owner window, brings it
 * forward, then runs a modal box built from that layout. boxResultFor turns the pressed button
 * back into the numeric result callers compare. The layout's closeAnswer is the Escape button and
 * also stands in for any close that yields no listed button, so showMessage always answers with
 * one of the layout's buttons.
 */
#include "gui/qt_message_box.h"

#include <QApplication>

#include <QAbstractButton>
#include <QString>

namespace dv::gui {

BoxLayout boxLayoutFor(int kind) {
  using SB = QMessageBox::StandardButton;
  BoxLayout layout;
  // The low four bits pick the button set; 0 and 6..15 fall through to a lone OK.
  switch (kind & 0x0F) {
    case 1:
      layout.buttons = {SB::Ok, SB::Cancel};
      layout.closeAnswer = SB::Cancel;
      break;
    case 2:
      layout.buttons = {SB::Abort, SB::Retry, SB::Ignore};
      layout.closeAnswer = SB::Abort;
      break;
    case 3:
      layout.buttons = {SB::Yes, SB::No, SB::Cancel};
      layout.closeAnswer = SB::Cancel;
      break;
    case 4:
      layout.buttons = {SB::Yes, SB::No};
      layout.closeAnswer = SB::No;  // the answer that changes nothing
      break;
    case 5:
      layout.buttons = {SB::Retry, SB::Cancel};
      layout.closeAnswer = SB::Cancel;
      break;
    default:
      layout.buttons = {SB::Ok};
      layout.closeAnswer = SB::Ok;
      break;
  }
  // Bits 4..7 pick the icon; 0 and 0x50..0xF0 show none.
  switch (kind & 0xF0) {
    case 0x10:
      layout.icon = QMessageBox::Critical;
      break;
    case 0x20:
      layout.icon = QMessageBox::Question;
      break;
    case 0x30:
      layout.icon = QMessageBox::Warning;
      break;
    case 0x40:
      layout.icon = QMessageBox::Information;
      break;
    default:
      layout.icon = QMessageBox::NoIcon;
      break;
  }
  // Bits 8..11 index the button list. For example, kind 0x124 gives Yes/No, the question icon and
  // index 1, so No is the default. An index past the list, such as 2 on a two-button box, falls
  // back to the first button.
  qsizetype defaultIndex = (kind >> 8) & 0x0F;
  layout.defaultButton =
      defaultIndex < layout.buttons.size() ? layout.buttons[defaultIndex] : layout.buttons.front();
  return layout;
}

int boxResultFor(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kResultOk;
    case QMessageBox::Cancel:
      return kResultCancel;
    case QMessageBox::Abort:
      return 3;
    case QMessageBox::Retry:
      return 4;
    case QMessageBox::Ignore:
      return 5;
    case QMessageBox::Yes:
      return kResultYes;
    case QMessageBox::No:
      return kResultNo;
    default:
      return kResultCancel;
  }
}

QWidget* QtMessageBox::owner() const {
  // A modal dialog that is open comes first, so the box stacks above it rather than behind it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (mainWindow_ != nullptr) {
    for (QWidget* child : mainWindow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Open message boxes are skipped so a new box is not parented to one already showing.
      if (child->isWindow() && child->isVisible() && qobject_cast<QMessageBox*>(child) == nullptr) {
        return child;
      }
    }
  }
  return mainWindow_.data();
}

void QtMessageBox::bringForward(QWidget* window) {
  if (window == nullptr) return;
  // A box over a minimised window would be out of sight; a maximised one stays maximised.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  // Only a shown window is raised and activated; a hidden one stays hidden.
  if (window->isVisible()) {
    window->raise();
    window->activateWindow();
  }
}

int QtMessageBox::showMessage(const std::string& text, const std::string& caption, int kind) {
  QWidget* parent = owner();
  bringForward(parent);

  const BoxLayout layout = boxLayoutFor(kind);
  QMessageBox box(parent);
  box.setIcon(layout.icon);
  box.setWindowTitle(QString::fromStdString(caption));
  // Plain text: file names and copier titles may hold "<" and must not become markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  QMessageBox::StandardButtons buttons;
  for (QMessageBox::StandardButton button : layout.buttons) buttons |= button;
  box.setStandardButtons(buttons);
  box.setDefaultButton(layout.defaultButton);
  box.setEscapeButton(layout.closeAnswer);
  box.exec();

  // clickedButton may be null for a box closed without a button, which gives NoButton here and
  // closeAnswer below.
  QAbstractButton* clicked = box.clickedButton();
  QMessageBox::StandardButton answer =
      clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton;
  if (!layout.buttons.contains(answer)) answer = layout.closeAnswer;
  return boxResultFor(answer);
}

}  // namespace dv::gui
