/*
 * Checks how the text language is chosen. Locale names map to Windows LCIDs, and LCIDs map to one
 * of three language columns. The messages locale comes from LC_ALL, then LC_MESSAGES, then LANG,
 * with empty values skipped. The last test shows that a TextTable keeps the language it had when
 * built, while systemLanguage and new tables follow the current environment.
 */
#include "app/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/text_table.h"
#include "support/scripted_messages.h"

namespace dv::app {
namespace {

TEST(LanguageTest, LocaleNamesMapToLcidAndColumn) {
  struct Case {
    const char* locale;
    uint32_t lcid;
    Language language;
  };
  // Matching ignores case and whatever follows the territory, such as an encoding or an @modifier.
  // Only Taiwan gives Traditional Chinese. The other Chinese territories get their own LCIDs but
  // fall back to English. Unknown or empty names give 0x0409, and "jav" is not read as "ja".
  const Case cases[] = {
      {"zh_TW.UTF-8", 0x0404, kTraditionalChinese},
      {"zh_TW", 0x0404, kTraditionalChinese},
      {"zh_TW.Big5@stroke", 0x0404, kTraditionalChinese},
      {"zh_tw.utf8", 0x0404, kTraditionalChinese},
      {"zh_CN.UTF-8", 0x0804, kEnglish},
      {"zh_HK", 0x0C04, kEnglish},
      {"zh_HK.UTF-8", 0x0C04, kEnglish},
      {"zh_SG.GBK", 0x1004, kEnglish},
      {"zh", 0x0004, kEnglish},
      {"ja_JP.UTF-8", 0x0411, kJapanese},
      {"ja_JP.eucJP", 0x0411, kJapanese},
      {"ja", 0x0411, kJapanese},
      {"C", 0x0409, kEnglish},
      {"C.UTF-8", 0x0409, kEnglish},
      {"POSIX", 0x0409, kEnglish},
      {"en_US.UTF-8", 0x0409, kEnglish},
      {"de_DE.UTF-8", 0x0409, kEnglish},
      {"", 0x0409, kEnglish},
      {"jav_ID", 0x0409, kEnglish},  // starts like "ja" but is not Japanese
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(lcidFromLocaleName(c.locale), c.lcid);
    EXPECT_EQ(languageFromLcid(c.lcid), c.language);
  }
}

TEST(LanguageTest, WindowsLcidsUseThePrimaryAndSubLanguage) {
  struct Case {
    uint32_t lcid;
    Language language;
  };
  // Japanese is chosen from the primary language alone, so the neutral 0x0011 counts. Chinese also
  // needs the Taiwan sub-language. Bits above the low 16, as in 0x00010404, do not change the
  // result.
  const Case cases[] = {
      {0x0404, kTraditionalChinese},  // Chinese (Taiwan)
      {0x0804, kEnglish},             // Chinese (PRC)
      {0x0C04, kEnglish},             // Chinese (Hong Kong)
      {0x1404, kEnglish},             // Chinese (Macau)
      {0x0411, kJapanese},
      {0x0011, kJapanese},  // Japanese, neutral sub-language
      {0x0409, kEnglish},
      {0x0407, kEnglish},
      {0x00010404, kTraditionalChinese},  // sort order bits above the sub-language
      {0x0000, kEnglish},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageFromLcid(c.lcid), c.language) << std::hex << c.lcid;
  }
}

TEST(LanguageTest, MessagesLocaleTakesFirstNonEmptyOfLcAllLcMessagesLang) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language language;
  };
  // A null pointer stands for an unset variable. The first set, non-empty one wins even when it
  // names a language that falls back to English, such as "C" in LC_ALL.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, kEnglish},
      {"", "", "", kEnglish},
      {nullptr, nullptr, "zh_TW.UTF-8", kTraditionalChinese},
      {nullptr, "ja_JP.UTF-8", "zh_TW.UTF-8", kJapanese},
      {"en_US.UTF-8", "ja_JP.UTF-8", "zh_TW.UTF-8", kEnglish},
      {"zh_TW.UTF-8", "ja_JP.UTF-8", nullptr, kTraditionalChinese},
      {"", "", "ja_JP.UTF-8", kJapanese},  // empty values count as unset
      {"", "zh_TW", "C", kTraditionalChinese},
      {"C", nullptr, "ja_JP.UTF-8", kEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lcAll ? c.lcAll : "(unset)") << " / "
                                    << (c.lcMessages ? c.lcMessages : "(unset)") << " / "
                                    << (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(languageFromLocale(c.lcAll, c.lcMessages, c.lang), c.language);
  }
}

// Sets an environment variable for one test and puts the old value back.
class EnvValue {
 public:
  // The old value is copied into a string before setenv runs, because the pointer getenv returns
  // may not stay valid once the environment changes.
  EnvValue(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the earlier value, or removes the variable if it was unset, so one test's
  // environment does not reach the next.
  ~EnvValue() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Points at the caller's name string, which must outlive this object; every caller here passes a
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

// Tables here use the constructor without a language, which reads the locale; LC_ALL and
// LC_MESSAGES are cleared so that LANG decides.
TEST(LanguageTest, TableTakesTheLocaleOnFirstUseAndKeepsIt) {
  test::ScriptedMessages messages;
  std::optional<TextTable> table;
  {
    EnvValue lcAll("LC_ALL", nullptr);
    EnvValue lcMessages("LC_MESSAGES", nullptr);
    EnvValue lang("LANG", "zh_TW.UTF-8");
    table.emplace(messages);
    EXPECT_EQ(table->messageText(103), "[&X]離開");
  }
  {
    // Changing the environment after construction must not change the existing table, while
    // systemLanguage and a newly built table pick up the new locale.
    EnvValue lcAll("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(table->language(), kTraditionalChinese);
    EXPECT_EQ(table->messageText(103), "[&X]離開");
    EXPECT_EQ(systemLanguage(), kJapanese);
    EXPECT_EQ(TextTable(messages).messageText(103), "[&X]終了");
  }
  {
    // zh_CN falls back to English, so the new table gives the English text of message 103.
    EnvValue lcAll("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(TextTable(messages).messageText(103), "E&xit");
  }
}

}  // namespace
}  // namespace dv::app
