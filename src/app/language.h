// The display language, chosen once from the system locale. A POSIX locale name is first
// turned into a Windows-style locale identifier so that both kinds of system go through the
// same primary/sub-language rule.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::app {

enum Language : int {
  kEnglish = 0,
  kTraditionalChinese = 1,
  kJapanese = 2,
};

// Locale identifier parts: the primary language is the low 10 bits, the sub-language the next 6.
constexpr uint32_t primaryLanguage(uint32_t lcid) {
  return lcid & 0x3FFu;
}
constexpr uint32_t subLanguage(uint32_t lcid) {
  return (lcid >> 10) & 0x3Fu;
}
constexpr uint32_t makeLcid(uint32_t primary, uint32_t sub) {
  return (sub << 10) | primary;
}

// Chinese with the Traditional sub-language reads the Chinese column, any Japanese the
// Japanese column; everything else (Simplified or Hong Kong Chinese too) reads English.
Language languageFromLcid(uint32_t lcid);

// "zh_TW.UTF-8" -> 0x0404, "zh_CN" -> 0x0804, "zh_HK" -> 0x0C04, "ja_JP.eucJP" -> 0x0411;
// anything else, "C" and "POSIX" included, -> 0x0409 (English, United States).
uint32_t lcidFromLocaleName(std::string_view name);

// The locale that governs messages, as glibc picks it: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG (null pointers count as unset). Empty when all are unset.
std::string_view messagesLocaleName(const char* lcAll, const char* lcMessages, const char* lang);

Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

// Reads LC_ALL, LC_MESSAGES and LANG from the environment now.
Language systemLanguage();

}  // namespace dv::app
