/*
 * Runs discvault-cli. It parses the global options and the command name, and it answers --help and
 * --version without touching any device. For a command, it starts the device stack with that
 * command's read-only flag and runs the command's function from the table. The exit code is the
 * command's own, unless a disk command failure was reported during the run, which turns success
 * into failure. The same table also builds the usage text and answers opensDisksReadOnly.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "app/text_table.h"
#include "base/version.h"
#include "cli/commands.h"
#include "cli/terminal_messages.h"
#include "scsi/device_stack.h"

namespace dv::cli {

namespace {

// Each row holds the name, the argument usage, the summary, the function and, where given, true
// for a command that never writes. Rows without that last value count as writing, so their disks
// are opened writable. Names must stay unique, because parse keeps the last row whose name
// matches.
constexpr CliCommand kCommands[] = {
    {"devices", "[--all]",
     "the copier disks, one line each (--all: every device with its capacity)", runDevices, true},
    {"list", "[--device A:T:L] [--page N]", "the partition rows of a copier disk", runList, true},
    {"info", "INDEX", "disc information of the row INDEX [--device A:T:L]", runInfo, true},
    {"titles", "INDEX",
     "titles and comment of the row INDEX [--device A:T:L] [--set T1 T2 T3 COMMENT]", runTitles},
    {"load-cpm", "INDEX FILE",
     "load a .cpm CD image into the row INDEX [--verify] [--yes] [--device A:T:L]", runLoadCpm},
    {"export-cpm", "INDEX FILE", "export the CD image of the row INDEX into a .cpm file",
     runExportCpm, true},
    {"load-iso", "INDEX FILE",
     "load a cooked or raw .iso image into the row INDEX [--verify] [--yes] [--device A:T:L]",
     runLoadIso},
    {"export-iso", "INDEX FILE", "export the first track of the row INDEX into a .iso file",
     runExportIso, true},
    {"load-dvm", "INDEX FILE",
     "load a .dvm DVD or BD image set into the row INDEX [--verify] [--yes] [--device A:T:L]",
     runLoadDvm},
    {"export-dvm", "INDEX FILE", "export the DVD or BD image of the row INDEX into a .dvm file set",
     runExportDvm, true},
    {"load-lsi", "INDEX FILE",
     "load an .lsi file into the row INDEX of a Simple FS disk [--yes] [--device A:T:L]",
     runLoadLsi},
    {"export-lsi", "INDEX NAME FILE",
     "export the LSI file NAME (as info lists it) of the row INDEX into FILE", runExportLsi, true},
    {"delete", "INDEX", "delete the image of the row INDEX [--yes] [--device A:T:L]", runDelete},
    {"delete-lsi", "INDEX NAME", "delete the LSI file NAME of the row INDEX [--yes]", runDeleteLsi},
    {"check", "[--device A:T:L]",
     "audit a copier disk without writing it, one line per problem found", runCheck, true},
    {"backup", "DIR",
     "save every image of the disk into DIR with manifest.json and checksums [--device A:T:L]",
     runBackup, true},
    {"restore", "DIR",
     "check DIR's checksums, then load its images onto the disk [--yes] [--device A:T:L]",
     runRestore},
    {"verify", "DIR", "compare every image on the disk with DIR's checksums [--device A:T:L]",
     runVerify, true},
};

void printUsage(std::FILE* to) {
  std::fputs(
      "usage: discvault-cli [--disk FILE]... [--iscsi URL]... [--trace] [--yes] COMMAND ...\n"
      "       discvault-cli --help | --version\n"
      "\n"
      "  --disk FILE   a disk image file or block device, answered as a disk on an adapter\n"
      "                of its own (may be given more than once)\n"
      "  --iscsi URL   an iSCSI LUN, iscsi://host[:port]/target-iqn/lun (may be repeated)\n"
      "  --trace       print every SCSI command sent to standard error (or DISCVAULT_TRACE=1)\n"
      "  --yes         answer Yes / OK to every question (without it a question is asked\n"
      "                when standard input is a terminal, and answered No otherwise)\n"
      "  --help, -h    print this help and exit\n"
      "  --version     print the program's version and exit\n"
      "\n"
      "commands:\n",
      to);
  // One column for the commands, wide enough for the longest with its arguments.
  auto headOf = [](const CliCommand& command) {
    // The separating space is left out for a command without arguments, so the head is exactly its
    // text.
    return std::string(command.name) + (*command.usage ? " " : "") + command.usage;
  };
  int width = 0;
  for (const CliCommand& command : kCommands) {
    // Two spaces of gap are added to the longest head. For example, "devices [--all]" is 15
    // characters and alone would need a width of 17.
    width = std::max(width, static_cast<int>(headOf(command).size()) + 2);
  }
  for (const CliCommand& command : kCommands) {
    std::fprintf(to, "  %-*s%s\n", width, headOf(command).c_str(), command.summary);
  }
}

struct Invocation {
  scsi::DeviceOptions devices;
  bool assumeYes = false;
  bool help = false;
  bool version = false;
  const CliCommand* command = nullptr;
  std::vector<std::string> args;
};

// Options come before the command; everything after the command's name is its own.
bool parse(const std::vector<std::string>& args, Invocation& call, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This is called only after isOption matched, so an argument that is not the bare option has
    // an '=' right after the option name, and the value is what follows it. "--disk=img" gives
    // "img", while "--disk img" takes the next argument.
    auto valueOf = [&](std::string_view option, std::string& value) {
      if (arg == option) {
        if (i + 1 >= args.size()) {
          error = std::string(option) + " needs a value";
          return false;
        }
        value = args[++i];
        return true;
      }
      value = arg.substr(option.size() + 1);  // --option=value
      return true;
    };
    auto isOption = [&](std::string_view option) {
      return arg == option ||
             (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
              arg[option.size()] == '=');
    };
    if (isOption("--disk") || isOption("--iscsi")) {
      std::string value;
      bool disk = isOption("--disk");
      if (!valueOf(disk ? "--disk" : "--iscsi", value)) return false;
      // "--disk=" arrives here with an empty value and is refused like a missing one.
      if (value.empty()) {
        error = std::string(disk ? "--disk" : "--iscsi") + " needs a value";
        return false;
      }
      (disk ? call.devices.diskImages : call.devices.iscsiUrls).push_back(value);
    } else if (arg == "--trace") {
      call.devices.trace = true;
    } else if (arg == "--yes") {
      call.assumeYes = true;
    } else if (arg == "--help" || arg == "-h") {
      // --help and --version stop parsing at once, so anything after them, even an unknown option,
      // is ignored.
      call.help = true;
      return true;
    } else if (arg == "--version") {
      call.version = true;
      return true;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      for (const CliCommand& command : kCommands) {
        if (arg == command.name) call.command = &command;
      }
      if (call.command == nullptr) {
        error = "unknown command " + arg;
        return false;
      }
      // --yes may also follow the command's name; the rest is the command's own.
      for (size_t j = i + 1; j < args.size(); ++j) {
        if (args[j] == "--yes") {
          call.assumeYes = true;
        } else {
          call.args.push_back(args[j]);
        }
      }
      return true;
    }
  }
  // Reached for an empty argument list or for options alone.
  error = "no command given";
  return false;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
           std::unique_ptr<scsi::PlatformOps> platform, std::FILE* answers) {
  Invocation call;
  std::string error;
  if (!parse(args, call, error)) {
    std::fprintf(err, "discvault-cli: %s\n\n", error.c_str());
    printUsage(err);
    return kExitUsage;
  }
  // These are checked before the device stack starts, so help and version never open a disk or an
  // iSCSI LUN.
  if (call.help) {
    printUsage(out);
    return kExitOk;
  }
  if (call.version) {
    std::fprintf(out, "discvault-cli %s\n", versionText().c_str());
    return kExitOk;
  }

  // call.command is set at this point, because parse succeeds without help or version only when it
  // found a command.
  call.devices.readOnly = call.command->readOnly;
  // With --yes no answer stream is passed on, so questions are never read from the terminal.
  TerminalMessages messages(err, call.assumeYes, call.assumeYes ? nullptr : answers);
  app::TextTable texts(messages);
  if (!platform) platform = scsi::makeSystemPlatform();
  scsi::DeviceStack devices(messages, std::move(platform), err);
  if (!devices.start(call.devices, error)) {
    std::fprintf(err, "discvault-cli: %s\n", error.c_str());
    return kExitFailed;
  }
  // Having no adapter at all ends with the usage exit code, not the failure code.
  if (scsi::Transport::adapterCountOf(devices.supportWord()) == 0) {
    // No adapter at all: the words the main window ends with.
    messages.showMessage(texts.messageText(6), texts.messageText(1), kBoxError);
    return kExitUsage;
  }
  CliContext context{devices, texts, messages, out, err, call.args};
  const int code = call.command->run(context);
  // A disk command that failed makes the run a failure, even where the flow carried on.
  if (code == kExitOk && devices.commands().reportedFailures() > 0) return kExitFailed;
  return code;
}

bool opensDisksReadOnly(const std::string& command) {
  for (const CliCommand& c : kCommands) {
    // Unknown names fall through to false, which is the writing case.
    if (command == c.name) return c.readOnly;
  }
  return false;
}

int runCli(int argc, char** argv) {
  std::vector<std::string> args;
  // argv[0], the program name, is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Questions go to the terminal when there is one to answer them.
  return runCli(args, stdout, stderr, nullptr, ::isatty(STDIN_FILENO) == 1 ? stdin : nullptr);
}

}  // namespace dv::cli
