// Each row is 11 TAB-separated fields: the caption, sub-items 0 to 8 and the data value, and
// nothing else goes to standard output, so scripts can cut the fields they need. Every
// message (the flows' boxes included) goes to standard error as "Caption: text".
#include "cli/commands.h"

#include <cstdio>
#include <string>

#include "base/number_text.h"
#include "cli/cli_disk.h"
#include "cli/terminal_text.h"

namespace dv::cli {

namespace {

// A title written by another tool may hold a TAB or a line break; it must not split a row.
std::string field(const std::string& text) {
  return printable(text);
}

}  // namespace

int runList(CliContext& context) {
  std::string device;
  std::string pageText;
  for (size_t i = 0; i < context.args.size(); ++i) {
    const std::string& arg = context.args[i];
    if ((arg == "--device" || arg == "--page") && i + 1 < context.args.size()) {
      (arg == "--device" ? device : pageText) = context.args[++i];
    } else {
      std::fprintf(context.err, "discvault-cli list: unexpected argument %s\n", arg.c_str());
      std::fprintf(context.err, "usage: discvault-cli ... list [--device A:T:L] [--page N]\n");
      return kExitUsage;
    }
  }
  unsigned page = 0;
  if (!pageText.empty() && (!parseDecimal(pageText, page) || page == 0)) {
    std::fprintf(context.err, "discvault-cli list: --page wants a page number from 1, not %s\n",
                 pageText.c_str());
    return kExitUsage;
  }

  CliDisk disk(context, CliDisk::Reads::Cached);
  std::string error;
  int exitCode = kExitOk;
  if (!disk.open(device, error, exitCode, page == 0 ? 1 : page)) {
    if (!error.empty()) std::fprintf(context.err, "discvault-cli list: %s\n", error.c_str());
    return exitCode;
  }
  if (!disk.showPage(page, error)) {
    if (error.empty()) return kExitFailed;  // the flow has shown its box
    std::fprintf(context.err, "discvault-cli list: %s\n", error.c_str());
    return kExitUsage;
  }

  const CliManagerView& view = disk.view();
  for (int i = 0; i < view.rowCount(); ++i) {
    const catalogue::ListRow row = view.row(i);
    std::string line = field(row.caption);
    for (const std::string& sub : row.subItems) line += "\t" + field(sub);
    line += "\t" + std::to_string(row.data) + "\n";
    std::fputs(line.c_str(), context.out);
  }
  std::fflush(context.out);
  return kExitOk;
}

}  // namespace dv::cli
