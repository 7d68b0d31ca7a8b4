// discvault-cli list: the partition rows of a copier disk, one line each, as the manager
// window lists them.
#pragma once

#include "cli/cli_command.h"

namespace dv::cli {

int runList(CliContext& context);

}  // namespace dv::cli
