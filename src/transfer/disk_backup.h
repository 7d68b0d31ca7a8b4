// The whole copier disk into a folder and back: every image exported with the format that
// exports it, a manifest with each file's SHA-256 beside them, and the way back onto a new or
// repaired copier disk through the ordinary load flows. The per-image steps are the manager
// window's own export, load and title flows; this file only chooses rows, names files, proves
// them with checksums and keeps the whole run to one busy layout with one overall gauge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/backup_manifest.h"
#include "transfer/transfer_engine.h"

namespace dv::transfer {

// Where restore put an image: its entry index in the backup and on the disk now.
struct RestorePlacement {
  uint32_t fromIndex = 0;
  uint32_t toIndex = 0;
  catalogue::ImageKind kind = catalogue::ImageKind::None;
  std::string file;  // the image's first file
};

struct BackupReport {
  size_t images = 0;   // images the run went through
  size_t copied = 0;   // backup: exported; restore: loaded; verify: matching
  size_t skipped = 0;  // backup: already in the folder with the right checksum
  // What a failure names: the file with a bad checksum, the images that differ, ...
  std::vector<std::string> problems;
  std::vector<RestorePlacement> placements;  // restore
};

// The folder that takes a run's files until each is complete.
inline constexpr const char* kPartialFolder = ".partial";

// "003-Install_Disc": the entry index and a readable form of the first title that is not
// empty (letters, digits, '.', '-' and '_'; anything else becomes '_'), or "003" alone.
std::string imageFileStem(uint32_t index, const catalogue::TitleTexts& titles);
// An LSI file's name as a file name of the PC: '/' and control characters become '_'.
std::string lsiFileName(const std::string& displayName);

// Backs up every image of the open disk into `dir` (created when missing). Files of images
// already backed up there with the right checksum are kept. Ok, or the result of the step
// that failed, its message shown.
TransferResult backupDisk(TransferContext& ctx, const std::string& dir, BackupReport& report);

// Checks every file of the backup against its manifest, writing nothing; Ok, FileError (no
// readable manifest) or BadFile (a missing file or a wrong checksum, named in `report`).
TransferResult checkBackupFolder(TransferContext& ctx, const std::string& dir,
                                 BackupManifest& manifest, BackupReport& report);

// Restores the backup in `dir` onto the open disk after checkBackupFolder passed and the
// user agreed: each image into its own entry where that partition is free, else into the
// next free one that takes it; then its titles. LSI partitions are loaded in chain order.
TransferResult restoreDisk(TransferContext& ctx, const std::string& dir, BackupReport& report);

// Reads every image of the manifest back from the disk and compares its checksums; Ok only
// when every one matches (the others are named in `report`).
TransferResult verifyDisk(TransferContext& ctx, const std::string& dir, BackupReport& report);

}  // namespace dv::transfer
