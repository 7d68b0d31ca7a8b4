/*
 * Checks the message text table. Every id gives its text in all three language columns, and
 * unknown ids give the fallback row. The built-in rows must be sorted, complete and reachable by
 * binary search. A table out of order reports its first bad id once through the message box, and
 * its lookups keep working. Device type names are checked too, including the unknown-type name and
 * the empty name from a list without a fallback entry.
 */
#include "app/text_table.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "support/scripted_messages.h"

namespace dv::app {
namespace {

// One sample id with its expected text in each column, compared verbatim, so spacing, full-width
// characters and the original spelling must match exactly.
struct SampleText {
  int id;
  const char* english;
  const char* chinese;
  const char* japanese;
};

// A spread over every block of ids, the longest rows, format strings, mnemonics and rows
// whose Japanese column repeats the English text.
const SampleText kSamples[] = {
    {1, "Error", "錯誤", "エラー"},
    {5, "Exclamation", "要求", "要求"},
    {6,
     "System error !\n\nASPI driver initial fail or can't find any CDR(W) devices !\n\n"
     "Program abort !",
     "系統錯誤！\n\nASPI 驅動程式啟動失敗或找不到任何燒錄器裝置！\n\n程式停止執行！",
     "システムエラー！\n\nASPI 起動エラーまたはCD-R/RWドライブが見つかりません！\n\n作業中止！"},
    {101, "Host Card", "介面卡", "ホスト カード"},
    {103, "E&xit", "[&X]離開", "[&X]終了"},
    {108, "&Close", "[&C]關閉", "[&C]クロ－ズ"},
    {125, "\n  Session %02d : Track %02d - %02d  Lead Out : %06ld",
     "\n  節區 %02d : 碟軌 %02d - %02d  引出位址 : %06ld",
     "\n　セッション %02d： トラック %02d - %02d リードアウト： %06ld"},
    {130, "(CDXA)", "(CDXA)", "(CDXA)"},
    {143, "&OK", "[&O]確定", "&OK"},
    {150, "dvm File (*.dvm)|*.dvm", "dvm 檔案 (*.dvm)|*.dvm", "dvm ファイル(*.dvm)|*.dvm"},
    {154,
     "No Duplicators connect to PC, or HD has not been formatted correctly !\n\nPlease check it !",
     "拷貝機未連接，或硬碟尚未初始化！\n\n請檢查！",
     "No Duplicators connect to PC, or HD has not been formatted correctly !\n\nPlease check it !"},
    {159, "Load disk localation is not correct!!", "載入磁碟位置不正確！",
     "Load disk localation is not correct!!"},
    {201, "Tracks", "碟軌", "トラック"},
    {204, "Load HDD Partition No.", "目前載入分割區編號", "Load HDD Partition No."},
    {301, "LSI file information", "LSI檔案訊息", "LSI file information"},
    {312, "Can't load lsi file after empty partition!", "不能輸出LSI檔案到拷貝機!",
     "Can't load lsi file on discontinue lsi partition!"},
    {313, "Only last lsi partition can be deleted!", "請選擇最後的LSI磁區刪除!",
     "Only last lsi partition can be deleted!"},
    {1101, "Export .&ISO file", "[&I]輸入 .ISO 檔案到ＰＣ", "[&I]ISO ファイルを書き出す"},
    {1103, "The rage space of HDD is full!!", "此範圍容量已滿!!",
     "The rage space of HDD is full!!"},
};

// No message box may appear for the built-in table; if one does, its text is printed to show what
// the order check found.
TEST(TextTableTest, SampleRowsInEveryLanguage) {
  test::ScriptedMessages messages;
  TextTable english(messages, kEnglish);
  TextTable chinese(messages, kTraditionalChinese);
  TextTable japanese(messages, kJapanese);
  for (const SampleText& sample : kSamples) {
    SCOPED_TRACE(sample.id);
    EXPECT_EQ(english.messageText(sample.id), sample.english);
    EXPECT_EQ(chinese.messageText(sample.id), sample.chinese);
    EXPECT_EQ(japanese.messageText(sample.id), sample.japanese);
  }
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

TEST(TextTableTest, UnknownIdsGiveTheFallbackRow) {
  test::ScriptedMessages messages;
  for (Language language : {kEnglish, kTraditionalChinese, kJapanese}) {
    TextTable table(messages, language);
    for (int id : {999, 0, -1, -5, 7, 100, 160, 1104, 2147483647, -2147483647 - 1}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(table.messageText(id), "?????");
    }
  }
}

// The ranges hold 6+59+4+13+3+13+2 = 100 ids, and with the closing fallback row that makes 101.
// Comparing the ids present against these ranges fails on any missing or extra id.
TEST(TextTableTest, HoldsEveryNumberedRowInOrder) {
  std::span<const TextRow> rows = textRows();
  ASSERT_EQ(rows.size(), 101u);
  EXPECT_EQ(rows.back().id, kFallbackTextId);
  for (const char* text : rows.back().text) {
    EXPECT_STREQ(text, "?????");
  }

  std::set<int> expected;
  for (auto [first, last] : {std::pair{1, 6},
                             {101, 159},
                             {201, 204},
                             {301, 313},
                             {1101, 1103},
                             {1201, 1213},
                             {2401, 2402}}) {
    for (int id = first; id <= last; ++id) expected.insert(id);
  }
  std::set<int> present;
  // The loop stops before the last row, the fallback, whose id -1 would break the ascending order.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    present.insert(rows[i].id);
    if (i > 0) {
      EXPECT_LT(rows[i - 1].id, rows[i].id) << "row " << i;
    }
    for (const char* text : rows[i].text) {
      ASSERT_NE(text, nullptr);
      EXPECT_STRNE(text, "") << "id " << rows[i].id;
    }
    // The binary search must reach every row, the ones next to the -1 row included.
    EXPECT_EQ(&findTextRow(rows, rows[i].id), &rows[i]) << "id " << rows[i].id;
  }
  EXPECT_EQ(present, expected);
  EXPECT_EQ(findOutOfOrderId(rows), std::nullopt);
}

TEST(TextTableTest, OrderCheckFindsTheFirstRowOutOfOrder) {
  auto row = [](int32_t id) { return TextRow{id, {"", "", ""}}; };
  struct Case {
    const char* name;
    std::vector<TextRow> rows;
    std::optional<int32_t> bad;
  };
  // The id reported is the first one not greater than the one before it, so a repeat counts. The
  // walk ends at the -1 row, so a row after it is ignored.
  const Case cases[] = {
      {"sorted", {row(1), row(2), row(9), row(-1)}, std::nullopt},
      {"descending step", {row(1), row(5), row(3), row(4), row(-1)}, 3},
      {"repeated id", {row(1), row(2), row(2), row(-1)}, 2},
      {"two faults, first one named", {row(4), row(2), row(1), row(-1)}, 2},
      {"walk stops at the -1 row", {row(1), row(2), row(-1), row(0)}, std::nullopt},
      {"only the fallback row", {row(-1)}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findOutOfOrderId(c.rows), c.bad) << c.name;
  }
}

// Id 5 follows 7, so the order check names 5. Lookups still find 1 and 9 and give the fallback for
// the absent 4. Across the three lookups exactly one error box with caption "Error" appears.
TEST(TextTableTest, OutOfOrderTableShowsItsBoxOnceAndStillLooksUp) {
  const std::array<TextRow, 5> rows = {{
      {1, {"one", "一", "いち"}},
      {7, {"seven", "七", "なな"}},
      {5, {"five", "五", "ご"}},
      {9, {"nine", "九", "きゅう"}},
      {kFallbackTextId, {"?????", "?????", "?????"}},
  }};
  test::ScriptedMessages messages;
  TextTable table(messages, kJapanese, rows);

  EXPECT_EQ(table.messageText(1), "いち");
  EXPECT_EQ(table.messageText(9), "きゅう");
  EXPECT_EQ(table.messageText(4), "?????");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Error MessageID = 5");
  EXPECT_EQ(messages.shown[0].caption, "Error");
  EXPECT_EQ(messages.shown[0].kind, kBoxError);
}

TEST(TextTableTest, DeviceTypeNames) {
  struct Case {
    int type;
    int subType;
    const char* english;
    const char* chinese;
    const char* japanese;
  };
  // For type 0 any subtype gives the hard disk name. For type 4, subtype 2 gives the CD-RW name
  // and subtypes 1 and 7 give CD-R. Types 12, -1 and 255 all give the unknown name.
  const Case cases[] = {
      {0, 0, "Hard Disk", "硬碟", "ディスク"},
      {0, 200, "Hard Disk", "硬碟", "ディスク"},
      {4, 1, "CD-R", "光碟燒錄器", "CD-R"},
      {4, 2, "CD-RW", "可抹寫光碟機", "CD-RW"},
      {4, 7, "CD-R", "光碟燒錄器", "CD-R"},
      {5, 0, "CDROM", "光碟機", "CD-ROM"},
      {7, 0, "Optical Disk", "抽換式硬碟", "Optical Disk"},
      {9, 3, "Communication", "通訊機", "通信"},
      {12, 0, "Unknown", "未知", "未知"},
      {-1, -1, "Unknown", "未知", "未知"},
      {255, 2, "Unknown", "未知", "未知"},
  };
  test::ScriptedMessages messages;
  TextTable english(messages, kEnglish);
  TextTable chinese(messages, kTraditionalChinese);
  TextTable japanese(messages, kJapanese);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "," << c.subType);
    EXPECT_EQ(english.deviceTypeName(c.type, c.subType), c.english);
    EXPECT_EQ(chinese.deviceTypeName(c.type, c.subType), c.chinese);
    EXPECT_EQ(japanese.deviceTypeName(c.type, c.subType), c.japanese);
  }
}

TEST(TextTableTest, DeviceTypeListWithoutFallbackGivesEmptyName) {
  // With a list holding no fallback entry, a type and subtype not in it give an empty string, not
  // a null pointer.
  const DeviceTypeRow rows[] = {{4, 2, "CD-RW"}};
  EXPECT_STREQ(findDeviceTypeName(rows, 4, 2), "CD-RW");
  EXPECT_STREQ(findDeviceTypeName(rows, 4, 1), "");
}

}  // namespace
}  // namespace dv::app
