/*
 * Checks the conversion between UTF-8 text and the copier's on-disk code pages, one code page for
 * each language column. Each parameter case must encode to exact bytes and decode back. Text a
 * code page cannot hold must be refused and leave the output empty. Undecodable bytes must become
 * U+FFFD without losing their neighbours.
 */
#include "app/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace dv::app {
namespace {

// One case pairs a code page with UTF-8 text and the exact bytes expected on disk, and it is
// checked in both directions, so the mapping must round-trip for these characters.
struct RoundTrip {
  CodePage page;
  std::string text;   // UTF-8
  std::string bytes;  // on disk
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// ASSERT on the encode stops the case when it fails, since its output would then be empty and
// comparing it would only add noise.
TEST_P(CodePageRoundTrip, EncodesToTheCopierBytesAndBack) {
  const RoundTrip& c = GetParam();
  std::string bytes;
  ASSERT_TRUE(encodeText(c.text, c.page, bytes));
  EXPECT_EQ(bytes, c.bytes);
  EXPECT_EQ(decodeText(c.bytes, c.page), c.text);
}

// The empty Shift-JIS case requires empty text to encode successfully to no bytes and to decode to
// empty text, not to be refused.
INSTANTIATE_TEST_SUITE_P(
    Languages, CodePageRoundTrip,
    ::testing::Values(RoundTrip{CodePage::kWindows1252, "Caf\xC3\xA9 \xE2\x82\xAC 5",
                                "Caf\xE9 \x80 5"},
                      // 中文 and the bopomofo ㄅ, both in Big5.
                      RoundTrip{CodePage::kBig5, "\xE4\xB8\xAD\xE6\x96\x87\xE3\x84\x85",
                                "\xA4\xA4\xA4\xE5\xA3\x74"},
                      // あ中 and the full-width tilde that only the Windows form maps (to 0x8160).
                      RoundTrip{CodePage::kShiftJis, "\xE3\x81\x82\xE4\xB8\xAD\xEF\xBD\x9E",
                                "\x82\xA0\x92\x86\x81\x60"},
                      RoundTrip{CodePage::kShiftJis, "", ""}));

struct Refusal {
  const char* name;
  CodePage page;
  std::string text;
};

TEST(CodePage, RefusesTextTheCodePageCannotHold) {
  const Refusal cases[] = {
      {"Chinese in English", CodePage::kWindows1252, "ab\xE4\xB8\xAD"},
      {"hiragana in Big5", CodePage::kBig5, "\xE3\x81\x82"},
      {"euro sign in Shift-JIS", CodePage::kShiftJis, "\xE2\x82\xAC"},
      {"Hangul in Shift-JIS", CodePage::kShiftJis, "\xED\x95\x9C"},
      {"a NUL would end the field", CodePage::kWindows1252, std::string("a\0b", 3)},
      {"broken UTF-8", CodePage::kBig5, "a\xE4\xB8"},
  };
  for (const Refusal& c : cases) {
    // The output starts non-empty, so the check below proves that a refusal clears it rather than
    // leaving earlier or partial bytes.
    std::string bytes = "left over";
    EXPECT_FALSE(encodeText(c.text, c.page, bytes)) << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
  }
}

TEST(CodePage, UndefinedBytesDecodeAsReplacementAndTheRestSurvives) {
  // 0x81 is unassigned in Windows-1252; a Big5 lead byte cut off at the end of a field.
  EXPECT_EQ(decodeText("a\x81z", CodePage::kWindows1252), "a\xEF\xBF\xBDz");
  // The first two bytes decode to one character and the lone trailing lead byte becomes a single
  // replacement character.
  EXPECT_EQ(decodeText("\xA4\xA4\xA4", CodePage::kBig5), "\xE4\xB8\xAD\xEF\xBF\xBD");
}

TEST(CodePage, LanguageChoosesCodePage) {
  EXPECT_EQ(codePageFor(kEnglish), CodePage::kWindows1252);
  EXPECT_EQ(codePageFor(kTraditionalChinese), CodePage::kBig5);
  EXPECT_EQ(codePageFor(kJapanese), CodePage::kShiftJis);
}

}  // namespace
}  // namespace dv::app
