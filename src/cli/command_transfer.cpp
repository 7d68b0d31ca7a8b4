// discvault-cli load-cpm / load-iso / load-dvm INDEX FILE [--verify] and export-cpm /
// export-iso / export-dvm INDEX FILE: the manager window's load and export buttons for the row with
// that entry index, with the window's questions on the terminal, a progress line, and Ctrl-C as the
// Abort button.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/control_names.h"
#include "cli/cli_disk.h"
#include "cli/commands.h"
#include "cli/terminal_transfer_view.h"
#include "transfer/cpm_image.h"
#include "transfer/dvm_image.h"
#include "transfer/iso_image.h"

namespace dv::cli {

namespace {

// [--device A:T:L] INDEX FILE, and --verify for a load, anywhere after the command's name.
bool parseTransferArguments(const std::vector<std::string>& args, bool load, RowArguments& parsed,
                            bool& verify, std::string& error) {
  // --verify is taken out only for a load. For an export, it stays among the words given to
  // parseRowWords. Exactly one word must follow the index: the file.
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    if (load && arg == "--verify") {
      verify = true;
    } else {
      rest.push_back(arg);
    }
  }
  return parseRowWords(rest, 1, parsed, error);
}

// Gives the six load and export commands one body; they differ only in name, the load flag, the
// button's control name and the action. The name labels errors, and the device, index and button
// go to openRowFor.
int runTransfer(CliContext& context, const char* name, bool load, const char* button,
                const std::function<transfer::TransferResult(transfer::TransferContext&,
                                                             const std::string&)>& action) {
  RowArguments parsed;
  bool verify = false;
  std::string error;
  if (!parseTransferArguments(context.args, load, parsed, verify, error)) {
    std::fprintf(context.err, "discvault-cli %s: %s\n", name, error.c_str());
    return kExitUsage;
  }
  CliDisk disk(context);
  // Any status from openRowFor other than OK is returned unchanged.
  if (int status = disk.openRowFor(name, parsed.device, parsed.index, button); status != kExitOk) {
    return status;
  }
  // The terminal transfer lives until the action returns. While it does, Ctrl-C sets the abort
  // request instead of ending the program, and the previous handler is restored afterwards.
  TerminalTransfer run(disk.managerContext(), context.err, verify);
  const transfer::TransferResult result = action(run.context(), parsed.rest[0]);
  // Any result other than Ok, an abort included, gives exit code 1.
  return result == transfer::TransferResult::Ok ? kExitOk : kExitFailed;
}

}  // namespace

int runLoadCpm(CliContext& context) {
  // Loads use the load flag, so --verify is accepted and checks the view's Verify box.
  return runTransfer(context, "load-cpm", true, catalogue::ui::BTN_Load_CPM,
                     [](transfer::TransferContext& ctx, const std::string& file) {
                       return transfer::loadCpmClicked(ctx, file);
                     });
}

int runExportCpm(CliContext& context) {
  // Exports pass false, so --verify is not taken as an option.
  return runTransfer(context, "export-cpm", false, catalogue::ui::BTN_Export_CPM,
                     [](transfer::TransferContext& ctx, const std::string& file) {
                       return transfer::exportCpmClicked(ctx, file);
                     });
}

int runLoadIso(CliContext& context) {
  // Same body as load-cpm, for the ISO load button.
  return runTransfer(context, "load-iso", true, catalogue::ui::BTN_Load_ISO,
                     [](transfer::TransferContext& ctx, const std::string& file) {
                       return transfer::loadIsoClicked(ctx, file);
                     });
}

int runExportIso(CliContext& context) {
  // Same body as export-cpm, for the ISO export button.
  return runTransfer(context, "export-iso", false, catalogue::ui::BTN_Export_ISO,
                     [](transfer::TransferContext& ctx, const std::string& file) {
                       return transfer::exportIsoClicked(ctx, file);
                     });
}

int runLoadDvm(CliContext& context) {
  // Same body as load-cpm, for the DVM load button.
  return runTransfer(context, "load-dvm", true, catalogue::ui::BTN_Load_DVM,
                     [](transfer::TransferContext& ctx, const std::string& file) {
                       return transfer::loadDvmClicked(ctx, file);
                     });
}

int runExportDvm(CliContext& context) {
  // Same body as export-cpm, for the DVM export button.
  return runTransfer(context, "export-dvm", false, catalogue::ui::BTN_Export_DVM,
                     [](transfer::TransferContext& ctx, const std::string& file) {
                       return transfer::exportDvmClicked(ctx, file);
                     });
}

}  // namespace dv::cli
