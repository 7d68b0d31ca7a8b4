// Small copier disks of every layout for the backup tests and benchmark: the same kinds of
// image the sample disks hold, but a few hundred sectors each, so a whole-disk backup and
// restore take milliseconds. `blank` gives the same layout with no image on it.
#pragma once

#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"

namespace dv::test {

// An LSI file the test loads with the program's own LSI load, after the disk is built: the
// export can only give back files that end the way .lsi files end (see writeLsiFile).
struct LsiLoad {
  uint32_t index;
  const char* name;
  uint32_t bytes;
};

struct BackupDisk {
  const char* name;
  builder::CopierDiskDescription (*describe)();
  std::vector<LsiLoad> lsiLoads;
};

// An .lsi file of `bytes` bytes (at least 600): the magic and name of the builder's LSI
// files, filler, and the trailer an LSI file ends with (0x02 ... 0x01 and 14 bytes), from
// which the export finds the file's end.
bool writeLsiFile(const std::string& path, const std::string& name, uint32_t bytes);

// CD copier, DVD copier (DVD, double layer DVD, Blu-ray, ISO), auto-size mode, AutoPartition,
// VizAdozod CD partitions, Simple FS with a chain of two LSI partitions, Simple FS with three
// pages of units.
const std::vector<BackupDisk>& backupDisks();

// The description with every partition's image removed.
builder::CopierDiskDescription blankOf(builder::CopierDiskDescription description);

// Builds `description` at `path`; false (with `error`) when the builder refuses it.
bool buildDisk(const builder::CopierDiskDescription& description, const std::string& path,
               builder::BuiltDisk& built, std::string& error);

}  // namespace dv::test
