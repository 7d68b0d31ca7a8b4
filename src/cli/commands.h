// The discvault-cli commands: what every command gets, the table the dispatcher reads, and
// the commands themselves. A command is one function in a file of its own
// (command_<name>.cpp) and one row in the table in cli.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "base/message_port.h"
#include "scsi/device_stack.h"

namespace dv::cli {

struct CliContext {
  scsi::DeviceStack& devices;  // started: images and iSCSI LUNs attached, adapters scanned
  app::TextTable& texts;
  MessagePort& messages;
  std::FILE* out;
  std::FILE* err;
  std::vector<std::string> args;  // what follows the command's name
};

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct CliCommand {
  const char* name;
  const char* usage;  // arguments after the name, for the help text
  const char* summary;
  int (*run)(CliContext& context);
  // The command never writes to a disk: its --disk images are opened read-only.
  bool readOnly = false;
};

// devices [--all]: the copier disks (their button hints), or every device.
int runDevices(CliContext& context);
// list [--device A:T:L] [--page N]: the partition rows, as the manager window lists them.
int runList(CliContext& context);
// info INDEX and titles INDEX [--set ...]: the image information report and the title
// editor of the manager window, for the row with a given entry index.
int runInfo(CliContext& context);
int runTitles(CliContext& context);
// load-cpm and export-cpm: the manager window's CPM load and export for one row.
int runLoadCpm(CliContext& context);
int runExportCpm(CliContext& context);
// load-iso, export-iso, load-dvm and export-dvm: the same for ISO and DVM images.
int runLoadIso(CliContext& context);
int runExportIso(CliContext& context);
int runLoadDvm(CliContext& context);
int runExportDvm(CliContext& context);

// load-lsi, export-lsi, delete and delete-lsi: the LSI load, the LSI file export and delete,
// and the Delete button, for one row.
int runLoadLsi(CliContext& context);
int runExportLsi(CliContext& context);
int runDelete(CliContext& context);
int runDeleteLsi(CliContext& context);

// check [--device A:T:L]: the read-only audit of a copier disk, one line per finding.
int runCheck(CliContext& context);

// backup DIR, restore DIR and verify DIR: every image of the disk into a folder with the
// checksums of its files, back onto a disk, and compared with the disk.
int runBackup(CliContext& context);
int runRestore(CliContext& context);
int runVerify(CliContext& context);

// The arguments info and titles share: [--device A:T:L] INDEX, then what is left.
struct RowArguments {
  std::string device;
  uint32_t index = 0;
  std::vector<std::string> rest;
};
// False with `error` set when the device option or the index is missing or malformed.
bool parseRowArguments(const std::vector<std::string>& args, RowArguments& parsed,
                       std::string& error);
// The commands that act on one row with words after it (a file, an LSI file's name):
// [--device A:T:L] INDEX and exactly `words` more, in that order; the words go to `rest`.
bool parseRowWords(const std::vector<std::string>& args, size_t words, RowArguments& parsed,
                   std::string& error);
// Takes `--device A:T:L` (or `--device=A:T:L`) out of `args` and the words that are no option
// into `positional`; false with `error` set on another option or a --device without value.
bool splitDeviceOption(const std::vector<std::string>& args, std::string& device,
                       std::vector<std::string>& positional, std::string& error);

}  // namespace dv::cli
