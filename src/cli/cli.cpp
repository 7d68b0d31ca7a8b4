#include "cli/cli.h"

#include <cstdio>

namespace dv::cli {

int runCli(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "discvault-cli: nothing here yet\n");
  return 1;
}

}  // namespace dv::cli
