// The message box of the windows: MessagePort on QMessageBox. Box kinds keep the values of
// the Windows message box (buttons in the low four bits, icon in the next four, default button
// in the next), so the five kinds the program uses and any other of that family show alike.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "base/message_port.h"

namespace dv::gui {

struct BoxLayout {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
  // What a box closed without a button press answers: Cancel or No where there is one.
  QMessageBox::StandardButton closeAnswer = QMessageBox::Ok;
};

BoxLayout boxLayoutFor(int kind);
// OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7.
int boxResultFor(QMessageBox::StandardButton button);

class QtMessageBox : public dv::MessagePort {
 public:
  // A box belongs to the window that asked: a modal dialog that is up, else a window of the
  // main window's (the manager) that is showing, else `mainWindow` (may be null). The owner
  // is restored and raised before the box.
  explicit QtMessageBox(QWidget* mainWindow = nullptr) : mainWindow_(mainWindow) {}

  void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

  // Texts are UTF-8 and shown as plain text; "&" and "[&X]" prefixes appear as they stand.
  int showMessage(const std::string& text, const std::string& caption, int kind) override;

 private:
  QWidget* owner() const;
  static void bringForward(QWidget* window);

  QPointer<QWidget> mainWindow_;
};

}  // namespace dv::gui
