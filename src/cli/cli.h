// discvault-cli: the program's flows without windows, for scripting and checks.
#pragma once

namespace dv::cli {

int runCli(int argc, char** argv);

}  // namespace dv::cli
