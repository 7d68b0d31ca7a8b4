// Numbers as the copier's texts print them ("%.1f"), always with a decimal point: printf
// takes its point from the C locale, which the window toolkit sets from the user's
// environment (a German one would print "1,5"). to_chars rounds exactly as printf does.
#pragma once

#include <charconv>
#include <string>

namespace dv {

inline std::string oneDecimal(double value) {
  char text[64];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, end.ec == std::errc{} ? end.ptr : text);
}

}  // namespace dv
