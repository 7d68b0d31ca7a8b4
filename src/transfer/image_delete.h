// Deleting the image of a partition, and single files of an LSI partition. Deleting never
// touches the image's data: it destroys the image header and the title block so that the
// partition lists as empty, gives the units back on auto-partition and Simple FS disks, and
// takes an LSI partition out of the disk's LSI chain. Answering No on an LSI partition that
// holds files opens the list of its files instead; No never deletes anything.
#pragma once

#include "catalogue/partition_list.h"

namespace dv::transfer {

enum class DeleteOutcome {
  Nothing,     // no selected row
  Declined,    // the user answered No (and there was no file list to open)
  FileDialog,  // No on an LSI partition with files: the file list box is open
  Deleted,
  Refused,  // a damaged table or chain (message 159), or a write failed (its box was shown)
};

// BTN_DeleteClick for the selected row.
DeleteOutcome deleteClicked(catalogue::ManagerContext& ctx);

// Opens the LSI file delete dialog for the selected row: false, and nothing changed, when
// the partition holds no present file.
bool openLsiDeleteDialog(catalogue::ManagerContext& ctx);
// LSIOKBtnDelClick: marks the file picked in the list box deleted, keeping its room for a
// later file of at most its length. Without a pick it says so. The dialog closes either
// way. True when the file was deleted.
bool lsiDeleteOkClicked(catalogue::ManagerContext& ctx);
// LSICancelBtnDelClick.
void lsiDeleteCancelClicked(catalogue::ManagerContext& ctx);

}  // namespace dv::transfer
