// What every discvault-cli command gets, and the table the dispatcher reads. A command is
// one function in a file of its own (command_<name>.cpp) and one row in the table in cli.cpp.
#pragma once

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
};

int runDevices(CliContext& context);
int runLoadCpm(CliContext& context);
int runExportCpm(CliContext& context);

}  // namespace dv::cli
