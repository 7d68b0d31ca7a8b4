// discvault-cli info and titles: the image information report and the title editor of the
// manager window, for the row with a given entry index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_command.h"

namespace dv::cli {

int runInfo(CliContext& context);
int runTitles(CliContext& context);

// The arguments both commands share: [--device A:T:L] INDEX, then what is left.
struct RowArguments {
  std::string device;
  uint32_t index = 0;
  std::vector<std::string> rest;
};
// False with `error` set when the device option or the index is missing or malformed.
bool parseRowArguments(const std::vector<std::string>& args, RowArguments& parsed,
                       std::string& error);

}  // namespace dv::cli
