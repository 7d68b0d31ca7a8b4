// Text read from a disk (or typed by a user) on its way to a terminal: a title written by
// another tool may hold a TAB, a line break or an escape sequence, which must neither split
// a line of output nor drive the terminal.
#pragma once

#include <cstdio>
#include <string>

namespace dv::cli {

inline bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Control characters become blanks; with `keepLineBreaks`, "\n" stays.
inline std::string printable(const std::string& text, bool keepLineBreaks = false) {
  std::string out = text;
  for (char& c : out) {
    if (isControl(c) && !(keepLineBreaks && c == '\n')) c = ' ';
  }
  return out;
}

// Control characters spelled out as \xHH, for showing what a user typed that was refused.
inline std::string spelledOut(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!isControl(c)) {
      out.push_back(c);
      continue;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += code;
  }
  return out;
}

}  // namespace dv::cli
