// discvault-cli backup DIR, restore DIR and verify DIR: the whole copier disk into a folder of
// image files with a manifest of their checksums, back onto a copier disk, and compared with
// it. The image flows are the manager window's; the progress line counts images, Ctrl-C is
// the Abort button, and a restore's one question is answered by --yes.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/partition_list.h"
#include "cli/cli_disk.h"
#include "cli/commands.h"
#include "cli/terminal_transfer_view.h"
#include "transfer/backup_manifest.h"
#include "transfer/disk_backup.h"

namespace dv::cli {

namespace {

enum class Action { Backup, Restore, Verify };

// [--device A:T:L] DIR.
bool parseFolderArguments(const std::vector<std::string>& args, std::string& device,
                          std::string& dir, std::string& error) {
  std::vector<std::string> words;
  if (!splitDeviceOption(args, device, words, error)) return false;
  if (words.size() != 1) {
    error = words.empty() ? "no folder given" : "one folder only";
    return false;
  }
  dir = words[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return true;
}

// "3 -> 3" or "3 -> 5 (moved)", with the image's kind and its first file.
void printPlacements(CliContext& context, const transfer::BackupReport& report) {
  for (const transfer::RestorePlacement& p : report.placements) {
    std::fprintf(context.out, "%u\t->\t%u\t%s\t%s%s\n", p.fromIndex, p.toIndex,
                 transfer::imageKindName(p.kind), p.file.c_str(),
                 p.fromIndex != p.toIndex ? "\t(moved)" : "");
  }
}

int runFolderCommand(CliContext& context, const char* name, Action action) {
  std::string device, dir, error;
  if (!parseFolderArguments(context.args, device, dir, error)) {
    std::fprintf(context.err, "discvault-cli %s: %s (%s [--device A:T:L] DIR)\n", name,
                 error.c_str(), name);
    return kExitUsage;
  }
  CliDisk disk(context);
  int exitCode = kExitOk;
  if (!disk.open(device, error, exitCode)) {
    if (!error.empty()) std::fprintf(context.err, "discvault-cli %s: %s\n", name, error.c_str());
    return exitCode;
  }
  TerminalTransfer run(disk.managerContext(), context.err, false);
  transfer::BackupReport report;
  transfer::TransferResult result = transfer::TransferResult::Ok;
  switch (action) {
    case Action::Backup:
      result = transfer::backupDisk(run.context(), dir, report);
      std::fprintf(context.out, "%zu image(s): %zu copied, %zu already in %s\n", report.images,
                   report.copied, report.skipped, dir.c_str());
      break;
    case Action::Restore:
      result = transfer::restoreDisk(run.context(), dir, report);
      printPlacements(context, report);
      break;
    case Action::Verify:
      result = transfer::verifyDisk(run.context(), dir, report);
      std::fprintf(context.out, "%zu of %zu image(s) match\n", report.copied, report.images);
      for (const std::string& problem : report.problems) {
        std::fprintf(context.out, "differs\t%s\n", problem.c_str());
      }
      break;
  }
  std::fflush(context.out);
  return result == transfer::TransferResult::Ok ? kExitOk : kExitFailed;
}

}  // namespace

int runBackup(CliContext& context) {
  return runFolderCommand(context, "backup", Action::Backup);
}

int runRestore(CliContext& context) {
  return runFolderCommand(context, "restore", Action::Restore);
}

int runVerify(CliContext& context) {
  return runFolderCommand(context, "verify", Action::Verify);
}

}  // namespace dv::cli
