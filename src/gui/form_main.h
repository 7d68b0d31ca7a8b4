// The main window: the copier disks found on the PC as host and target buttons, the
// version label, the hidden debug switch, and the button that opens the manager.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <array>

#include "catalogue/device_discovery.h"
#include "gui/app_session.h"

class QProxyStyle;

namespace dv::gui {

class Form_Manager;

class Form_Main : public QWidget, public catalogue::MainView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 464;
  static constexpr int kClientHeight = 365;
  static constexpr int kHostButtonCount = 16;  // BTN_Host_0 .. BTN_Host_15

  explicit Form_Main(AppSession& session, QWidget* parent = nullptr);
  ~Form_Main() override;

  void setManager(Form_Manager* manager) { manager_ = manager; }
  Form_Manager* manager() const { return manager_; }
  AppSession& session() { return session_; }

  // catalogue::MainView
  void setHostButton(int index, bool visible, const std::string& caption) override;
  void pressHostButton(int index) override;
  void setTargetButton(int index, bool visible, const std::string& caption,
                       const std::string& hint) override;
  void pressTargetButton(int index) override;
  void setTargetLists(const std::vector<std::string>& targets,
                      const std::vector<std::string>& luns) override;
  void setManageEnabled(bool enabled) override;
  void closeWindow() override;

  // The controls, by the names the program has always used.
  QLabel* Image_Main;
  QLabel* Label_Version;
  QLabel* Label_Debug;
  QGroupBox* GroupBox_Host;
  QGroupBox* GroupBox_Target;
  std::array<QToolButton*, kHostButtonCount> BTN_Host;
  std::array<QToolButton*, catalogue::kTargetButtons> BTN_Target;
  QButtonGroup* hostGroup;
  QButtonGroup* targetGroup;
  QListWidget* ListBox_Target;
  QListWidget* ListBox_Lun;
  QPushButton* BTN_ImageManager;
  QPushButton* BTN_Exit;
  QProgressBar* Refresh_list;
  QLabel* list_title;

 public slots:
  void FormShow();
  void BTN_Host_0Click(int index);
  void BTN_Target_0Click(int index);
  void BTN_ImageManagerClick();
  void BTN_ExitClick();
  // Shift+Ctrl+Alt with the right button among those pressed flips debug mode.
  void Image_MainMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  // The manager closed: the main controls come back.
  void managerClosed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setMainControlsEnabled(bool enabled);
  catalogue::DiscoveryContext discoveryContext();

  AppSession& session_;
  Form_Manager* manager_ = nullptr;
  QProxyStyle* hintStyle_;
  bool firstShown_ = false;  // the first-show marker
  bool managerHiddenByMinimise_ = false;
};

}  // namespace dv::gui
