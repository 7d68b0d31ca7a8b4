#include "scsi/sense_table.h"

#include <gtest/gtest.h>

#include <string>

namespace dv::scsi {
namespace {

TEST(SenseTableTest, HasAllRowsAndEndsWithTheCatchAll) {
  auto table = senseTextTable();
  ASSERT_EQ(table.size(), 482u);
  EXPECT_EQ(table.back().key, 0xFF);
  EXPECT_EQ(table.back().code, 0xFF);
  EXPECT_EQ(table.back().qualifier, 0xFF);
  EXPECT_STREQ(table.back().text, "Unknown error");
}

// A row that an earlier row matches in every field can never be found: the order of the
// table would be wrong.
TEST(SenseTableTest, NoRowIsHiddenBehindAnEarlierOne) {
  auto table = senseTextTable();
  auto covers = [](uint8_t earlier, uint8_t later) {
    return earlier == kSenseAny || earlier == later;
  };
  for (size_t j = 0; j < table.size(); ++j) {
    ASSERT_NE(table[j].text, nullptr);
    EXPECT_NE(std::string(table[j].text), "") << "row " << j;
    for (size_t i = 0; i < j; ++i) {
      bool hidden = covers(table[i].key, table[j].key) && covers(table[i].code, table[j].code) &&
                    covers(table[i].qualifier, table[j].qualifier);
      EXPECT_FALSE(hidden) << "row " << j << " is hidden behind row " << i;
      if (hidden) break;
    }
  }
}

TEST(SenseTableTest, LookupsFindTheFirstMatchingRow) {
  struct Case {
    uint8_t key, code, qualifier;
    const char* text;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x00, "No additional sense information"},
      {0x02, 0x04, 0x00, "Logical unit not ready, cause not reportable"},
      {0x03, 0x11, 0x00, "UNRECOVERED READ ERROR"},
      {0x03, 0x0C, 0x00, "Write error"},
      {0x05, 0x20, 0x00, "Invalid command operation code"},
      {0x05, 0x21, 0x00, "Logical block address out of range"},
      {0x05, 0x24, 0x00, "Invalid field in command packet\n(Invalid field in CDB.)"},
      {0x05, 0x25, 0x00, "Logical unit not supported"},
      {0x05, 0x01, 0x37,
       "Recovery needed\n(The writer detected that an error during writing that may be "
       "recoverable by issuing the recover command.)"},
      {0x06, 0x29, 0x00, "Power on, reset, or bus device reset occurred"},
      // Rows under any key, reached with keys that have no row of their own for the code.
      {0x07, 0x11, 0x0B, "Unrecovered read error - recommend reassignment"},
      {0x02, 0x3B, 0x05, "Paper jam"},
      {0x0E, 0x00, 0x01, "Filemark detected"},
      // The key's own row wins over the one for any key.
      {0x06, 0x3F, 0x02, "Changed operating definition"},
      {0x0B, 0xBF, 0x00, "Loss of streaming"},
      {0x0B, 0xBF, 0xFF, "Loss of streaming"},
      // Nothing before the last row.
      {0x09, 0x00, 0x00, "Unknown error"},
      {0x04, 0x11, 0x00, "Unknown error"},
      {0x05, 0x24, 0x01, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << int(c.key) << "/" << int(c.code) << "/" << int(c.qualifier));
    EXPECT_STREQ(senseText(c.key, c.code, c.qualifier), c.text);
  }
}

}  // namespace
}  // namespace dv::scsi
