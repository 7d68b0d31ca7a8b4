// The numbered texts in three languages. Every text the user reads comes from here.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/text_rows.h"
#include "base/message_port.h"

namespace dv::app {

class TextTable {
 public:
  // The language is taken from the POSIX locale on first use and kept.
  explicit TextTable(MessagePort& messages);
  // A fixed language (tests, or a user's explicit choice).
  TextTable(MessagePort& messages, Language language);
  // Another set of rows (tests of the order check); `rows` must outlive the table and end
  // with the -1 fallback row.
  TextTable(MessagePort& messages, Language language, std::span<const TextRow> rows);

  // UTF-8 text of `id` in the chosen language; the "?????" row for unknown ids. On the first
  // call the row order is checked once and an "Error MessageID = <id>" box names the first
  // row out of order; the lookup still goes on.
  const std::string& messageText(int id);
  Language language();
  // Device type name in the chosen language (255 matches anything).
  std::string deviceTypeName(int type, int subType);

 private:
  MessagePort& messages_;
  std::span<const TextRow> rows_;
  bool languageChosen_ = false;
  bool tableChecked_ = false;
  Language language_ = kEnglish;
  // The chosen column as strings, built on first lookup so callers can hold references.
  std::vector<std::string> column_;
};

}  // namespace dv::app
