#include "gui/form_edit.h"

#include <QVBoxLayout>

namespace dv::gui {

Form_Edit::Form_Edit(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Edit");
  Label_DiscInfo = new QLabel(this);
  Label_DiscInfo->setObjectName("Label_DiscInfo");
  Label_DiscInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttons");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label_DiscInfo, 1);
  layout->addWidget(buttons);
}

void Form_Edit::setDiscInfo(const std::string& text) {
  Label_DiscInfo->setText(QString::fromStdString(text));
}

void Form_Edit::setTexts(const catalogue::TitleTexts& texts) {
  texts_ = texts;
}

bool Form_Edit::showModal() {
  return exec() == QDialog::Accepted;
}

catalogue::TitleTexts Form_Edit::texts() const {
  return texts_;
}

}  // namespace dv::gui
