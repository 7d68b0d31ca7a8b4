// The one way the core asks the user something or tells them something. The Qt windows
// implement it with QMessageBox, the CLI writes to standard error, tests script it.
#pragma once

#include <string>

namespace dv {

// Box kinds and results keep the values the copier tools have always used.
enum BoxKind : int {
  kBoxPlain = 0,         // OK, no icon
  kBoxError = 16,        // OK, error icon
  kBoxInformation = 64,  // OK, information icon
  kBoxOkCancel = 65,     // OK / Cancel, information icon, OK default
  kBoxYesNo = 292,       // Yes / No, question icon, No default
};

enum BoxResult : int {
  kResultOk = 1,
  kResultCancel = 2,
  kResultYes = 6,
  kResultNo = 7,
};

class MessagePort {
 public:
  virtual ~MessagePort() = default;
  // text and caption are UTF-8. Returns the BoxResult of the button pressed.
  virtual int showMessage(const std::string& text, const std::string& caption, int kind) = 0;
};

}  // namespace dv
