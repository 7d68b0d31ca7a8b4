// Message boxes on a terminal: "Caption: text" on standard error, line breaks kept. A
// question is answered No (Cancel for OK / Cancel) unless the user said --yes up front, so
// that a script never changes a disk by accident.
#pragma once

#include <cstdio>
#include <string>

#include "base/message_port.h"

namespace dv::cli {

class TerminalMessages : public MessagePort {
 public:
  // With `in`, a question without --yes is asked there and answered by the user's line.
  explicit TerminalMessages(std::FILE* err = stderr, bool assumeYes = false,
                            std::FILE* in = nullptr)
      : err_(err), assumeYes_(assumeYes), in_(in) {}

  int showMessage(const std::string& text, const std::string& caption, int kind) override;

  // A caption without its accelerator marks: "E&xit" -> "Exit", "[&X]" -> "[X]".
  static std::string plainCaption(const std::string& caption);

 private:
  std::FILE* err_;
  bool assumeYes_;
  std::FILE* in_;
};

}  // namespace dv::cli
