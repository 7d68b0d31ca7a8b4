/*
 * Tests title text validation and the 512-byte title block that carries those texts.
 * checkFieldText and checkTitleTexts judge texts per field: length limits, 7-bit only in titles,
 * no control characters, and comments that must encode in the code page. writeTitleTextsIntoBlock
 * encodes the texts into a block, and titleTextsOfBlock decodes them. As the tests lay it out, the
 * signature and its NUL sit at 0, title 1 at 12, title 2 at 26, title 3 at 43, and the comment at
 * 256. Writing copies each field's bytes and NUL only, so bytes beyond a field's new NUL keep
 * their old values.
 */
#include "catalogue/title_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace dv::catalogue {
namespace {

using app::CodePage;
using namespace std::string_literals;

// Titles allow 13 characters for title 1 and 16 for titles 2 and 3, always in 7-bit ASCII whatever
// the code page. The comment accepts anything the code page encodes, up to 128 encoded bytes.
// Control characters are refused in every field.
TEST(TitleTexts, FieldRules) {
  struct Case {
    const char* name;
    TitleField field;
    CodePage page;
    std::string text;
    TitleTextProblem expected;
  };
  const Case cases[] = {
      {"13 characters fill title 1", TitleField::Title1, CodePage::kWindows1252, "ABCDEFGHIJKLM",
       TitleTextProblem::None},
      {"14 do not", TitleField::Title1, CodePage::kWindows1252, "ABCDEFGHIJKLMN",
       TitleTextProblem::TooLong},
      {"16 fill subtitle 2", TitleField::Title3, CodePage::kWindows1252, std::string(16, 'x'),
       TitleTextProblem::None},
      {"17 do not", TitleField::Title2, CodePage::kWindows1252, std::string(17, 'x'),
       TitleTextProblem::TooLong},
      {"e-acute in a title", TitleField::Title2, CodePage::kWindows1252, "caf\xC3\xA9",
       TitleTextProblem::NotSevenBit},
      {"Chinese in a title", TitleField::Title1, CodePage::kBig5, "\xE4\xB8\xAD",
       TitleTextProblem::NotSevenBit},
      {"line break", TitleField::Title1, CodePage::kWindows1252, "a\nb",
       TitleTextProblem::ControlCharacter},
      {"tab in the comment", TitleField::Comment, CodePage::kWindows1252, "a\tb",
       TitleTextProblem::ControlCharacter},
      {"e-acute in an English comment", TitleField::Comment, CodePage::kWindows1252, "caf\xC3\xA9",
       TitleTextProblem::None},
      {"Chinese in an English comment", TitleField::Comment, CodePage::kWindows1252, "\xE4\xB8\xAD",
       TitleTextProblem::NotInCodePage},
      {"hiragana in a Chinese comment", TitleField::Comment, CodePage::kBig5, "\xE3\x81\x82",
       TitleTextProblem::NotInCodePage},
      // 64 Big5 characters are 128 bytes; one more ASCII byte is too many.
      {"64 double-byte characters", TitleField::Comment, CodePage::kBig5,
       [] {
         // Each three-byte UTF-8 sequence becomes two Big5 bytes, so 64 of them encode to exactly
         // 128 bytes.
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\xE4\xB8\xAD";
         return s;
       }(),
       TitleTextProblem::None},
      {"129 bytes", TitleField::Comment, CodePage::kBig5,
       [] {
         // The leading "a" brings the encoded length to 129, one past the comment's limit.
         std::string s = "a";
         for (int i = 0; i < 64; ++i) s += "\xE4\xB8\xAD";
         return s;
       }(),
       TitleTextProblem::TooLong},
      {"128 ASCII", TitleField::Comment, CodePage::kShiftJis, std::string(128, 'c'),
       TitleTextProblem::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkFieldText(c.field, c.text, c.page), c.expected) << c.name;
  }
}

// Both title 3 and the comment fail here, but only title 3, the earlier field, is reported.
TEST(TitleTexts, CheckNamesTheFirstRefusedField) {
  TitleTexts texts;
  texts[TitleField::Title1] = "ok";
  texts[TitleField::Title3] = "caf\xC3\xA9";
  texts[TitleField::Comment] = std::string(200, 'x');
  TitleTextsCheck check = checkTitleTexts(texts, CodePage::kWindows1252);
  EXPECT_EQ(check.problem, TitleTextProblem::NotSevenBit);
  EXPECT_EQ(check.field, TitleField::Title3);

  texts[TitleField::Title3] = "fine";
  texts[TitleField::Comment] = "fine too";
  EXPECT_EQ(checkTitleTexts(texts, CodePage::kWindows1252).problem, TitleTextProblem::None);
}

TEST(TitleTexts, WritingKeepsOldBytesBehindEachNewNul) {
  std::array<uint8_t, 512> block{};
  std::memcpy(block.data(), "KORVACOPIER", 12);
  std::memcpy(block.data() + 12, "ABCDEFGHIJKLM", 14);  // 13 characters and the NUL
  std::memcpy(block.data() + 26, "SUBTITLE-ONE", 13);
  std::memcpy(block.data() + 256, "an old comment", 15);
  block[511] = 0x5A;  // a byte no field reaches

  // Title 2 is left empty in texts, so only a NUL is written at 26 and the rest of "SUBTITLE-ONE"
  // remains. The signature and byte 511 are untouched.
  std::array<uint8_t, 512> expected = block;
  std::memcpy(expected.data() + 12, "XY", 3);
  std::memcpy(expected.data() + 26, "", 1);
  std::memcpy(expected.data() + 43, "third", 6);
  std::memcpy(expected.data() + 256, "new", 4);

  TitleTexts texts;
  texts[TitleField::Title1] = "XY";
  texts[TitleField::Title3] = "third";
  texts[TitleField::Comment] = "new";
  ASSERT_TRUE(writeTitleTextsIntoBlock(texts, CodePage::kWindows1252, block.data()));
  EXPECT_EQ(block, expected);
  // Bytes 15..25 still hold the tail of the longer old title.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 15, 11), "DEFGHIJKLM\0"s);
}

// Starting from an all-zero block, the writer adds the signature and each text, and every other
// byte stays zero. Decoding the result gives back the same texts.
TEST(TitleTexts, FreshBlockGetsSignatureTextsAndZeros) {
  std::array<uint8_t, 512> block{};
  TitleTexts texts;
  texts[TitleField::Title1] = "T1";
  texts[TitleField::Title2] = "T2";
  texts[TitleField::Title3] = "T3";
  texts[TitleField::Comment] = "\xE4\xB8\xAD";  // 中 in Big5: A4 A4
  ASSERT_TRUE(writeTitleTextsIntoBlock(texts, CodePage::kBig5, block.data()));

  std::array<uint8_t, 512> expected{};
  std::memcpy(expected.data(), "KORVACOPIER", 12);
  std::memcpy(expected.data() + 12, "T1", 2);
  std::memcpy(expected.data() + 26, "T2", 2);
  std::memcpy(expected.data() + 43, "T3", 2);
  expected[256] = 0xA4;
  expected[257] = 0xA4;
  EXPECT_EQ(block, expected);
  EXPECT_EQ(titleTextsOfBlock(block.data(), CodePage::kBig5), texts);
}

TEST(TitleTexts, TextThatCannotBeHeldLeavesTheBlockAlone) {
  // Byte 100 is a marker. Both refusals must leave every byte as it was, so the checks run before
  // anything is written.
  std::array<uint8_t, 512> block{};
  block[100] = 7;
  const std::array<uint8_t, 512> before = block;
  TitleTexts unencodable;
  unencodable[TitleField::Comment] = "\xE3\x81\x82";  // not in Windows-1252
  EXPECT_FALSE(writeTitleTextsIntoBlock(unencodable, CodePage::kWindows1252, block.data()));
  TitleTexts overlong;
  overlong[TitleField::Title1] = std::string(14, 'x');  // no room left for the NUL
  EXPECT_FALSE(writeTitleTextsIntoBlock(overlong, CodePage::kWindows1252, block.data()));
  EXPECT_EQ(block, before);
}

TEST(TitleTexts, UnchangedFieldsKeepTheirExactBytes) {
  // A comment with a byte Windows-1252 does not define, and a title 1 with no NUL: both
  // show approximately, and both must go back exactly when the user changed other fields.
  std::array<uint8_t, 512> block{};
  std::memcpy(block.data(), "KORVACOPIER", 12);
  std::memset(block.data() + 12, 'A', 14);
  std::memcpy(block.data() + 256, "odd \x81 byte", 11);
  const TitleTexts asRead = titleTextsOfBlock(block.data(), CodePage::kWindows1252);
  // The undefined byte decodes to U+FFFD, whose UTF-8 form is EF BF BD.
  ASSERT_EQ(asRead[TitleField::Comment], "odd \xEF\xBF\xBD byte");

  TitleTexts edited = asRead;
  edited[TitleField::Title2] = "new";
  std::array<uint8_t, 512> expected = block;
  std::memcpy(expected.data() + 26, "new", 4);
  // Given the texts as read, fields equal to them are copied back from their original bytes. That
  // keeps the 0x81 byte and the 14-byte title 1, which would fail the length check if written
  // anew.
  ASSERT_TRUE(writeTitleTextsIntoBlock(edited, CodePage::kWindows1252, block.data(), &asRead));
  EXPECT_EQ(block, expected);
  // Without the texts as read, the replacement character cannot be written back.
  EXPECT_FALSE(writeTitleTextsIntoBlock(edited, CodePage::kWindows1252, block.data()));
}

TEST(TitleTexts, ReadingStopsAtEachFieldsWidth) {
  // A title 1 without its NUL runs 14 bytes and must not run on into title 2.
  std::array<uint8_t, 512> block{};
  std::memcpy(block.data(), "KORVACOPIER", 12);
  std::memset(block.data() + 12, 'A', 14);
  std::memcpy(block.data() + 26, "B", 2);
  std::memset(block.data() + 256, 'C', 256);  // comment fills its whole field
  // Each field is read to its first NUL or the end of its width, whichever comes first. The
  // comment area is read at its full 256 bytes, even though writing caps the comment at 128.
  TitleTexts texts = titleTextsOfBlock(block.data(), CodePage::kWindows1252);
  EXPECT_EQ(texts[TitleField::Title1], std::string(14, 'A'));
  EXPECT_EQ(texts[TitleField::Title2], "B");
  EXPECT_EQ(texts[TitleField::Title3], "");
  EXPECT_EQ(texts[TitleField::Comment], std::string(256, 'C'));
}

}  // namespace
}  // namespace dv::catalogue
