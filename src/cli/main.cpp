/*
 * Hands argc and argv to runCli and exits with its result.
 */
#include "cli/cli.h"

int main(int argc, char** argv) {
  return dv::cli::runCli(argc, argv);
}
