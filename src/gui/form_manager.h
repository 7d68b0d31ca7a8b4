// The manager window: the partition list of the open copier disk and the commands that act
// on the selected row. The list flows are plain C++ (catalogue/partition_list.h); this
// window is their view and forwards its handlers to them.
#pragma once

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "catalogue/manager_handlers.h"
#include "catalogue/manager_view.h"
#include "catalogue/partition_list.h"
#include "gui/app_session.h"
#include "transfer/transfer_engine.h"

namespace dv::gui {

class Form_Main;
class Form_Edit;

class Form_Manager : public QWidget, public catalogue::ManagerView {
  Q_OBJECT

 public:
  // `mainWindow` owns the gauges the first list build drives and is this window's parent.
  Form_Manager(AppSession& session, Form_Main* mainWindow, Form_Edit* editor);

  catalogue::ManagerContext context();

  // dv::MessagePort
  int showMessage(const std::string& text, const std::string& caption, int kind) override;
  // catalogue::ManagerView
  void setVisible(const std::string& control, bool visible) override;
  void setEnabled(const std::string& control, bool enabled) override;
  bool isEnabled(const std::string& control) const override;
  void setText(const std::string& control, const std::string& text) override;
  std::string text(const std::string& control) const override;
  bool isChecked(const std::string& control) const override;
  void setGauge(const std::string& gauge, int minimum, int maximum, int position) override;
  void stepGauge(const std::string& gauge, int by) override;
  void beginUpdate() override;
  void endUpdate() override;
  void clearRows() override;
  int addRow(const catalogue::ListRow& row) override;
  int rowCount() const override;
  catalogue::ListRow row(int index) const override;
  void selectRow(int index) override;
  int selectedRow() const override;
  bool chooseFile(const std::string& dialog, std::string& path) override;
  void setListItems(const std::string& control, const std::vector<std::string>& items) override;
  int selectedListItem(const std::string& control) const override;
  void setWaitCursor(bool wait) override;
  void processPendingEvents() override;

  using QWidget::isEnabled;
  using QWidget::setEnabled;
  using QWidget::setVisible;

  QTreeWidget* ListView_Partitions;
  QLabel* Label_PartSize;
  QFrame* Panel_BTN;
  QPushButton *BTN_Delete, *BTN_Load_CPM, *BTN_Export_CPM, *BTN_Load_ISO, *BTN_Export_ISO;
  QPushButton *BTN_Load_DVM, *BTN_Export_DVM, *BTN_Load_LSI, *BTN_Export_LSI;
  QFrame* Panel_Editor;
  QPushButton *BTN_EditTitle, *BTN_ImageInfo, *BTN_Refresh, *BTN_Close;
  // The whole disk into a folder and back, with the folder dialogs they open.
  QPushButton *BTN_Backup, *BTN_Restore;
  QFileDialog *FolderDialog_Backup, *FolderDialog_Restore;
  QPushButton *BACK_PAGE, *PAGE_DOWN, *Search_Btn;
  QLineEdit* goto_page;
  QLabel *Label_page, *Pages_number;
  QLabel* bar_title;
  QProgressBar* bar_CGauge;
  QFrame* Panel_Progress;
  QProgressBar *PercentBar_Progress, *PercentBar_Track;
  QLabel *Label_Remain, *Label_Tracks;
  QProgressBar* PercentBar_Images;  // images done of a backup, restore or verify
  QLabel* Label_Images;
  QPushButton* BTN_Abort;
  QProgressBar* Animate_Copy;  // a busy indicator while a copy runs
  QStatusBar* StatusBar_File;
  QCheckBox* CheckBox_Verify;
  QListWidget* LsiSelectBox;
  QPushButton *LSIOKBtn, *LSICancelBtn, *LSIOKBtnDel, *LSICancelBtnDel;
  QFileDialog *OpenDialog_CPM, *SaveDialog_CPM, *OpenDialog_ISO, *SaveDialog_ISO;
  QFileDialog *OpenDialog_DVM, *SaveDialog_DVM, *OpenDialog_LSI, *SaveDialog_LSI;
  QTimer* Timer_Remain;

 public slots:
  void FormShow();
  void BTN_CloseClick();
  void BTN_RefreshClick();
  void BTN_BackupClick();
  void BTN_RestoreClick();
  void BTN_EditTitleClick();
  void BTN_ImageInfoClick();
  void BTN_AbortClick();
  void BTN_Load_CPMClick();
  void BTN_Export_CPMClick();
  void BTN_Load_ISOClick();
  void BTN_Export_ISOClick();
  void BTN_Load_DVMClick();
  void BTN_Export_DVMClick();
  void BTN_Load_LSIClick();
  void BTN_Export_LSIClick();
  void LSIOKBtnClick();
  void LSICancelBtnClick();
  void BTN_DeleteClick();
  void LSIOKBtnDelClick();
  void LSICancelBtnDelClick();
  void Timer_RemainTimer();
  void ListView_PartitionsSelectItem();
  void ListView_PartitionsDblClick();
  void BACK_PAGEClick();
  void PAGE_DOWNClick();
  void Search_BtnClick();

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* control(const std::string& name) const;
  QFileDialog* makeDialog(const char* name, bool save, int filterText, const char* suffix);
  QFileDialog* makeFolderDialog(const char* name, int captionText);
  // The folder the dialog gives; empty when the user cancelled.
  std::string chooseFolder(QFileDialog* dialog);

  AppSession& session_;
  Form_Main* main_;
  Form_Edit* editor_;
  catalogue::ManagerContext managerContext_;
  std::unique_ptr<transfer::TransferBuffers> buffers_;
  transfer::TransferContext transferContext_;
  int waitDepth_ = 0;
};

}  // namespace dv::gui
