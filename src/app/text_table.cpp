/*
 * Serves numbered texts in one language from a span of rows, by default the compiled-in ones. On
 * its first use, messageText checks the row order once and reports the first bad id through the
 * MessagePort. It also copies the chosen language column into strings at that point. Every call
 * then binary-searches the rows and returns the string at the same position.
 */
#include "app/text_table.h"

namespace dv::app {

TextTable::TextTable(MessagePort& messages) : messages_(messages), rows_(textRows()) {}

TextTable::TextTable(MessagePort& messages, Language language)
    : TextTable(messages, language, textRows()) {}

TextTable::TextTable(MessagePort& messages, Language language, std::span<const TextRow> rows)
    : messages_(messages), rows_(rows), languageChosen_(true), language_(language) {}

Language TextTable::language() {
  if (!languageChosen_) {
    language_ = systemLanguage();
    languageChosen_ = true;
  }
  return language_;
}

const std::string& TextTable::messageText(int id) {
  if (!tableChecked_) {
    tableChecked_ = true;
    // The caption is literal: the table that would give "Error" is the one in doubt.
    if (std::optional<int32_t> bad = findOutOfOrderId(rows_)) {
      messages_.showMessage("Error MessageID = " + std::to_string(*bad), "Error", kBoxError);
    }
  }
  if (column_.empty()) {
    Language column = language();
    column_.reserve(rows_.size());
    for (const TextRow& row : rows_) column_.emplace_back(row.text[column]);
  }
  const TextRow& row = findTextRow(rows_, id);
  // A row and its string share a position, and column_ never changes once it is built, so the
  // returned reference stays valid for the table's lifetime.
  return column_[static_cast<size_t>(&row - rows_.data())];
}

std::string TextTable::deviceTypeName(int type, int subType) {
  return findDeviceTypeName(deviceTypeRows(language()), type, subType);
}

}  // namespace dv::app
