// discvault-cli: the program's flows without windows, for scripting and checks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dv::cli {

int runCli(int argc, char** argv);

// The same with the arguments after the program name and the two output streams given.
int runCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace dv::cli
