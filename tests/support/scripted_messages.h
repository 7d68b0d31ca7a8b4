// A message port for tests: records every box shown and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/message_port.h"

namespace dv::test {

struct ShownMessage {
  std::string text;
  std::string caption;
  int kind = 0;
};

class ScriptedMessages : public MessagePort {
 public:
  int showMessage(const std::string& text, const std::string& caption, int kind) override {
    shown.push_back({text, caption, kind});
    if (!answers.empty()) {
      int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return kind == kBoxYesNo ? kResultNo : kResultOk;
  }

  std::vector<ShownMessage> shown;
  std::deque<int> answers;  // next answers; when empty: OK, or No for yes/no boxes
};

}  // namespace dv::test
