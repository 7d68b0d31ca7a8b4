// What the title editor's fields accept, checked on every change (typing, pasting, input
// method commits alike): no character of code 128 or above in the three titles, and in the
// comment only characters the language's code page holds, at most 128 bytes of it.
#pragma once

#include <QString>
#include <QValidator>

#include "app/code_page.h"
#include "catalogue/title_texts.h"

namespace dv::gui {

class TitleFieldValidator : public QValidator {
  Q_OBJECT

 public:
  TitleFieldValidator(catalogue::TitleField field, app::CodePage page, QObject* parent = nullptr);

  // The text the field was filled with from the disk. Its characters stay allowed, so a
  // text another tool wrote can still be edited; only what is typed here is filtered.
  void setOriginal(const QString& text) { original_ = text; }

  State validate(QString& input, int& pos) const override;

 private:
  bool characterAllowed(char32_t c) const;
  size_t bytesOnDisk(const QString& text) const;

  catalogue::TitleField field_;
  app::CodePage page_;
  QString original_;
};

}  // namespace dv::gui
