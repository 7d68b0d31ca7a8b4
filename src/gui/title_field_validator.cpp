#include "gui/title_field_validator.h"

#include <algorithm>
#include <string>

namespace dv::gui {

namespace {

size_t fieldIndex(catalogue::TitleField field) {
  return static_cast<size_t>(field);
}

std::string utf8Of(char32_t c) {
  return QString::fromUcs4(&c, 1).toStdString();
}

}  // namespace

TitleFieldValidator::TitleFieldValidator(catalogue::TitleField field, app::CodePage page,
                                         QObject* parent)
    : QValidator(parent), field_(field), page_(page) {}

bool TitleFieldValidator::characterAllowed(char32_t c) const {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x80) return true;
  if (original_.toUcs4().contains(c)) return true;
  if (field_ != catalogue::TitleField::Comment) return false;  // titles stay 7-bit
  std::string bytes;
  return app::encodeText(utf8Of(c), page_, bytes);
}

size_t TitleFieldValidator::bytesOnDisk(const QString& text) const {
  std::string bytes;
  const std::string utf8 = text.toStdString();
  if (app::encodeText(utf8, page_, bytes)) return bytes.size();
  // Only characters kept from the original can fail here; count them as they came.
  return utf8.size();
}

QValidator::State TitleFieldValidator::validate(QString& input, int& pos) const {
  (void)pos;
  for (char32_t c : input.toUcs4()) {
    if (!characterAllowed(c)) return Invalid;
  }
  // A text from the disk may already be longer than the field takes; it may not grow past that.
  const size_t limit =
      std::max(catalogue::kTitleFieldLimits[fieldIndex(field_)], bytesOnDisk(original_));
  return bytesOnDisk(input) <= limit ? Acceptable : Invalid;
}

}  // namespace dv::gui
