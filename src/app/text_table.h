// The numbered texts in three languages. Every text the user reads comes from here.
#pragma once

#include <string>

#include "base/message_port.h"

namespace dv::app {

enum Language : int {
  kEnglish = 0,
  kTraditionalChinese = 1,
  kJapanese = 2,
};

class TextTable {
 public:
  // The language is taken from the POSIX locale on first use and kept.
  explicit TextTable(MessagePort& messages);
  // A fixed language (tests, or a user's explicit choice).
  TextTable(MessagePort& messages, Language language);

  // UTF-8 text of `id` in the chosen language; the "?????" row for unknown ids.
  const std::string& messageText(int id);
  Language language();
  // Device type name in the chosen language (255 matches anything).
  std::string deviceTypeName(int type, int subType);

 private:
  MessagePort& messages_;
  bool languageChosen_ = false;
  bool tableChecked_ = false;
  Language language_ = kEnglish;
};

}  // namespace dv::app
