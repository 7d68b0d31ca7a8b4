/*
 * Checks TerminalMessages, which writes a box's caption, a colon and the text to the given stream.
 * Questions are answered without reading input: Yes or OK when assumeYes is set, No or Cancel
 * otherwise, with a line saying which answer was taken. plainCaption removes accelerator marks: a
 * single & disappears, a doubled && leaves one literal &, and a trailing & is dropped.
 */
#include "cli/terminal_messages.h"
#include "support/captured_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace dv::cli {
namespace {

using test::readAll;

TEST(TerminalMessagesTest, WritesCaptionAndTextAndAnswersQuestionsSafely) {
  struct Case {
    const char* name;
    int kind;
    bool assumeYes;
    int result;
    std::string written;
  };
  // Error and information boxes print the same lines and return OK whatever assumeYes holds. Every
  // case passes the caption "Error", so only the kind changes the outcome.
  const Case cases[] = {
      {"error box", kBoxError, false, kResultOk, "Error: first\n\nsecond\n"},
      {"information", kBoxInformation, true, kResultOk, "Error: first\n\nsecond\n"},
      {"question without --yes", kBoxYesNo, false, kResultNo,
       "Error: first\n\nsecond\n-> No (give --yes to answer Yes)\n"},
      {"question with --yes", kBoxYesNo, true, kResultYes,
       "Error: first\n\nsecond\n-> Yes (--yes)\n"},
      {"OK / Cancel without --yes", kBoxOkCancel, false, kResultCancel,
       "Error: first\n\nsecond\n-> Cancel (give --yes to answer OK)\n"},
      {"OK / Cancel with --yes", kBoxOkCancel, true, kResultOk,
       "Error: first\n\nsecond\n-> OK (--yes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A temporary file stands in for stderr, so readAll can read back exactly what the box wrote.
    std::FILE* err = std::tmpfile();
    TerminalMessages messages(err, c.assumeYes);
    EXPECT_EQ(messages.showMessage("first\n\nsecond", "Error", c.kind), c.result);
    EXPECT_EQ(readAll(err), c.written);
    std::fclose(err);
  }
}

TEST(TerminalMessagesTest, CaptionsLoseTheirAcceleratorMarks) {
  EXPECT_EQ(TerminalMessages::plainCaption("E&xit"), "Exit");
  EXPECT_EQ(TerminalMessages::plainCaption("[&X]Close"), "[X]Close");
  EXPECT_EQ(TerminalMessages::plainCaption("Load && Save"), "Load & Save");
  EXPECT_EQ(TerminalMessages::plainCaption("Trailing&"), "Trailing");
}

}  // namespace
}  // namespace dv::cli
