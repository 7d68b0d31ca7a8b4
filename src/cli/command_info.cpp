// discvault-cli info INDEX: the disc information report of the row whose entry index is
// INDEX, or the file listing of an LSI partition, on standard output.
#include <cstdio>
#include <string>

#include "base/number_text.h"
#include "catalogue/image_information.h"
#include "cli/cli_disk.h"
#include "cli/commands.h"
#include "cli/terminal_text.h"

namespace dv::cli {

namespace {

// The texts that follow --set: TITLE, SUBTITLE1, SUBTITLE2 and COMMENT.
constexpr size_t kSetValues = 4;

}  // namespace

// Takes --device in either form, one --set with its texts, and one decimal INDEX, in any order.
// parsed.rest holds "--set" itself followed by its four texts, so rest is non-empty exactly when
// --set was given. A later --device replaces an earlier one.
bool parseRowArguments(const std::vector<std::string>& args, RowArguments& parsed,
                       std::string& error) {
  bool haveIndex = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
      if (arg == "--device") {
        if (i + 1 >= args.size()) {
          error = "--device needs a value";
          return false;
        }
        parsed.device = args[++i];
      } else {
        parsed.device = arg.substr(9);
      }
    } else if (arg == "--set") {
      // The four texts follow verbatim: a title may well begin with "-".
      if (args.size() - i - 1 < kSetValues) {
        error = "--set needs four texts: TITLE SUBTITLE1 SUBTITLE2 COMMENT";
        return false;
      }
      // The range [i, i + 5) keeps "--set" and its four texts. Adding 4 here plus the loop's ++i
      // lands past the last text.
      parsed.rest.assign(args.begin() + static_cast<long>(i),
                         args.begin() + static_cast<long>(i + 1 + kSetValues));
      i += kSetValues;
    } else if (!haveIndex && parseDecimal(arg, parsed.index)) {
      haveIndex = true;
    } else {
      error = (!arg.empty() && arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg;
      return false;
    }
  }
  if (!haveIndex) {
    error = "an entry INDEX is needed";
    return false;
  }
  return true;
}

// Words starting "--" are options, except "--" itself, which is kept as a positional word. A
// single-dash word such as "-x" also passes through as positional.
bool splitDeviceOption(const std::vector<std::string>& args, std::string& device,
                       std::vector<std::string>& positional, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--device") {
      if (i + 1 >= args.size()) {
        error = "--device needs a value";
        return false;
      }
      device = args[++i];
    } else if (arg.rfind("--device=", 0) == 0) {
      device = arg.substr(9);
    } else if (arg.rfind("--", 0) == 0 && arg != "--") {
      error = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  return true;
}

bool parseRowWords(const std::vector<std::string>& args, size_t words, RowArguments& parsed,
                   std::string& error) {
  std::vector<std::string> positional;
  if (!splitDeviceOption(args, parsed.device, positional, error)) return false;
  // INDEX comes first, then exactly `words` more. For words 2, "7 a.lsi out" gives index 7 and
  // rest {"a.lsi", "out"}.
  if (positional.size() != words + 1 || !parseDecimal(positional[0], parsed.index)) {
    error = words == 0 ? "wants INDEX" : words == 1 ? "wants INDEX FILE" : "wants INDEX NAME FILE";
    return false;
  }
  parsed.rest.assign(positional.begin() + 1, positional.end());
  return true;
}

int runInfo(CliContext& context) {
  RowArguments parsed;
  std::string error;
  // A rejected --set leaves error empty, which is why the message is filled in here.
  if (!parseRowArguments(context.args, parsed, error) || !parsed.rest.empty()) {
    if (error.empty()) error = "takes no --set";
    std::fprintf(context.err, "discvault-cli info: %s\n", error.c_str());
    return kExitUsage;
  }
  CliDisk disk(context, CliDisk::Reads::Cached);
  int exitCode = kExitOk;
  // With page 0, open lists nothing, so findRow reads only the row of this entry.
  if (!disk.open(parsed.device, error, exitCode, 0)) {
    if (!error.empty()) std::fprintf(context.err, "discvault-cli info: %s\n", error.c_str());
    return exitCode;
  }
  std::optional<catalogue::SelectedRow> row = disk.findRow(parsed.index);
  if (!row) {
    std::fprintf(context.err, "discvault-cli info: no partition row has the entry index %u\n",
                 parsed.index);
    return kExitFailed;
  }
  catalogue::TitleFlowContext flow = disk.session().titleContext();
  catalogue::ImageKind kind = catalogue::ImageKind::None;
  std::string text = catalogue::imageInformationText(flow, *row, kind);
  // For an LSI partition, its file listing replaces the information report.
  if (kind == catalogue::ImageKind::Lsi) text = catalogue::lsiListingText(flow, *row);
  if (text.empty()) {
    std::fprintf(context.err, "discvault-cli info: partition %u holds no image\n", parsed.index);
    return kExitFailed;
  }
  std::fprintf(context.out, "%s\n", printable(text, true).c_str());
  std::fflush(context.out);
  return kExitOk;
}

}  // namespace dv::cli
