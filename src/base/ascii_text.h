// Letter case for the copier's signatures and tags, which are ASCII. std::toupper follows the
// C locale, which the windows take from the user's environment; in a Turkish one 'i' has no
// single-byte capital, so it cannot be used here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dv {

inline uint8_t upperAscii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// True when the bytes at `p` begin with `text`, letter case ignored.
inline bool startsWithIgnoreCase(const uint8_t* p, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (upperAscii(p[i]) != upperAscii(static_cast<uint8_t>(text[i]))) return false;
  }
  return true;
}

}  // namespace dv
