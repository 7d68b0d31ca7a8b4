// The comment of a title block is stored in the code page of the user's language, the way
// the copier's own tools write it, so the copier's screen shows the same characters. The
// program works in UTF-8 and converts at the disk's edge.
#pragma once

#include <string>
#include <string_view>

#include "app/text_table.h"

namespace dv::app {

enum class CodePage : int {
  kWindows1252 = 0,  // English
  kBig5 = 1,         // Traditional Chinese (the Windows form of Big5)
  kShiftJis = 2,     // Japanese (the Windows form of Shift-JIS)
};

CodePage codePageFor(Language language);

// Encodes UTF-8 `text` into `page`. False (and `bytes` cleared) when the text is not valid
// UTF-8, holds a NUL, or holds a character the code page cannot represent: such text is
// refused rather than written as something else.
bool encodeText(std::string_view text, CodePage page, std::string& bytes);

// Decodes bytes of `page` to UTF-8. A byte sequence the code page does not define becomes
// U+FFFD, so whatever another tool left on the disk still shows.
std::string decodeText(std::string_view bytes, CodePage page);

}  // namespace dv::app
