// The four texts of a title block as the user sees them, and the rules for what may go
// into each: the titles are 7-bit, the comment is held in the code page of the user's
// language, and every limit counts the bytes that land on the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/code_page.h"

namespace dv::catalogue {

enum class TitleField : int { Title1 = 0, Title2 = 1, Title3 = 2, Comment = 3 };
inline constexpr size_t kTitleFieldCount = 4;

// What the editor and the CLI accept, in bytes on the disk.
inline constexpr std::array<size_t, kTitleFieldCount> kTitleFieldLimits = {13, 16, 16, 128};
// Where each text starts in the block, and the room the block has for it (NUL included).
inline constexpr std::array<size_t, kTitleFieldCount> kTitleFieldOffsets = {12, 26, 43, 256};
inline constexpr std::array<size_t, kTitleFieldCount> kTitleFieldWidths = {14, 17, 213, 256};

// UTF-8 texts, indexed by TitleField.
struct TitleTexts {
  std::array<std::string, kTitleFieldCount> text;
  std::string& operator[](TitleField f) { return text[static_cast<size_t>(f)]; }
  const std::string& operator[](TitleField f) const { return text[static_cast<size_t>(f)]; }
  friend bool operator==(const TitleTexts&, const TitleTexts&) = default;
};

enum class TitleTextProblem : int {
  None = 0,
  TooLong,          // more bytes than the field takes
  NotSevenBit,      // a title character of code 128 or above
  NotInCodePage,    // a comment character the language's code page cannot hold
  ControlCharacter  // line breaks, tabs and other control codes have no place in a field
};

// Whether `text` may stand in `field` as typed or given on the command line.
TitleTextProblem checkFieldText(TitleField field, std::string_view text, app::CodePage page);

// The first field whose text is refused, with the reason; problem None when all pass.
struct TitleTextsCheck {
  TitleTextProblem problem = TitleTextProblem::None;
  TitleField field = TitleField::Title1;
};
TitleTextsCheck checkTitleTexts(const TitleTexts& texts, app::CodePage page);

// The texts of a 512-byte block as readTitleBlock leaves it (all zeros when the block had
// no signature). Each field is read up to its NUL or its width; the comment is decoded from
// `page`, the titles too (the copier's own tools may have put any byte there).
TitleTexts titleTextsOfBlock(const uint8_t* block, app::CodePage page);

// Writes the signature and the four texts into `block` the way the copier's tools do:
// each text and its NUL at the field's offset, every byte behind that NUL left as it was.
// A field whose text equals its text in `asRead` (the texts the block was shown as) keeps
// its bytes exactly, even bytes the code page could not show. False, with `block`
// untouched, when a text cannot be encoded or would not fit its field.
bool writeTitleTextsIntoBlock(const TitleTexts& texts, app::CodePage page, uint8_t* block,
                              const TitleTexts* asRead = nullptr);

}  // namespace dv::catalogue
