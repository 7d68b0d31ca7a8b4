/*
 * Builds the title editor dialog and moves text between its four line edits and
 * catalogue::TitleTexts. The constructor wires each field to a TitleFieldValidator, a Tag property
 * holding its field index, and an event filter. setTexts loads the stored texts and setDiscInfo
 * fills the read-only memo before showModal runs the dialog. After the dialog is accepted, texts()
 * reads the fields back in the same field order. While it runs, Enter in a field only moves focus,
 * and OK or Cancel ends it.
 */
#include "gui/form_edit.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/code_page.h"
#include "gui/window_font.h"

namespace dv::gui {

namespace {

// Indices into the text table: the caption, the four field labels in catalogue::TitleField order,
// and the two button captions.
constexpr int kCaptionText = 145;
constexpr int kLabelTexts[catalogue::kTitleFieldCount] = {139, 140, 141, 142};
constexpr int kOkText = 143;
constexpr int kCancelText = 144;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

Form_Edit::Form_Edit(app::TextTable& texts, QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Edit");
  setWindowTitle(qs(texts.messageText(kCaptionText)));
  QFont font = this->font();
  font.setFamily(windowFontName());
  setFont(font);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  Memo_DiscInfo = new QPlainTextEdit(this);
  Memo_DiscInfo->setObjectName("Memo_DiscInfo");
  Memo_DiscInfo->setReadOnly(true);
  Memo_DiscInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_DiscInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo_DiscInfo->setMinimumSize(420, 180);

  const app::CodePage page = app::codePageFor(texts.language());
  // Pointers to the member pointers, so the loop assigns Label_Title1 and the rest in field order;
  // these four arrays must follow the order of catalogue::TitleField.
  QLabel** labels[] = {&Label_Title1, &Label_Title2, &Label_Title3, &Label_Comment};
  QLineEdit** edits[] = {&Edit_Title1, &Edit_Title2, &Edit_Title3, &Edit_Comment};
  const char* labelNames[] = {"Label_Title1", "Label_Title2", "Label_Title3", "Label_Comment"};
  const char* editNames[] = {"Edit_Title1", "Edit_Title2", "Edit_Title3", "Edit_Comment"};
  auto* fields = new QGridLayout;
  for (size_t i = 0; i < catalogue::kTitleFieldCount; ++i) {
    QLabel* label = *labels[i] = new QLabel(qs(texts.messageText(kLabelTexts[i])), this);
    label->setObjectName(labelNames[i]);
    QLineEdit* line = *edits[i] = new QLineEdit(this);
    line->setObjectName(editNames[i]);
    // Tag holds the field index that moveFocusFrom reads to choose where Enter goes next.
    line->setProperty("Tag", static_cast<int>(i));
    // Characters for the title fields; the comment's real limit is in bytes (validator).
    line->setMaxLength(static_cast<int>(catalogue::kTitleFieldLimits[i]));
    // Each validator is parented to its line edit, so Qt deletes it with the field; validators_
    // keeps the pointer so setTexts can reach it.
    validators_[i] = new TitleFieldValidator(static_cast<catalogue::TitleField>(i), page, line);
    line->setValidator(validators_[i]);
    line->installEventFilter(this);
    label->setBuddy(line);
    fields->addWidget(label, static_cast<int>(i), 0);
    fields->addWidget(line, static_cast<int>(i), 1);
  }

  BTN_OK = new QPushButton(qs(texts.messageText(kOkText)), this);
  BTN_OK->setObjectName("BTN_OK");
  BTN_Cancel = new QPushButton(qs(texts.messageText(kCancelText)), this);
  BTN_Cancel->setObjectName("BTN_Cancel");
  // Escape is the dialog's own reject, the Cancel button's result.
  connect(BTN_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BTN_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo_DiscInfo, 1);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border, as the copier tools had
}

// field must be below kTitleFieldCount, because the array is indexed without a range check.
QLineEdit* Form_Edit::edit(size_t field) const {
  QLineEdit* const edits[] = {Edit_Title1, Edit_Title2, Edit_Title3, Edit_Comment};
  return edits[field];
}

void Form_Edit::setDiscInfo(const std::string& text) {
  Memo_DiscInfo->setPlainText(qs(text));
}

void Form_Edit::setTexts(const catalogue::TitleTexts& texts) {
  for (size_t i = 0; i < catalogue::kTitleFieldCount; ++i) {
    const QString text = qs(texts.text[i]);
    // The validator is given the stored text before the field shows it.
    validators_[i]->setOriginal(text);
    edit(i)->setText(text);
  }
}

// Blocks in the dialog's own event loop; true only when OK ended it, false for Cancel, Escape or
// closing the window.
bool Form_Edit::showModal() {
  return exec() == QDialog::Accepted;
}

catalogue::TitleTexts Form_Edit::texts() const {
  catalogue::TitleTexts texts;
  for (size_t i = 0; i < catalogue::kTitleFieldCount; ++i) {
    texts.text[i] = edit(i)->text().toStdString();
  }
  return texts;
}

void Form_Edit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs at every showing, so each edit starts on the first title.
  Edit_Title1->setFocus();
}

void Form_Edit::moveFocusFrom(QLineEdit* line) {
  // Tags 0 to 2 step to the next field; Tag 3, the comment, or any other value goes to OK.
  switch (line->property("Tag").toInt()) {
    case 0:
      Edit_Title2->setFocus();
      break;
    case 1:
      Edit_Title3->setFocus();
      break;
    case 2:
      Edit_Comment->setFocus();
      break;
    default:
      BTN_OK->setFocus();
      break;
  }
}

bool Form_Edit::eventFilter(QObject* watched, QEvent* event) {
  auto* line = qobject_cast<QLineEdit*>(watched);
  // Only key presses in the line edits are examined; every other event passes straight to QDialog.
  if (line != nullptr && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter is taken here, before the dialog's default button could close the dialog.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      moveFocusFrom(line);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace dv::gui
