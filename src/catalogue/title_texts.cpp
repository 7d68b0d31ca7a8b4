/*
 * Checks texts against each title field's rules and converts between a 512-byte title block and
 * its four texts. checkFieldText and checkTitleTexts refuse a text before anything is encoded for
 * the disk. titleTextsOfBlock decodes a block that was read, and writeTitleTextsIntoBlock encodes
 * and writes back only the fields that differ from the texts the block was shown as.
 */
#include "catalogue/title_texts.h"

#include <cstring>

#include "catalogue/records.h"

namespace dv::catalogue {

namespace {

bool hasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool isSevenBit(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

size_t index(TitleField field) {
  return static_cast<size_t>(field);
}

}  // namespace

// Control codes are tested first, so a comment holding a tab reports ControlCharacter even when it
// is also too long. Only the comment is measured after encoding in `page`; a title is measured in
// UTF-8 bytes, which equal its disk bytes once it passes the 7-bit test. Example: a 14-character
// Title1 is over its limit of 13 and gives TooLong.
TitleTextProblem checkFieldText(TitleField field, std::string_view text, app::CodePage page) {
  if (hasControlCharacter(text)) return TitleTextProblem::ControlCharacter;
  size_t bytesOnDisk = text.size();
  if (field == TitleField::Comment) {
    std::string bytes;
    if (!app::encodeText(text, page, bytes)) return TitleTextProblem::NotInCodePage;
    bytesOnDisk = bytes.size();
  } else if (!isSevenBit(text)) {
    return TitleTextProblem::NotSevenBit;
  }
  if (bytesOnDisk > kTitleFieldLimits[index(field)]) return TitleTextProblem::TooLong;
  return TitleTextProblem::None;
}

TitleTextsCheck checkTitleTexts(const TitleTexts& texts, app::CodePage page) {
  for (size_t i = 0; i < kTitleFieldCount; ++i) {
    const auto field = static_cast<TitleField>(i);
    TitleTextProblem problem = checkFieldText(field, texts[field], page);
    if (problem != TitleTextProblem::None) return {problem, field};
  }
  return {};
}

TitleTexts titleTextsOfBlock(const uint8_t* block, app::CodePage page) {
  TitleTexts texts;
  for (size_t i = 0; i < kTitleFieldCount; ++i) {
    texts.text[i] =
        app::decodeText(fieldText(block + kTitleFieldOffsets[i], kTitleFieldWidths[i]), page);
  }
  return texts;
}

bool writeTitleTextsIntoBlock(const TitleTexts& texts, app::CodePage page, uint8_t* block,
                              const TitleTexts* asRead) {
  std::array<std::string, kTitleFieldCount> bytes;
  std::array<bool, kTitleFieldCount> keep{};
  // Every changed field is encoded and measured before any byte is copied, so a refusal leaves the
  // block as it was. Example: Title1 has width 14 at offset 12, so 13 bytes end with a NUL at byte
  // 25, and 14 bytes are refused.
  for (size_t i = 0; i < kTitleFieldCount; ++i) {
    keep[i] = asRead != nullptr && asRead->text[i] == texts.text[i];
    if (keep[i]) continue;
    // Titles are 7-bit when typed here; a title the copier's tools wrote with other bytes
    // goes back as it came, through the same code page it was shown in.
    if (!app::encodeText(texts.text[i], page, bytes[i])) return false;
    if (bytes[i].size() >= kTitleFieldWidths[i]) return false;  // its NUL must fit too
  }
  std::memcpy(block, kImageSignature, 11);
  block[11] = 0;
  for (size_t i = 0; i < kTitleFieldCount; ++i) {
    if (keep[i]) continue;
    std::memcpy(block + kTitleFieldOffsets[i], bytes[i].data(), bytes[i].size());
    block[kTitleFieldOffsets[i] + bytes[i].size()] = 0;
  }
  return true;
}

}  // namespace dv::catalogue
