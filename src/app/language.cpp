/*
 * Picks the display language from the environment's locale variables. The first set one among
 * LC_ALL, LC_MESSAGES and LANG is split into language and territory. That pair becomes a
 * Windows-style locale identifier, and the identifier's primary and sub-language fields decide the
 * Language. Only Traditional Chinese and Japanese give a non-English result.
 */
#include "app/language.h"

#include <cstdlib>

namespace dv::app {
namespace {

// Windows primary language and sub-language numbers for the few locales that matter here.
constexpr uint32_t kLangChinese = 0x04;
constexpr uint32_t kLangEnglish = 0x09;
constexpr uint32_t kLangJapanese = 0x11;
constexpr uint32_t kSubDefault = 0x01;
// Equals kSubDefault in value; it is kept separate because only the Chinese check tests it.
constexpr uint32_t kSubChineseTraditional = 0x01;  // Taiwan
constexpr uint32_t kSubChineseSimplified = 0x02;   // PRC
constexpr uint32_t kSubChineseHongKong = 0x03;
constexpr uint32_t kSubChineseSingapore = 0x04;
constexpr uint32_t kSubChineseMacau = 0x05;

// Folds only ASCII letters, independent of the current C locale. Bytes above 0x7F must match
// exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// 0x0404 has primary 4 and sub 1, so it gives Traditional Chinese. 0x0C04 has sub 3, so it falls
// to English. Any sub-language of primary 0x11 gives Japanese.
Language languageFromLcid(uint32_t lcid) {
  uint32_t primary = primaryLanguage(lcid);
  if (primary == kLangChinese && subLanguage(lcid) == kSubChineseTraditional) {
    return kTraditionalChinese;
  }
  if (primary == kLangJapanese) return kJapanese;
  return kEnglish;
}

// For "zh_TW.UTF-8@euro", head is "zh_TW", language "zh" and territory "TW". A name with no '_'
// has an empty territory. An empty name has an empty language, so it gets 0x0409.
uint32_t lcidFromLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  size_t end = name.find_first_of(".@");
  std::string_view head = name.substr(0, end);
  size_t sep = head.find('_');
  std::string_view language = head.substr(0, sep);
  std::string_view territory =
      sep == std::string_view::npos ? std::string_view{} : head.substr(sep + 1);

  if (equalsNoCase(language, "ja")) return makeLcid(kLangJapanese, kSubDefault);
  if (equalsNoCase(language, "zh")) {
    struct Region {
      std::string_view code;
      uint32_t sub;
    };
    static constexpr Region kRegions[] = {
        {"TW", kSubChineseTraditional}, {"CN", kSubChineseSimplified}, {"HK", kSubChineseHongKong},
        {"SG", kSubChineseSingapore},   {"MO", kSubChineseMacau},
    };
    for (const Region& region : kRegions) {
      if (equalsNoCase(territory, region.code)) return makeLcid(kLangChinese, region.sub);
    }
    // Chinese without a known region: the neutral sub-language, which is not Traditional.
    return makeLcid(kLangChinese, 0);
  }
  return makeLcid(kLangEnglish, kSubDefault);
}

// The result views the chosen argument's characters, so it lives only as long as that string.
std::string_view messagesLocaleName(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  return languageFromLcid(lcidFromLocaleName(messagesLocaleName(lcAll, lcMessages, lang)));
}

// getenv is read on every call, so a change to the environment counts on the next call.
Language systemLanguage() {
  return languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace dv::app
