// The title editor dialog: the image's disc information in a read-only memo, the three
// titles and the comment below it, OK and Cancel. The fields filter what is typed (7-bit
// titles, a comment in the language's code page); Enter moves on to the next field and from
// the comment to OK, so a stray Enter never closes the dialog half-filled.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/text_table.h"
#include "catalogue/title_editor.h"
#include "gui/title_field_validator.h"

namespace dv::gui {

class Form_Edit : public QDialog, public catalogue::TitleEditorDialog {
  Q_OBJECT

 public:
  explicit Form_Edit(app::TextTable& texts, QWidget* parent = nullptr);

  void setDiscInfo(const std::string& text) override;
  void setTexts(const catalogue::TitleTexts& texts) override;
  bool showModal() override;
  catalogue::TitleTexts texts() const override;

  QPlainTextEdit* Memo_DiscInfo;
  QLabel *Label_Title1, *Label_Title2, *Label_Title3, *Label_Comment;
  QLineEdit *Edit_Title1, *Edit_Title2, *Edit_Title3, *Edit_Comment;
  QPushButton *BTN_OK, *BTN_Cancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Enter in a field: the next field by Tag, or OK after the comment.
  void moveFocusFrom(QLineEdit* edit);
  QLineEdit* edit(size_t field) const;

  TitleFieldValidator* validators_[catalogue::kTitleFieldCount] = {};
};

}  // namespace dv::gui
