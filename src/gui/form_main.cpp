/*
 * Builds the main window and acts as the catalogue::MainView through which device discovery shows
 * what it finds. On the first showing a queued FormShow loads the transport and scans adapters,
 * then hands this window to the disk session, which drives the host and target buttons through the
 * set and press methods. Clicks on those buttons go back into catalogue::chooseAdapter and
 * chooseTarget with a fresh DiscoveryContext. The manager window opens beside this one: while the
 * session marks it shown, the main controls are disabled and closing is refused, and managerClosed
 * turns them back on. Minimising this window hides the manager too.
 */
#include "gui/form_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "base/version.h"
#include "gui/form_manager.h"
#include "gui/window_font.h"

namespace dv::gui {

namespace {

// How long a button's hint stays up: 600000 ms is ten minutes.
constexpr int kHintShowMs = 600000;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Hints show at once when the pointer rests on a button.
class HintStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Shared setup of host and target buttons: checkable, icon above text, and hidden until discovery
// reports a device for that slot.
QToolButton* makeDeviceButton(QWidget* parent, const QString& name, const QIcon& icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setIcon(icon);
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setFixedSize(80, 58);
  button->setToolTipDuration(kHintShowMs);
  button->hide();
  return button;
}

}  // namespace

Form_Main::Form_Main(AppSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      session_(session) {
  setObjectName("Form_Main");
  // The wait cursor covers the whole construction and is restored at the end of the constructor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  app::TextTable& texts = session_.disk.texts();

  QFont font = this->font();
  font.setFamily(windowFontName());
  setFont(font);
  // A fixed title and the system drive icon stand in when the application has set none.
  setWindowTitle(QApplication::applicationDisplayName().isEmpty()
                     ? QStringLiteral("Disc Vault")
                     : QApplication::applicationDisplayName());
  const QIcon appIcon = QApplication::windowIcon().isNull()
                            ? style()->standardIcon(QStyle::SP_DriveHDIcon)
                            : QApplication::windowIcon();
  setWindowIcon(appIcon);
  // Built from the current style's name, so only the hint delay differs; parented to the window so
  // it is deleted with it. Only the target buttons use it.
  hintStyle_ = new HintStyle(QApplication::style()->name());
  hintStyle_->setParent(this);

  // Left column: icon, version and the debug mark, centred under the icon.
  Image_Main = new QLabel(this);
  Image_Main->setObjectName("Image_Main");
  Image_Main->setFixedSize(32, 32);
  Image_Main->setPixmap(appIcon.pixmap(32, 32));
  Image_Main->installEventFilter(this);
  Label_Version = new QLabel(qs(versionText()), this);
  Label_Version->setObjectName("Label_Version");
  Label_Version->setAlignment(Qt::AlignHCenter);
  Label_Debug = new QLabel(QStringLiteral("Debug On"), this);
  Label_Debug->setObjectName("Label_Debug");
  Label_Debug->setAlignment(Qt::AlignHCenter);
  Label_Debug->setStyleSheet(QStringLiteral("background-color: yellow; color: black;"));
  Label_Debug->hide();

  auto* side = new QVBoxLayout;
  side->addWidget(Image_Main, 0, Qt::AlignHCenter);
  side->addWidget(Label_Version, 0, Qt::AlignHCenter);
  side->addWidget(Label_Debug, 0, Qt::AlignHCenter);
  side->addStretch(1);

  // Host buttons in one row (flat), target buttons in three rows of five.
  GroupBox_Host = new QGroupBox(qs(texts.messageText(101)), this);
  GroupBox_Host->setObjectName("GroupBox_Host");
  // Four to a row: a PC rarely has more than one or two adapters with a copier disk.
  auto* hostLayout = new QGridLayout(GroupBox_Host);
  hostGroup = new QButtonGroup(this);
  hostGroup->setExclusive(true);
  const QIcon hostIcon = style()->standardIcon(QStyle::SP_DriveNetIcon);
  // Each button's id in hostGroup equals its index, so idClicked hands BTN_Host_0Click the slot
  // number; with four to a row, button 5 sits at row 1, column 1.
  for (int i = 0; i < kHostButtonCount; ++i) {
    BTN_Host[static_cast<size_t>(i)] =
        makeDeviceButton(GroupBox_Host, QStringLiteral("BTN_Host_%1").arg(i), hostIcon);
    BTN_Host[static_cast<size_t>(i)]->setFixedSize(96, 58);
    hostLayout->addWidget(BTN_Host[static_cast<size_t>(i)], i / 4, i % 4);
    hostGroup->addButton(BTN_Host[static_cast<size_t>(i)], i);
  }
  // The empty fifth column takes the spare width, keeping the buttons packed to the left.
  hostLayout->setColumnStretch(4, 1);

  GroupBox_Target = new QGroupBox(qs(texts.messageText(102)), this);
  GroupBox_Target->setObjectName("GroupBox_Target");
  auto* targetLayout = new QGridLayout(GroupBox_Target);
  targetGroup = new QButtonGroup(this);
  targetGroup->setExclusive(true);
  const QIcon diskIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  // Five to a row with ids equal to the index: target 7 lands at row 1, column 2, and a click on
  // it reports 7.
  for (int i = 0; i < catalogue::kTargetButtons; ++i) {
    QToolButton* b =
        makeDeviceButton(GroupBox_Target, QStringLiteral("BTN_Target_%1").arg(i), diskIcon);
    b->setStyle(hintStyle_);
    BTN_Target[static_cast<size_t>(i)] = b;
    targetLayout->addWidget(b, i / 5, i % 5);
    targetGroup->addButton(b, i);
  }
  // Buttons fill the rows from the top left, as the disks were found.
  targetLayout->setColumnStretch(5, 1);
  targetLayout->setRowStretch(3, 1);

  // Both lists are created hidden; setTargetLists fills them for the discovery code.
  ListBox_Target = new QListWidget(this);
  ListBox_Target->setObjectName("ListBox_Target");
  ListBox_Target->hide();
  ListBox_Lun = new QListWidget(this);
  ListBox_Lun->setObjectName("ListBox_Lun");
  ListBox_Lun->hide();

  // The list progress bar and its caption start hidden; Form_Manager::control falls back to this
  // window to find controls by name when the manager has none of that name.
  Refresh_list = new QProgressBar(this);
  Refresh_list->setObjectName("Refresh_list");
  Refresh_list->setRange(0, 100);
  Refresh_list->hide();
  list_title = new QLabel(QStringLiteral("Loading list ....."), this);
  list_title->setObjectName("list_title");
  list_title->hide();

  BTN_ImageManager = new QPushButton(qs(texts.messageText(104)), this);
  BTN_ImageManager->setObjectName("BTN_ImageManager");
  // Stays disabled until discovery calls setManageEnabled.
  BTN_ImageManager->setEnabled(false);
  BTN_Exit = new QPushButton(qs(texts.messageText(103)), this);
  BTN_Exit->setObjectName("BTN_Exit");

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(list_title);
  bottom->addWidget(Refresh_list, 1);
  bottom->addStretch(0);
  bottom->addWidget(BTN_ImageManager);
  bottom->addWidget(BTN_Exit);

  auto* groups = new QVBoxLayout;
  groups->addWidget(GroupBox_Host);
  groups->addWidget(GroupBox_Target, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(side);
  top->addLayout(groups, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);

  connect(hostGroup, &QButtonGroup::idClicked, this, &Form_Main::BTN_Host_0Click);
  connect(targetGroup, &QButtonGroup::idClicked, this, &Form_Main::BTN_Target_0Click);
  connect(BTN_ImageManager, &QPushButton::clicked, this, &Form_Main::BTN_ImageManagerClick);
  connect(BTN_Exit, &QPushButton::clicked, this, &Form_Main::BTN_ExitClick);

  // Fixed size, centred in the primary screen's available area: for an area of 1920 by 1040 at the
  // origin, the corner goes to 960 - 232 and 520 - 182, that is (728, 338).
  setFixedSize(kClientWidth, kClientHeight);
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
  QApplication::restoreOverrideCursor();
}

Form_Main::~Form_Main() = default;

catalogue::DiscoveryContext Form_Main::discoveryContext() {
  return session_.disk.discoveryContext(*this);
}

void Form_Main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // firstShown_ limits the scan to the first showing; a window shown again after being minimised
  // does not rescan.
  if (!firstShown_) {
    firstShown_ = true;
    // After the window is on screen, so that a box about missing disks has a parent to sit on.
    QMetaObject::invokeMethod(this, &Form_Main::FormShow, Qt::QueuedConnection);
  }
}

// With no adapter counted from the scan result it shows the error box and closes the window, so
// chooseDevice is never reached. Otherwise the disk session takes this window as its view and
// fills the device buttons.
void Form_Main::FormShow() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  session_.transport.loadTransport();
  const uint32_t support = session_.transport.scanAdapters();
  const int count = scsi::Transport::adapterCountOf(support);
  QApplication::restoreOverrideCursor();
  if (count == 0) {
    session_.disk.messages().showMessage(session_.disk.texts().messageText(6),
                                         session_.disk.texts().messageText(1), kBoxError);
    close();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  session_.disk.chooseDevice(*this);
  QApplication::restoreOverrideCursor();
}

// Out-of-range indices are ignored; hiding a button leaves its last caption in place.
void Form_Main::setHostButton(int index, bool visible, const std::string& caption) {
  if (index < 0 || index >= kHostButtonCount) return;
  QToolButton* b = BTN_Host[static_cast<size_t>(index)];
  if (visible) b->setText(qs(caption));
  b->setVisible(visible);
}

void Form_Main::pressHostButton(int index) {
  if (index >= 0 && index < kHostButtonCount)
    BTN_Host[static_cast<size_t>(index)]->setChecked(true);
}

// As for host buttons; the hint is only replaced when the button is made visible, so a hidden
// button keeps its old hint.
void Form_Main::setTargetButton(int index, bool visible, const std::string& caption,
                                const std::string& hint) {
  if (index < 0 || index >= catalogue::kTargetButtons) return;
  QToolButton* b = BTN_Target[static_cast<size_t>(index)];
  if (visible) {
    b->setText(qs(caption));
    b->setToolTip(qs(hint));
  }
  b->setVisible(visible);
}

void Form_Main::pressTargetButton(int index) {
  if (index >= 0 && index < catalogue::kTargetButtons) {
    BTN_Target[static_cast<size_t>(index)]->setChecked(true);
  }
}

void Form_Main::setTargetLists(const std::vector<std::string>& targets,
                               const std::vector<std::string>& luns) {
  ListBox_Target->clear();
  for (const std::string& t : targets) ListBox_Target->addItem(qs(t));
  ListBox_Lun->clear();
  for (const std::string& l : luns) ListBox_Lun->addItem(qs(l));
}

void Form_Main::setManageEnabled(bool enabled) {
  BTN_ImageManager->setEnabled(enabled);
}

void Form_Main::closeWindow() {
  close();
}

// The id from hostGroup is the button index; a DiscoveryContext is made per click, binding this
// window as the view that chooseAdapter reports to.
void Form_Main::BTN_Host_0Click(int index) {
  catalogue::DiscoveryContext ctx = discoveryContext();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  catalogue::chooseAdapter(ctx, index);
  QApplication::restoreOverrideCursor();
}

void Form_Main::BTN_Target_0Click(int index) {
  catalogue::DiscoveryContext ctx = discoveryContext();
  catalogue::chooseTarget(ctx, index);
}

// Disables both device groups and both buttons together, used while the manager is open.
void Form_Main::setMainControlsEnabled(bool enabled) {
  GroupBox_Host->setEnabled(enabled);
  GroupBox_Target->setEnabled(enabled);
  BTN_ImageManager->setEnabled(enabled);
  BTN_Exit->setEnabled(enabled);
}

// Ignored while the manager is already up. The page, firstLoad and the manager's bar are reset
// before each opening. Controls are disabled before FormShow so that, when opening leaves
// managerShown false and close() follows, the manager's closed signal enables them again.
void Form_Main::BTN_ImageManagerClick() {
  if (manager_ == nullptr || session_.disk.manager().managerShown) return;
  session_.disk.manager().currentPage = 0;
  setMainControlsEnabled(false);
  session_.disk.manager().firstLoad = true;
  manager_->bar_title->hide();
  manager_->bar_CGauge->hide();
  // The manager opens beside this window rather than in a nested loop: this window stays
  // disabled until the manager reports that it closed.
  manager_->show();
  manager_->FormShow();
  if (!session_.disk.manager().managerShown) manager_->close();
}

void Form_Main::managerClosed() {
  setMainControlsEnabled(true);
}

void Form_Main::BTN_ExitClick() {
  close();
}

// Refused while the manager is shown, so the transport is never unloaded beneath it; otherwise the
// transport is unloaded before the window goes.
void Form_Main::closeEvent(QCloseEvent* event) {
  if (session_.disk.manager().managerShown) {
    event->ignore();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  session_.transport.unloadTransport();
  QApplication::restoreOverrideCursor();
  event->accept();
}

void Form_Main::keyPressEvent(QKeyEvent* event) {
  // BTN_Exit is the window's cancel button: Escape acts as Exit.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    BTN_ExitClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Minimising hides a visible manager and remembers doing so; a later state change back shows it
// again only if the session still marks it shown.
void Form_Main::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || manager_ == nullptr) return;
  if (isMinimized()) {
    if (session_.disk.manager().managerShown && manager_->isVisible()) {
      manager_->hide();
      managerHiddenByMinimise_ = true;
    }
  } else if (managerHiddenByMinimise_) {
    managerHiddenByMinimise_ = false;
    if (session_.disk.manager().managerShown) manager_->show();
  }
}

// All three of Shift, Ctrl and Alt must be held, others may be too, with the right button among
// those pressed. Each flip also shows or hides the manager's CheckBox_Verify.
void Form_Main::Image_MainMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  if ((modifiers & all) != all || !(buttons & Qt::RightButton)) return;
  session_.debugMode = !session_.debugMode;
  Label_Debug->setVisible(session_.debugMode);
  if (manager_ != nullptr) manager_->CheckBox_Verify->setVisible(session_.debugMode);
}

bool Form_Main::eventFilter(QObject* watched, QEvent* event) {
  // The second press of a quick pair arrives as a double click; it is a press all the same.
  if (watched == Image_Main &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    Image_MainMouseDown(mouse->buttons(), mouse->modifiers());
  }
  // The event is always passed on, so the label still handles it.
  return QWidget::eventFilter(watched, event);
}

}  // namespace dv::gui
