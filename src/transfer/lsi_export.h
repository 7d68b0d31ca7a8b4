// Exporting one file of an LSI partition back to the PC: the file list box beside the
// partition list, then the copy. The table keeps no byte length, only whole sectors, so the
// length of the last piece comes from the content of the file's last sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/partition_list.h"
#include "lsi/lsi_table.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_result.h"

namespace dv::transfer {

// Bytes taken from the file's last sector (and the one after it): up to the first 0x01 that
// follows the first 0x02, and the 14 bytes after that 0x01; 527 without such a pair.
size_t lsiLastPieceBytes(const uint8_t* lastSector);

// The present files of the selected row's LSI partition, in slot order (the list box's
// entries in the same order). Empty when the row holds none.
lsi::LsiFileList lsiPresentFiles(catalogue::ManagerContext& ctx);

// BTN_Export_LSIClick: opens the file list box for the selected row in the busy layout.
// False without a selected row.
bool exportLsiClicked(catalogue::ManagerContext& ctx);
// LSIOKBtnClick: exports the file picked in the list box. Without a pick it says so and the
// box stays open; so it does when the save dialog is cancelled. `path` stands for the
// save dialog when not empty.
TransferResult lsiExportOkClicked(TransferContext& ctx, const std::string& path = {});
// LSICancelBtnClick.
void lsiExportCancelClicked(catalogue::ManagerContext& ctx);

}  // namespace dv::transfer
