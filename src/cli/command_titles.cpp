// discvault-cli titles INDEX [--set TITLE SUBTITLE1 SUBTITLE2 COMMENT]: the four texts of the
// row's title block, one per line, or a new set of them written the way the title editor
// writes them. Text the editor's fields would not take is refused before anything is read.
#include <cstdio>
#include <string>

#include "app/code_page.h"
#include "cli/cli_disk.h"
#include "cli/commands.h"
#include "cli/terminal_text.h"

namespace dv::cli {

namespace {

// Field names as the list's column headings call them.
constexpr int kFieldNameTexts[catalogue::kTitleFieldCount] = {139, 140, 141, 142};

// Any value other than Big5 and Shift-JIS falls through to the final return and is named
// Windows-1252.
std::string codePageName(app::CodePage page) {
  switch (page) {
    case app::CodePage::kBig5:
      return "Big5";
    case app::CodePage::kShiftJis:
      return "Shift-JIS";
    case app::CodePage::kWindows1252:
      break;
  }
  return "Windows-1252";
}

// Builds the tail of the refusal sentence. For TooLong, the failing field selects its byte limit
// from kTitleFieldLimits. A check with no problem yields an empty string, although runTitles only
// calls this after a problem was found.
std::string refusalText(catalogue::TitleTextsCheck check, app::CodePage page) {
  const size_t field = static_cast<size_t>(check.field);
  switch (check.problem) {
    case catalogue::TitleTextProblem::TooLong:
      return "is longer than " + std::to_string(catalogue::kTitleFieldLimits[field]) +
             " bytes on the disk";
    case catalogue::TitleTextProblem::NotSevenBit:
      return "holds a character of code 128 or above (titles take 7-bit characters only)";
    case catalogue::TitleTextProblem::NotInCodePage:
      return "holds a character the " + codePageName(page) +
             " code page of the chosen language cannot hold";
    case catalogue::TitleTextProblem::ControlCharacter:
      return "holds a line break or another control character";
    case catalogue::TitleTextProblem::None:
      break;
  }
  return {};
}

}  // namespace

// Parses the row arguments and checks any new texts before the disk is opened. It then opens the
// disk with cached reads, finds the row, and opens its titles, either printing them or committing
// the new set. Every refusal or failure returns 1; argument errors return 2.
int runTitles(CliContext& context) {
  RowArguments parsed;
  std::string error;
  if (!parseRowArguments(context.args, parsed, error)) {
    std::fprintf(context.err, "discvault-cli titles: %s\n", error.c_str());
    return kExitUsage;
  }
  // Anything after the index selects set mode. The word right after the index is passed over, and
  // the four texts are taken from the following words in field order.
  const bool set = !parsed.rest.empty();
  catalogue::TitleTexts wanted;
  // The code page comes from the interface language; it is used both for the check and to name the
  // page in a refusal.
  const app::CodePage page = app::codePageFor(context.texts.language());
  if (set) {
    for (size_t i = 0; i < catalogue::kTitleFieldCount; ++i) wanted.text[i] = parsed.rest[i + 1];
    // The check runs before the disk is opened, so refused text leaves the disk untouched.
    const catalogue::TitleTextsCheck check = catalogue::checkTitleTexts(wanted, page);
    if (check.problem != catalogue::TitleTextProblem::None) {
      const size_t field = static_cast<size_t>(check.field);
      // The message names the field by its column heading, shows the typed text with control
      // characters spelled as \xHH (a TAB reads "\x09"), and ends with the reason.
      std::fprintf(context.err, "discvault-cli titles: %s \"%s\" %s; nothing was written\n",
                   context.texts.messageText(kFieldNameTexts[field]).c_str(),
                   spelledOut(wanted.text[field]).c_str(), refusalText(check, page).c_str());
      return kExitFailed;
    }
  }

  CliDisk disk(context, CliDisk::Reads::Cached);
  int exitCode = kExitOk;
  if (!disk.open(parsed.device, error, exitCode, 0)) {
    // Nothing more is printed when open leaves the error empty. Its exit code is returned either
    // way.
    if (!error.empty()) std::fprintf(context.err, "discvault-cli titles: %s\n", error.c_str());
    return exitCode;
  }
  // The row may be on another Simple FS page; findRow switches to that page when needed.
  std::optional<catalogue::SelectedRow> row = disk.findRow(parsed.index);
  if (!row) {
    std::fprintf(context.err, "discvault-cli titles: no partition row has the entry index %u\n",
                 parsed.index);
    return kExitFailed;
  }

  catalogue::TitleFlowContext flow = disk.session().titleContext();
  // As in the windows, the editor having run fixes where a Simple FS run ends.
  flow.editor.titleEditRan = true;
  catalogue::OpenedTitles opened;
  // Every outcome other than Opened ends the command with exit code 1.
  switch (catalogue::openTitles(flow, *row, opened)) {
    case catalogue::OpenTitlesResult::Opened:
      break;
    case catalogue::OpenTitlesResult::Lsi:
      std::fprintf(context.err,
                   "discvault-cli titles: partition %u is an LSI partition; it has no titles\n",
                   parsed.index);
      return kExitFailed;
    case catalogue::OpenTitlesResult::NoImage:
      std::fprintf(context.err, "discvault-cli titles: partition %u holds no image\n",
                   parsed.index);
      return kExitFailed;
    case catalogue::OpenTitlesResult::BadLastSector:
      // Shown as a box with message text 159 under caption text 1, and no line on standard error.
      context.messages.showMessage(context.texts.messageText(159), context.texts.messageText(1),
                                   kBoxError);
      return kExitFailed;
  }

  if (!set) {
    // Each text is printed with control characters turned into blanks, so one text cannot split
    // into several lines or drive the terminal.
    for (const std::string& text : opened.texts.text)
      std::fprintf(context.out, "%s\n", printable(text).c_str());
    std::fflush(context.out);
    return kExitOk;
  }
  // Only Refused falls through, to the box with message text 123.
  switch (catalogue::commitTitles(flow, opened, wanted)) {
    case catalogue::CommitResult::Written:
      return kExitOk;
    case catalogue::CommitResult::WriteFailed:
      return kExitFailed;  // the command error has been shown
    case catalogue::CommitResult::Refused:
      break;
  }
  context.messages.showMessage(context.texts.messageText(123), context.texts.messageText(1),
                               kBoxError);
  return kExitFailed;
}

}  // namespace dv::cli
