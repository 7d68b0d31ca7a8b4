// discvault-cli: the program's flows without windows, for scripting and checks.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "scsi/platform_ops.h"

namespace dv::cli {

int runCli(int argc, char** argv);

// The same with the arguments after the program name and the two output streams given.
// `platform` stands for the system's own SCSI devices; null means this system's. Questions
// without --yes are read from `answers` when given (a terminal), else answered No.
int runCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
           std::unique_ptr<scsi::PlatformOps> platform = nullptr, std::FILE* answers = nullptr);

// True when the command never writes a disk, so that its --disk images and block devices are
// opened read-only; false for the commands that write and for unknown names.
bool opensDisksReadOnly(const std::string& command);

}  // namespace dv::cli
