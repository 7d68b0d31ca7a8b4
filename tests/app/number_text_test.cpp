// The one reader of whole decimal numbers: list sub-items, the hidden target lists, the page
// box and the command line all go through it, so its edges decide all of them.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dv {
namespace {

TEST(ParseDecimal, AcceptsWholeDigitsInRangeOnly) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},           {"42", true, 42},   {"4294967295", true, 4294967295u},
      {"4294967296", false, 7}, {"", false, 7},     {"-1", false, 7},
      {"+1", false, 7},         {" 1", false, 7},   {"1 ", false, 7},
      {"12a", false, 7},        {"0x10", false, 7},
  };
  for (const Case& c : cases) {
    uint32_t value = 7;  // a failed parse leaves the value alone
    EXPECT_EQ(parseDecimal(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(DecimalValue, IsZeroForAnythingButAWholeNumber) {
  EXPECT_EQ(decimalValue("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(decimalValue("2097280"), 2097280u);
  EXPECT_EQ(decimalValue("12 MB"), 0u);
  EXPECT_EQ(decimalValue(""), 0u);
}

}  // namespace
}  // namespace dv
