// discvault-cli load-lsi, export-lsi, delete and delete-lsi: the manager window's LSI load,
// the LSI file list box with its export and delete buttons, and the Delete button, for the
// row with a given entry index. Questions go to the terminal (or --yes), the progress line
// and Ctrl-C work as in load-cpm.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "catalogue/control_names.h"
#include "cli/cli_disk.h"
#include "cli/commands.h"
#include "cli/terminal_transfer_view.h"
#include "transfer/image_delete.h"
#include "transfer/lsi_export.h"
#include "transfer/lsi_load.h"

namespace dv::cli {

namespace {

constexpr int kTextQuestion = 4;

using Action = std::function<int(CliDisk&, transfer::TransferContext&, const RowArguments&)>;

// Opens the disk, selects the row, checks that the window offers `button` for it, and runs
// the action in the terminal's transfer view.
int runOnRow(CliContext& context, const char* name, size_t texts, const char* button,
             const Action& action, const char* usageText) {
  RowArguments parsed;
  std::string error;
  if (!parseRowWords(context.args, texts, parsed, error)) {
    std::fprintf(context.err, "discvault-cli %s: %s (%s)\n", name, error.c_str(), usageText);
    return kExitUsage;
  }
  CliDisk disk(context);
  catalogue::ManagerContext& manager = disk.managerContext();
  // LSI partitions exist only on Simple FS disks: say so rather than that the button is off.
  auto lsiLoadImpossible = [&] {
    return std::string_view(button) == catalogue::ui::BTN_Load_LSI &&
           (manager.state.diskKind != catalogue::DiskKind::SimpleFs ||
            manager.state.layoutBaseInUse);
  };
  if (int status = disk.openRow(name, parsed.device, parsed.index); status != kExitOk) {
    return status;
  }
  if (lsiLoadImpossible()) {
    std::fprintf(context.err,
                 "discvault-cli %s: LSI files load only into partitions of a Simple FS disk "
                 "whose layout starts the disk; this disk is not one, nothing was written\n",
                 name);
    return kExitFailed;
  }
  if (int status = disk.offers(name, parsed.index, button); status != kExitOk) return status;
  TerminalTransfer run(manager, context.err, false);
  return action(disk, run.context(), parsed);
}

// Picks the file named `name` (as info lists it) in the open list box; false when the
// partition holds no file of that name.
bool pickFile(CliContext& context, CliDisk& disk, const char* command, const std::string& name,
              uint32_t index) {
  const std::vector<std::string>& items = disk.view().listItems();
  auto at = std::find(items.begin(), items.end(), name);
  if (at == items.end()) {
    std::fprintf(context.err,
                 "discvault-cli %s: the row with the entry index %u holds no LSI file "
                 "named \"%s\"\n",
                 command, index, name.c_str());
    return false;
  }
  disk.view().selectListItem(static_cast<int>(at - items.begin()));
  return true;
}

}  // namespace

int runLoadLsi(CliContext& context) {
  return runOnRow(
      context, "load-lsi", 1, catalogue::ui::BTN_Load_LSI,
      [](CliDisk&, transfer::TransferContext& tctx, const RowArguments& args) {
        return transfer::loadLsiClicked(tctx, args.rest[0]) == transfer::TransferResult::Ok
                   ? kExitOk
                   : kExitFailed;
      },
      "INDEX FILE");
}

int runExportLsi(CliContext& context) {
  return runOnRow(
      context, "export-lsi", 2, catalogue::ui::BTN_Export_LSI,
      [&context](CliDisk& disk, transfer::TransferContext& tctx, const RowArguments& args) {
        transfer::exportLsiClicked(tctx.manager);
        if (!pickFile(context, disk, "export-lsi", args.rest[0], args.index)) {
          transfer::lsiExportCancelClicked(tctx.manager);
          return kExitFailed;
        }
        return transfer::lsiExportOkClicked(tctx, args.rest[1]) == transfer::TransferResult::Ok
                   ? kExitOk
                   : kExitFailed;
      },
      "INDEX NAME FILE");
}

int runDelete(CliContext& context) {
  return runOnRow(
      context, "delete", 0, catalogue::ui::BTN_Delete,
      [](CliDisk&, transfer::TransferContext& tctx, const RowArguments&) {
        switch (transfer::deleteClicked(tctx.manager)) {
          case transfer::DeleteOutcome::Deleted:
            return kExitOk;
          case transfer::DeleteOutcome::FileDialog:
            // No on an LSI partition: the window would offer its files; delete-lsi does that.
            transfer::lsiDeleteCancelClicked(tctx.manager);
            return kExitFailed;
          default:
            return kExitFailed;
        }
      },
      "INDEX");
}

int runDeleteLsi(CliContext& context) {
  return runOnRow(
      context, "delete-lsi", 1, catalogue::ui::BTN_Delete,
      [&context](CliDisk& disk, transfer::TransferContext& tctx, const RowArguments& args) {
        if (!transfer::openLsiDeleteDialog(tctx.manager)) {
          std::fprintf(context.err,
                       "discvault-cli delete-lsi: the row with the entry index %u holds no LSI "
                       "file\n",
                       args.index);
          return kExitFailed;
        }
        if (!pickFile(context, disk, "delete-lsi", args.rest[0], args.index)) {
          transfer::lsiDeleteCancelClicked(tctx.manager);
          return kExitFailed;
        }
        const std::string question = "Delete the LSI file \"" + args.rest[0] +
                                     "\" of the row with the entry index " +
                                     std::to_string(args.index) + " ?";
        if (tctx.manager.view.showMessage(question, context.texts.messageText(kTextQuestion),
                                          kBoxYesNo) != kResultYes) {
          transfer::lsiDeleteCancelClicked(tctx.manager);
          return kExitFailed;
        }
        return transfer::lsiDeleteOkClicked(tctx.manager) ? kExitOk : kExitFailed;
      },
      "INDEX NAME");
}

}  // namespace dv::cli
