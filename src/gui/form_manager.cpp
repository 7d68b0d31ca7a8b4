/*
 * Builds the image manager window and serves as the view the catalogue and transfer flows drive by
 * control name. Those flows name controls from catalogue::ui; control() resolves a name here
 * first, then in the main window, and setText, text, setVisible, setEnabled and the gauge methods
 * act on what it finds. Rows live in a tree with hidden extra columns and a data word in column 0.
 * Each button forwards to a catalogue or transfer function with managerContext_ or
 * transferContext_, both made once in the constructor. Closing is refused during a transfer and
 * otherwise clears managerShown and emits closed.
 */
#include "gui/form_manager.h"

#include <cassert>
#include "catalogue/control_names.h"
#include "catalogue/image_information.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "gui/form_edit.h"
#include "gui/form_main.h"
#include "gui/window_font.h"
#include "transfer/cpm_image.h"
#include "transfer/disk_backup.h"
#include "transfer/dvm_image.h"
#include "transfer/image_delete.h"
#include "transfer/iso_image.h"
#include "transfer/lsi_export.h"
#include "transfer/lsi_load.h"

namespace dv::gui {

namespace {

// Columns: the caption, the six visible sub-items, then sub-items 6 to 8 (hidden).
constexpr int kVisibleSubItems = 6;
// One caption column plus kRowSubItems sub-item columns; the header labels below must match that
// count.
constexpr int kColumns = 1 + static_cast<int>(catalogue::kRowSubItems);

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Every widget gets an object name because control(), chooseFile and the list lookups find it by
// that name.
QPushButton* makeButton(QWidget* parent, const char* name, const std::string& caption) {
  auto* b = new QPushButton(qs(caption), parent);
  b->setObjectName(name);
  return b;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// A gauge starts at 0 on a 0 to 100 range until setGauge sets another.
QProgressBar* makeGauge(QWidget* parent, const char* name) {
  auto* g = new QProgressBar(parent);
  g->setObjectName(name);
  g->setRange(0, 100);
  g->setValue(0);
  return g;
}

}  // namespace

// managerContext_ binds this window as the flows' view; transferContext_ is built from it and
// *buffers_, so it relies on both being initialised first in declaration order.
Form_Manager::Form_Manager(AppSession& session, Form_Main* mainWindow, Form_Edit* editor)
    : QWidget(mainWindow, Qt::Window),
      session_(session),
      main_(mainWindow),
      editor_(editor),
      managerContext_(session.disk.managerContext(*this)),
      buffers_(std::make_unique<transfer::TransferBuffers>()),
      transferContext_{managerContext_, *buffers_, transfer::systemClock()} {
  setObjectName("Form_Manager");
  app::TextTable& texts = session_.disk.texts();
  QFont font = this->font();
  font.setFamily(windowFontName());
  setFont(font);
  setWindowTitle(qs(texts.messageText(105)));
  resize(920, 520);

  ListView_Partitions = new QTreeWidget(this);
  ListView_Partitions->setObjectName(catalogue::ui::ListView_Partitions);
  ListView_Partitions->setColumnCount(kColumns);
  ListView_Partitions->setRootIsDecorated(false);
  ListView_Partitions->setUniformRowHeights(true);
  ListView_Partitions->setAllColumnsShowFocus(true);
  ListView_Partitions->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView_Partitions->setHeaderLabels({qs(texts.messageText(111)), qs(texts.messageText(112)),
                                        qs(texts.messageText(113)), qs(texts.messageText(139)),
                                        qs(texts.messageText(140)), qs(texts.messageText(141)),
                                        qs(texts.messageText(142)), "6", "7", "8"});
  // Columns past the six visible sub-items keep their data in the row but are hidden: with
  // kVisibleSubItems 6, hiding starts at column 7.
  for (int c = 1 + kVisibleSubItems; c < kColumns; ++c) ListView_Partitions->hideColumn(c);
  // Only columns 0 to 5 get a width; column 6 keeps Qt's default.
  const int widths[] = {70, 130, 80, 110, 120, 120};
  for (int c = 0; c < 6; ++c) ListView_Partitions->setColumnWidth(c, widths[c]);
  // The filter turns Enter in the list into a title edit.
  ListView_Partitions->installEventFilter(this);

  Label_PartSize = makeLabel(this, catalogue::ui::Label_PartSize);
  QFont bold = Label_PartSize->font();
  bold.setBold(true);
  Label_PartSize->setFont(bold);

  // Simple FS paging.
  BACK_PAGE = makeButton(this, catalogue::ui::BACK_PAGE, texts.messageText(308));
  PAGE_DOWN = makeButton(this, catalogue::ui::PAGE_DOWN, texts.messageText(309));
  Label_page = makeLabel(this, catalogue::ui::Label_page, qs(texts.messageText(311)));
  goto_page = new QLineEdit(this);
  goto_page->setObjectName(catalogue::ui::goto_page);
  goto_page->setMaximumWidth(48);
  // Only page numbers can be typed, so there is no conversion to fail.
  goto_page->setValidator(new QIntValidator(0, 255, goto_page));
  Search_Btn = makeButton(this, catalogue::ui::Search_Btn, texts.messageText(310));
  Pages_number = makeLabel(this, catalogue::ui::Pages_number);
  bar_title = makeLabel(this, catalogue::ui::bar_title);
  bar_CGauge = makeGauge(this, catalogue::ui::bar_CGauge);

  auto* top = new QHBoxLayout;
  top->addWidget(Label_PartSize);
  top->addStretch(1);
  top->addWidget(bar_title);
  top->addWidget(bar_CGauge);
  top->addWidget(BACK_PAGE);
  top->addWidget(PAGE_DOWN);
  top->addWidget(Label_page);
  top->addWidget(goto_page);
  top->addWidget(Search_Btn);
  top->addWidget(Pages_number);

  // The command panel: loads, exports and delete.
  Panel_BTN = new QFrame(this);
  Panel_BTN->setObjectName(catalogue::ui::Panel_BTN);
  auto* panel = new QGridLayout(Panel_BTN);
  panel->setContentsMargins(0, 0, 0, 0);
  BTN_Delete = makeButton(Panel_BTN, catalogue::ui::BTN_Delete, texts.messageText(107));
  BTN_Load_CPM = makeButton(Panel_BTN, catalogue::ui::BTN_Load_CPM, texts.messageText(109));
  BTN_Export_CPM = makeButton(Panel_BTN, catalogue::ui::BTN_Export_CPM, texts.messageText(110));
  BTN_Load_ISO = makeButton(Panel_BTN, catalogue::ui::BTN_Load_ISO, texts.messageText(134));
  BTN_Export_ISO = makeButton(Panel_BTN, catalogue::ui::BTN_Export_ISO, texts.messageText(1101));
  BTN_Load_DVM = makeButton(Panel_BTN, catalogue::ui::BTN_Load_DVM, texts.messageText(151));
  BTN_Export_DVM = makeButton(Panel_BTN, catalogue::ui::BTN_Export_DVM, texts.messageText(152));
  BTN_Load_LSI = makeButton(Panel_BTN, catalogue::ui::BTN_Load_LSI, texts.messageText(155));
  BTN_Export_LSI = makeButton(Panel_BTN, catalogue::ui::BTN_Export_LSI, texts.messageText(156));
  panel->addWidget(BTN_Load_CPM, 0, 0);
  panel->addWidget(BTN_Export_CPM, 1, 0);
  panel->addWidget(BTN_Load_ISO, 0, 1);
  panel->addWidget(BTN_Export_ISO, 1, 1);
  panel->addWidget(BTN_Load_DVM, 0, 2);
  panel->addWidget(BTN_Export_DVM, 1, 2);
  panel->addWidget(BTN_Load_LSI, 0, 3);
  panel->addWidget(BTN_Export_LSI, 1, 3);
  panel->addWidget(BTN_Delete, 0, 4);

  Panel_Editor = new QFrame(this);
  Panel_Editor->setObjectName(catalogue::ui::Panel_Editor);
  auto* editorPanel = new QVBoxLayout(Panel_Editor);
  editorPanel->setContentsMargins(0, 0, 0, 0);
  BTN_EditTitle = makeButton(Panel_Editor, catalogue::ui::BTN_EditTitle, texts.messageText(138));
  BTN_ImageInfo = makeButton(Panel_Editor, catalogue::ui::BTN_ImageInfo, texts.messageText(137));
  BTN_Refresh = makeButton(Panel_Editor, catalogue::ui::BTN_Refresh, texts.messageText(106));
  BTN_Close = makeButton(Panel_Editor, catalogue::ui::BTN_Close, texts.messageText(108));
  BTN_Backup = makeButton(Panel_Editor, catalogue::ui::BTN_Backup, texts.messageText(1201));
  BTN_Restore = makeButton(Panel_Editor, catalogue::ui::BTN_Restore, texts.messageText(1202));
  // Close is set apart at the bottom, after the stretch.
  for (QPushButton* b : {BTN_EditTitle, BTN_ImageInfo, BTN_Refresh, BTN_Backup, BTN_Restore}) {
    editorPanel->addWidget(b);
  }
  editorPanel->addStretch(1);
  editorPanel->addWidget(BTN_Close);

  // The transfer display, hidden until a load or export runs.
  Panel_Progress = new QFrame(this);
  Panel_Progress->setObjectName(catalogue::ui::Panel_Progress);
  auto* progress = new QGridLayout(Panel_Progress);
  PercentBar_Progress = makeGauge(Panel_Progress, catalogue::ui::PercentBar_Progress);
  PercentBar_Track = makeGauge(Panel_Progress, catalogue::ui::PercentBar_Track);
  Label_Remain = makeLabel(Panel_Progress, catalogue::ui::Label_Remain);
  Label_Tracks = makeLabel(Panel_Progress, catalogue::ui::Label_Tracks, qs(texts.messageText(201)));
  BTN_Abort = makeButton(Panel_Progress, catalogue::ui::BTN_Abort, texts.messageText(202));
  progress->addWidget(PercentBar_Progress, 0, 0);
  progress->addWidget(Label_Remain, 0, 1);
  progress->addWidget(PercentBar_Track, 1, 0);
  progress->addWidget(Label_Tracks, 1, 1);
  PercentBar_Images = makeGauge(Panel_Progress, catalogue::ui::PercentBar_Images);
  Label_Images = makeLabel(Panel_Progress, catalogue::ui::Label_Images);
  // The per-image gauge row starts hidden until a flow shows it by name.
  PercentBar_Images->hide();
  Label_Images->hide();
  progress->addWidget(PercentBar_Images, 2, 0);
  progress->addWidget(Label_Images, 2, 1);
  progress->addWidget(BTN_Abort, 0, 2, 3, 1);
  // A range of 0..0 makes the bar a moving busy indicator.
  Animate_Copy = new QProgressBar(this);
  Animate_Copy->setObjectName(catalogue::ui::Animate_Copy);
  Animate_Copy->setRange(0, 0);
  Animate_Copy->setTextVisible(false);
  Animate_Copy->setMaximumWidth(80);
  CheckBox_Verify = new QCheckBox(qs(texts.messageText(149)), this);
  CheckBox_Verify->setObjectName(catalogue::ui::CheckBox_Verify);
  // Hidden until the main window's debug switch turns debug mode on.
  CheckBox_Verify->hide();
  StatusBar_File = new QStatusBar(this);
  StatusBar_File->setObjectName(catalogue::ui::StatusBar_File);
  StatusBar_File->setSizeGripEnabled(false);

  // LSI file choice for export and single-file deletion.
  LsiSelectBox = new QListWidget(this);
  LsiSelectBox->setObjectName(catalogue::ui::LsiSelectBox);
  LSIOKBtn = makeButton(this, catalogue::ui::LSIOKBtn, texts.messageText(143));
  LSICancelBtn = makeButton(this, catalogue::ui::LSICancelBtn, texts.messageText(144));
  LSIOKBtnDel = makeButton(this, catalogue::ui::LSIOKBtnDel, texts.messageText(143));
  LSICancelBtnDel = makeButton(this, catalogue::ui::LSICancelBtnDel, texts.messageText(144));
  // The LSI list and both button pairs start hidden; the export pair and the delete pair share one
  // row.
  for (QWidget* w : std::initializer_list<QWidget*>{LsiSelectBox, LSIOKBtn, LSICancelBtn,
                                                    LSIOKBtnDel, LSICancelBtnDel}) {
    w->hide();
  }
  auto* lsiButtons = new QHBoxLayout;
  lsiButtons->addStretch(1);
  for (QPushButton* b : {LSIOKBtn, LSICancelBtn, LSIOKBtnDel, LSICancelBtnDel}) {
    lsiButtons->addWidget(b);
  }

  // A filter text of 0 selects makeDialog's built-in LSI filter.
  OpenDialog_CPM = makeDialog(catalogue::ui::OpenDialog_CPM, false, 132, "cpm");
  SaveDialog_CPM = makeDialog(catalogue::ui::SaveDialog_CPM, true, 132, "cpm");
  OpenDialog_ISO = makeDialog(catalogue::ui::OpenDialog_ISO, false, 135, "iso");
  SaveDialog_ISO = makeDialog(catalogue::ui::SaveDialog_ISO, true, 135, "iso");
  OpenDialog_DVM = makeDialog(catalogue::ui::OpenDialog_DVM, false, 150, "dvm");
  SaveDialog_DVM = makeDialog(catalogue::ui::SaveDialog_DVM, true, 150, "dvm");
  OpenDialog_LSI = makeDialog(catalogue::ui::OpenDialog_LSI, false, 0, "lsi");
  SaveDialog_LSI = makeDialog(catalogue::ui::SaveDialog_LSI, true, 0, "lsi");
  FolderDialog_Backup = makeFolderDialog("FolderDialog_Backup", 1201);
  FolderDialog_Restore = makeFolderDialog("FolderDialog_Restore", 1202);
  Timer_Remain = new QTimer(this);
  Timer_Remain->setObjectName(catalogue::ui::Timer_Remain);
  // Fires once a second while running; setEnabled with the Timer_Remain name starts and stops it.
  Timer_Remain->setInterval(1000);

  auto* middle = new QHBoxLayout;
  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(ListView_Partitions, 1);
  listColumn->addWidget(LsiSelectBox);
  listColumn->addLayout(lsiButtons);
  middle->addLayout(listColumn, 1);
  middle->addWidget(Panel_Editor);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Panel_BTN, 1);
  bottom->addWidget(Panel_Progress, 1);
  bottom->addWidget(Animate_Copy);
  bottom->addWidget(CheckBox_Verify);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  layout->addLayout(bottom);
  layout->addWidget(StatusBar_File);

  connect(BTN_Close, &QPushButton::clicked, this, &Form_Manager::BTN_CloseClick);
  connect(BTN_Refresh, &QPushButton::clicked, this, &Form_Manager::BTN_RefreshClick);
  connect(BTN_Backup, &QPushButton::clicked, this, &Form_Manager::BTN_BackupClick);
  connect(BTN_Restore, &QPushButton::clicked, this, &Form_Manager::BTN_RestoreClick);
  connect(BTN_EditTitle, &QPushButton::clicked, this, &Form_Manager::BTN_EditTitleClick);
  connect(BTN_ImageInfo, &QPushButton::clicked, this, &Form_Manager::BTN_ImageInfoClick);
  connect(BTN_Abort, &QPushButton::clicked, this, &Form_Manager::BTN_AbortClick);
  connect(BTN_Load_CPM, &QPushButton::clicked, this, &Form_Manager::BTN_Load_CPMClick);
  connect(BTN_Export_CPM, &QPushButton::clicked, this, &Form_Manager::BTN_Export_CPMClick);
  connect(BTN_Load_ISO, &QPushButton::clicked, this, &Form_Manager::BTN_Load_ISOClick);
  connect(BTN_Export_ISO, &QPushButton::clicked, this, &Form_Manager::BTN_Export_ISOClick);
  connect(BTN_Load_DVM, &QPushButton::clicked, this, &Form_Manager::BTN_Load_DVMClick);
  connect(BTN_Export_DVM, &QPushButton::clicked, this, &Form_Manager::BTN_Export_DVMClick);
  connect(BTN_Load_LSI, &QPushButton::clicked, this, &Form_Manager::BTN_Load_LSIClick);
  connect(BTN_Export_LSI, &QPushButton::clicked, this, &Form_Manager::BTN_Export_LSIClick);
  connect(BTN_Delete, &QPushButton::clicked, this, &Form_Manager::BTN_DeleteClick);
  connect(LSIOKBtn, &QPushButton::clicked, this, &Form_Manager::LSIOKBtnClick);
  connect(LSICancelBtn, &QPushButton::clicked, this, &Form_Manager::LSICancelBtnClick);
  connect(LSIOKBtnDel, &QPushButton::clicked, this, &Form_Manager::LSIOKBtnDelClick);
  connect(LSICancelBtnDel, &QPushButton::clicked, this, &Form_Manager::LSICancelBtnDelClick);
  connect(Timer_Remain, &QTimer::timeout, this, &Form_Manager::Timer_RemainTimer);
  connect(BACK_PAGE, &QPushButton::clicked, this, &Form_Manager::BACK_PAGEClick);
  connect(PAGE_DOWN, &QPushButton::clicked, this, &Form_Manager::PAGE_DOWNClick);
  connect(Search_Btn, &QPushButton::clicked, this, &Form_Manager::Search_BtnClick);
  connect(ListView_Partitions, &QTreeWidget::itemSelectionChanged, this,
          &Form_Manager::ListView_PartitionsSelectItem);
  connect(ListView_Partitions, &QTreeWidget::itemDoubleClicked, this,
          &Form_Manager::ListView_PartitionsDblClick);
  // closed reaches Form_Main::managerClosed, which enables the main controls again.
  if (main_ != nullptr) connect(this, &Form_Manager::closed, main_, &Form_Main::managerClosed);

  Label_PartSize->clear();
  // Starts idle with paging and the bar controls hidden; setVisible goes through control(), so
  // these names must pass its check.
  catalogue::setBusyControls(*this, false, false);
  catalogue::showPagingControls(*this, false);
  setVisible(catalogue::ui::bar_title, false);
  setVisible(catalogue::ui::bar_CGauge, false);
}

// Save dialogs accept any name and open dialogs only an existing file; the suffix is added to a
// name typed without one.
QFileDialog* Form_Manager::makeDialog(const char* name, bool save, int filterText,
                                      const char* suffix) {
  auto* dialog = new QFileDialog(this);
  dialog->setObjectName(name);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(suffix);
  // The table's filters are "name (*.ext)|*.ext"; Qt wants the part before the bar.
  QString filter = filterText != 0 ? qs(session_.disk.texts().messageText(filterText))
                                   : QStringLiteral("lsi File (*.lsi)");
  // A text without a bar is used whole, since section returns the entire string when there is no
  // separator.
  dialog->setNameFilter(filter.section('|', 0, 0));
  return dialog;
}

QFileDialog* Form_Manager::makeFolderDialog(const char* name, int captionText) {
  auto* dialog = new QFileDialog(this);
  dialog->setObjectName(name);
  // The button's caption without its accelerator: "Back &up…" titles the dialog "Back up…".
  QString caption = qs(session_.disk.texts().messageText(captionText));
  // Bracketed accelerators such as "[&R]" are removed whole, then any remaining '&': "Restore[&R]"
  // becomes "Restore".
  caption.remove(QRegularExpression(QStringLiteral("\\[&.\\]"))).remove('&');
  dialog->setWindowTitle(caption);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  return dialog;
}

// Empty when cancelled or when nothing was picked; callers treat empty as no action.
std::string Form_Manager::chooseFolder(QFileDialog* dialog) {
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front().toStdString();
}

// Returns a copy of the context made in the constructor.
catalogue::ManagerContext Form_Manager::context() {
  return managerContext_;
}

int Form_Manager::showMessage(const std::string& text, const std::string& caption, int kind) {
  return session_.disk.messages().showMessage(text, caption, kind);
}

QWidget* Form_Manager::control(const std::string& name) const {
  // Every name a flow uses is one of the window's; a misspelt one stops a debug build.
  assert(catalogue::ui::isManagerControl(name));
  const QString n = qs(name);
  if (auto* w = findChild<QWidget*>(n)) return w;
  // The first list build drives the main window's gauge and its caption.
  if (main_ != nullptr) return main_->findChild<QWidget*>(n);
  return nullptr;
}

void Form_Manager::setVisible(const std::string& name, bool visible) {
  if (QWidget* w = control(name)) w->setVisible(visible);
}

void Form_Manager::setEnabled(const std::string& name, bool enabled) {
  if (name == catalogue::ui::Timer_Remain) {
    // The remaining-time timer is switched on and off as the window's timer always was.
    if (enabled) {
      Timer_Remain->start();
    } else {
      Timer_Remain->stop();
    }
    return;
  }
  if (QWidget* w = control(name)) w->setEnabled(enabled);
}

// WA_ForceDisabled is set only by setEnabled(false) on the widget itself, so a button inside a
// disabled Panel_BTN still reads as enabled.
bool Form_Manager::isEnabled(const std::string& name) const {
  // The control's own state: a disabled panel does not change what its buttons say.
  const QWidget* w = control(name);
  return w != nullptr && !w->testAttribute(Qt::WA_ForceDisabled);
}

// Types are tried in this order; a widget of any other type, or no widget, is left unchanged. A
// status bar shows the value as its current message.
void Form_Manager::setText(const std::string& name, const std::string& value) {
  QWidget* w = control(name);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(qs(value));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(qs(value));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(qs(value));
  } else if (auto* bar = qobject_cast<QStatusBar*>(w)) {
    bar->showMessage(qs(value));
  }
}

// Check boxes are looked up directly rather than through control(), so the main window is not
// searched and the name is not asserted.
bool Form_Manager::isChecked(const std::string& control) const {
  const auto* box = findChild<QCheckBox*>(QString::fromStdString(control));
  return box != nullptr && box->isChecked();
}

// Mirrors setText; an unknown name or type gives an empty string.
std::string Form_Manager::text(const std::string& name) const {
  QWidget* w = control(name);
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* bar = qobject_cast<QStatusBar*>(w)) return bar->currentMessage().toStdString();
  return {};
}

void Form_Manager::setGauge(const std::string& gauge, int minimum, int maximum, int position) {
  if (auto* bar = qobject_cast<QProgressBar*>(control(gauge))) {
    bar->setRange(minimum, maximum);
    bar->setValue(position);
  }
}

// Clamped because QProgressBar ignores a value above its maximum: at 95 of 100, a step of 10 sets
// 100 instead of leaving 95.
void Form_Manager::stepGauge(const std::string& gauge, int by) {
  if (auto* bar = qobject_cast<QProgressBar*>(control(gauge))) {
    bar->setValue(std::min(bar->maximum(), bar->value() + by));
  }
}

// beginUpdate and endUpdate must be paired; between them the list does not repaint while rows are
// added.
void Form_Manager::beginUpdate() {
  ListView_Partitions->setUpdatesEnabled(false);
}

void Form_Manager::endUpdate() {
  ListView_Partitions->setUpdatesEnabled(true);
}

// Signals are blocked so removing the rows does not fire itemSelectionChanged and run
// selectPartitionRow for rows that are going away.
void Form_Manager::clearRows() {
  const QSignalBlocker block(ListView_Partitions);
  ListView_Partitions->clear();
}

// Returns the new row's index, always the last; the row's data word is kept in column 0 under
// Qt::UserRole, and signals stay blocked so adding never triggers the selection handler.
int Form_Manager::addRow(const catalogue::ListRow& row) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, qs(row.caption));
  for (size_t i = 0; i < catalogue::kRowSubItems; ++i) {
    item->setText(static_cast<int>(i) + 1, qs(row.subItems[i]));
  }
  item->setData(0, Qt::UserRole, QVariant::fromValue<quint32>(row.data));
  const QSignalBlocker block(ListView_Partitions);
  ListView_Partitions->addTopLevelItem(item);
  return ListView_Partitions->topLevelItemCount() - 1;
}

int Form_Manager::rowCount() const {
  return ListView_Partitions->topLevelItemCount();
}

// An index out of range gives a default-constructed row.
catalogue::ListRow Form_Manager::row(int index) const {
  catalogue::ListRow row;
  const QTreeWidgetItem* item = ListView_Partitions->topLevelItem(index);
  if (item == nullptr) return row;
  row.caption = item->text(0).toStdString();
  for (size_t i = 0; i < catalogue::kRowSubItems; ++i) {
    row.subItems[i] = item->text(static_cast<int>(i) + 1).toStdString();
  }
  row.data = item->data(0, Qt::UserRole).value<quint32>();
  return row;
}

// Selection by code is silent: with signals blocked, ListView_PartitionsSelectItem does not run.
// An index out of range is ignored.
void Form_Manager::selectRow(int index) {
  QTreeWidgetItem* item = ListView_Partitions->topLevelItem(index);
  if (item == nullptr) return;
  const QSignalBlocker block(ListView_Partitions);
  ListView_Partitions->setCurrentItem(item);
  item->setSelected(true);
  ListView_Partitions->scrollToItem(item);
}

// -1 when nothing is selected; single selection means the first item is the only one.
int Form_Manager::selectedRow() const {
  const QList<QTreeWidgetItem*> items = ListView_Partitions->selectedItems();
  if (items.isEmpty()) return -1;
  return ListView_Partitions->indexOfTopLevelItem(items.front());
}

// Dialogs are found by the object names set in makeDialog; false when the name is unknown, the
// user cancels or nothing was chosen.
bool Form_Manager::chooseFile(const std::string& dialog, std::string& path) {
  auto* d = findChild<QFileDialog*>(qs(dialog));
  if (d == nullptr || d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return false;
  path = d->selectedFiles().front().toStdString();
  return true;
}

// Clears the selection so selectedListItem reads -1 until the user picks an entry.
void Form_Manager::setListItems(const std::string& control, const std::vector<std::string>& items) {
  auto* box = findChild<QListWidget*>(qs(control));
  if (box == nullptr) return;
  box->clear();
  for (const std::string& item : items) box->addItem(QString::fromStdString(item));
  box->clearSelection();
}

int Form_Manager::selectedListItem(const std::string& control) const {
  auto* box = findChild<QListWidget*>(qs(control));
  if (box == nullptr) return -1;
  const QList<QListWidgetItem*> items = box->selectedItems();
  return items.isEmpty() ? -1 : box->row(items.front());
}

// waitDepth_ counts the overrides pushed here so a restore never pops one pushed elsewhere: after
// two waits, the third restore is ignored.
void Form_Manager::setWaitCursor(bool wait) {
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitDepth_;
  } else if (waitDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitDepth_;
  }
}

// Lets queued events such as repaints and clicks run during a long flow.
void Form_Manager::processPendingEvents() {
  QApplication::processEvents();
}

void Form_Manager::FormShow() {
  catalogue::ManagerContext ctx = context();
  if (!session_.disk.manager().managerShown) {
    // The first showing opens the disk; later ones (after a restore) change nothing.
    catalogue::openManager(ctx);
  }
}

void Form_Manager::closeEvent(QCloseEvent* event) {
  // While a copy runs the window stays: Abort ends the copy.
  if (session_.disk.manager().transferRunning) {
    event->ignore();
    return;
  }
  // Cleared before closed is emitted, so Form_Main's closeEvent and changeEvent no longer treat
  // the manager as open.
  session_.disk.manager().managerShown = false;
  event->accept();
  emit closed();
}

// The close() that follows is still refused by closeEvent while a transfer runs.
void Form_Manager::BTN_CloseClick() {
  catalogue::ManagerContext ctx = context();
  catalogue::closeClicked(ctx);
  close();
}

void Form_Manager::BTN_RefreshClick() {
  catalogue::ManagerContext ctx = context();
  catalogue::refreshClicked(ctx);
}

void Form_Manager::BTN_BackupClick() {
  const std::string dir = chooseFolder(FolderDialog_Backup);
  if (dir.empty()) return;
  // The report is filled by backupDisk and not read here; Restore does the same with restoreDisk.
  transfer::BackupReport report;
  transfer::backupDisk(transferContext_, dir, report);
}

void Form_Manager::BTN_RestoreClick() {
  const std::string dir = chooseFolder(FolderDialog_Restore);
  if (dir.empty()) return;
  transfer::BackupReport report;
  transfer::restoreDisk(transferContext_, dir, report);
}

void Form_Manager::ListView_PartitionsSelectItem() {
  const int row = selectedRow();
  // Selection changes that leave nothing selected are ignored.
  if (row < 0) return;
  catalogue::ManagerContext ctx = context();
  catalogue::selectPartitionRow(ctx, row);
}

void Form_Manager::BTN_EditTitleClick() {
  // With no editor the click does nothing. The list index is taken before editing; after Written
  // or WriteFailed, field f's text goes to column kSubTitle1 + f + 1, the +1 skipping the caption
  // column. Other outcomes, or no selected row, leave the list as it was.
  if (editor_ == nullptr) return;
  const std::optional<catalogue::SelectedRow> selected = catalogue::DiskSession::selectedRow(*this);
  catalogue::TitleFlowContext ctx = session_.disk.titleContext();
  const int index = selectedRow();
  const catalogue::TitleEditResult result = catalogue::editTitles(
      ctx, selected ? &*selected : nullptr, isEnabled(catalogue::ui::BTN_EditTitle), *editor_);
  if (index < 0) return;
  if (result.outcome == catalogue::TitleEditOutcome::Written ||
      result.outcome == catalogue::TitleEditOutcome::WriteFailed) {
    QTreeWidgetItem* item = ListView_Partitions->topLevelItem(index);
    for (size_t f = 0; f < catalogue::kTitleFieldCount; ++f) {
      item->setText(static_cast<int>(catalogue::kSubTitle1 + f) + 1, qs(result.texts.text[f]));
    }
  }
}

// Passes null when no row is selected and leaves that case to showImageInformation.
void Form_Manager::BTN_ImageInfoClick() {
  const std::optional<catalogue::SelectedRow> selected = catalogue::DiskSession::selectedRow(*this);
  catalogue::TitleFlowContext ctx = session_.disk.titleContext();
  catalogue::showImageInformation(ctx, selected ? &*selected : nullptr);
}

void Form_Manager::BTN_AbortClick() {
  transfer::abortClicked(managerContext_);
}

// The CPM, ISO and DVM loads and exports, the LSI load and the LSI export OK take the transfer
// context; LSI export, its cancel, delete and the delete pair take only the manager context.
void Form_Manager::BTN_Load_CPMClick() {
  transfer::loadCpmClicked(transferContext_);
}

void Form_Manager::BTN_Export_CPMClick() {
  transfer::exportCpmClicked(transferContext_);
}

void Form_Manager::BTN_Load_ISOClick() {
  transfer::loadIsoClicked(transferContext_);
}

void Form_Manager::BTN_Export_ISOClick() {
  transfer::exportIsoClicked(transferContext_);
}

void Form_Manager::BTN_Load_DVMClick() {
  transfer::loadDvmClicked(transferContext_);
}

void Form_Manager::BTN_Export_DVMClick() {
  transfer::exportDvmClicked(transferContext_);
}

void Form_Manager::BTN_Load_LSIClick() {
  transfer::loadLsiClicked(transferContext_);
}

void Form_Manager::BTN_Export_LSIClick() {
  transfer::exportLsiClicked(managerContext_);
}

void Form_Manager::LSIOKBtnClick() {
  transfer::lsiExportOkClicked(transferContext_);
}

void Form_Manager::LSICancelBtnClick() {
  transfer::lsiExportCancelClicked(managerContext_);
}

void Form_Manager::BTN_DeleteClick() {
  transfer::deleteClicked(managerContext_);
}

void Form_Manager::LSIOKBtnDelClick() {
  transfer::lsiDeleteOkClicked(managerContext_);
}

void Form_Manager::LSICancelBtnDelClick() {
  transfer::lsiDeleteCancelClicked(managerContext_);
}

// Ticks only while a transfer has set transferContext_.running.
void Form_Manager::Timer_RemainTimer() {
  if (transferContext_.running != nullptr) transferContext_.running->remainTimerTick();
}

// A double click acts as the Edit Title button.
void Form_Manager::ListView_PartitionsDblClick() {
  BTN_EditTitleClick();
}

bool Form_Manager::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the list edits the titles of the selected row.
  if (watched == ListView_Partitions && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      BTN_EditTitleClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Form_Manager::BACK_PAGEClick() {
  catalogue::ManagerContext ctx = context();
  catalogue::backPageClicked(ctx);
}

void Form_Manager::PAGE_DOWNClick() {
  catalogue::ManagerContext ctx = context();
  catalogue::pageDownClicked(ctx);
}

void Form_Manager::Search_BtnClick() {
  catalogue::ManagerContext ctx = context();
  // The text goes as typed; the validator keeps it to digits in 0 to 255, though it may still be
  // empty.
  catalogue::gotoPageClicked(ctx, goto_page->text().toStdString());
}

}  // namespace dv::gui
