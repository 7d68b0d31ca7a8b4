// The title editor dialog. It carries the texts the editor flow gives it and hands them
// back on OK; its edit fields come with the title editor's own window work.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>

#include "catalogue/title_editor.h"

namespace dv::gui {

class Form_Edit : public QDialog, public catalogue::TitleEditorDialog {
  Q_OBJECT

 public:
  explicit Form_Edit(QWidget* parent = nullptr);

  void setDiscInfo(const std::string& text) override;
  void setTexts(const catalogue::TitleTexts& texts) override;
  bool showModal() override;
  catalogue::TitleTexts texts() const override;

  QLabel* Label_DiscInfo;
  QDialogButtonBox* buttons;

 private:
  catalogue::TitleTexts texts_;
};

}  // namespace dv::gui
