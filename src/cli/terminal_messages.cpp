/*
 * Prints message boxes to standard error as "Caption: text", with the caption's accelerator marks
 * removed. Yes/No and OK/Cancel questions are asked on the input stream when one was given and
 * --yes was not. Otherwise they are answered from assumeYes_, and the chosen answer is printed
 * after the text.
 */
#include "cli/terminal_messages.h"

namespace dv::cli {

// For example, "&&Save & E&xit" becomes "&Save  Exit". Each single ampersand is dropped, including
// one at the end.
std::string TerminalMessages::plainCaption(const std::string& caption) {
  std::string plain;
  for (size_t i = 0; i < caption.size(); ++i) {
    // "&&" stands for one ampersand; a single one only marks the accelerator key.
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        plain.push_back('&');
        ++i;
      }
      continue;
    }
    plain.push_back(caption[i]);
  }
  return plain;
}

int TerminalMessages::showMessage(const std::string& text, const std::string& caption, int kind) {
  std::string line = plainCaption(caption);
  if (!line.empty()) line += ": ";
  line += text;
  // The newline is added once, so a text that already ends in a line break gets no blank line.
  if (line.empty() || line.back() != '\n') line += '\n';

  int result = kResultOk;
  if ((kind == kBoxYesNo || kind == kBoxOkCancel) && !assumeYes_ && in_ != nullptr) {
    const bool yesNo = kind == kBoxYesNo;
    line += yesNo ? "Yes or No? [y/N] " : "OK or Cancel? [o/C] ";
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    char answer[64] = {};
    // Only the first character counts, lower-cased by OR-ing 0x20. "Yes" or "y" gives Yes, and "O"
    // gives OK. An empty line, any other letter, end of input or a read failure gives No or
    // Cancel. An asked question returns here, so no "->" line follows.
    const bool read = std::fgets(answer, sizeof answer, in_) != nullptr;
    const char c = read ? static_cast<char>(answer[0] | 0x20) : 'n';
    if (yesNo) return c == 'y' ? kResultYes : kResultNo;
    return c == 'o' ? kResultOk : kResultCancel;
  }
  // Any other kind of box prints its line and returns kResultOk.
  if (kind == kBoxYesNo) {
    result = assumeYes_ ? kResultYes : kResultNo;
    line += assumeYes_ ? "-> Yes (--yes)\n" : "-> No (give --yes to answer Yes)\n";
  } else if (kind == kBoxOkCancel) {
    result = assumeYes_ ? kResultOk : kResultCancel;
    line += assumeYes_ ? "-> OK (--yes)\n" : "-> Cancel (give --yes to answer OK)\n";
  }
  std::fputs(line.c_str(), err_);
  std::fflush(err_);
  return result;
}

}  // namespace dv::cli
