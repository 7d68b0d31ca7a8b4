#include "app/code_page.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace dv::app {

namespace {

// The Windows forms first (they hold the vendor extensions the copier's tools use), then
// the plain names for an iconv that lacks them.
std::array<const char*, 2> iconvNames(CodePage page) {
  switch (page) {
    case CodePage::kBig5:
      return {"CP950", "BIG5"};
    case CodePage::kShiftJis:
      return {"CP932", "SHIFT_JIS"};
    case CodePage::kWindows1252:
      break;
  }
  return {"CP1252", "WINDOWS-1252"};
}

class Converter {
 public:
  Converter(CodePage page, bool toCodePage) {
    for (const char* name : iconvNames(page)) {
      handle_ = toCodePage ? iconv_open(name, "UTF-8") : iconv_open("UTF-8", name);
      if (handle_ != invalid()) break;
    }
  }
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return handle_ != invalid(); }

  // Converts as much of [in, in + inLeft) as it can into `out`. Returns 0 when all went,
  // else the errno that stopped it (in/inLeft then point at the offending bytes).
  int convert(char*& in, size_t& inLeft, std::string& out) {
    char chunk[256];
    while (inLeft > 0) {
      char* dst = chunk;
      size_t dstLeft = sizeof chunk;
      size_t rc = iconv(handle_, &in, &inLeft, &dst, &dstLeft);
      int error = rc == static_cast<size_t>(-1) ? errno : 0;
      out.append(chunk, sizeof chunk - dstLeft);
      if (error == E2BIG) continue;
      if (error != 0) return error;
    }
    // Flush any shift state (none of our code pages keep one, but iconv may).
    char* dst = chunk;
    size_t dstLeft = sizeof chunk;
    iconv(handle_, nullptr, nullptr, &dst, &dstLeft);
    out.append(chunk, sizeof chunk - dstLeft);
    return 0;
  }

 private:
  static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t handle_ = invalid();
};

}  // namespace

CodePage codePageFor(Language language) {
  switch (language) {
    case kTraditionalChinese:
      return CodePage::kBig5;
    case kJapanese:
      return CodePage::kShiftJis;
    case kEnglish:
      break;
  }
  return CodePage::kWindows1252;
}

bool encodeText(std::string_view text, CodePage page, std::string& bytes) {
  bytes.clear();
  if (text.find('\0') != std::string_view::npos) return false;  // would end the field early
  Converter converter(page, true);
  if (!converter.ok()) return false;
  std::string input(text);
  char* in = input.data();
  size_t inLeft = input.size();
  if (converter.convert(in, inLeft, bytes) != 0) {
    bytes.clear();
    return false;
  }
  return true;
}

std::string decodeText(std::string_view bytes, CodePage page) {
  std::string out;
  Converter converter(page, false);
  std::string input(bytes);
  char* in = input.data();
  size_t inLeft = input.size();
  if (!converter.ok()) {
    // No converter at all: keep the 7-bit part readable and mark the rest.
    for (char c : input)
      out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
    return out;
  }
  while (converter.convert(in, inLeft, out) != 0) {
    // An undefined or cut-off sequence: show one replacement character and go on after it.
    out += "\xEF\xBF\xBD";
    ++in;
    --inLeft;
  }
  return out;
}

}  // namespace dv::app
