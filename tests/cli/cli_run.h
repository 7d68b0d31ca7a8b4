// Runs discvault-cli in-process with no system devices of its own, so what it lists is only
// what a test gives it, and returns what it printed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "scsi/null_platform.h"
#include "support/captured_file.h"

namespace dv::test {

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

inline CliRun runCliCaptured(const std::vector<std::string>& args) {
  CapturedFile out, err;
  const int code =
      cli::runCli(args, out.file(), err.file(), std::make_unique<scsi::NullPlatform>());
  return {code, out.text(), err.text()};
}

}  // namespace dv::test
