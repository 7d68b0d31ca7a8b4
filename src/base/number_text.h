// Numbers as the copier's texts print them ("%.1f"), always with a decimal point: printf
// takes its point from the C locale, which the window toolkit sets from the user's
// environment (a German one would print "1,5"). to_chars rounds exactly as printf does.
// And the one reader of the whole decimal numbers the list rows, the hidden target lists,
// the page box and the command line hold.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

inline std::string oneDecimal(double value) {
  char text[64];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, end.ec == std::errc{} ? end.ptr : text);
}

// Whole, unsigned decimal text: digits only, nothing before or after, in range of `value`.
template <typename Unsigned>
bool parseDecimal(std::string_view text, Unsigned& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  Unsigned parsed = 0;
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end) return false;
  value = parsed;
  return true;
}

// The value of decimal text the program wrote itself (a list row's sub-item); 0 when the
// text is not a whole decimal number.
inline uint64_t decimalValue(std::string_view text) {
  uint64_t value = 0;
  return parseDecimal(text, value) ? value : 0;
}

}  // namespace dv
