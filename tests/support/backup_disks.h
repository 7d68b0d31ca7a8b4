// Small copier disks of every layout for the backup tests and benchmark: the same kinds of
// image the sample disks hold, but a few hundred sectors each, so a whole-disk backup and
// restore take milliseconds. `blank` gives the same layout with no image on it.
#pragma once

#include <string>
#include <vector>

#include "builder/copier_disk_builder.h"

namespace dv::test {

struct BackupDisk {
  const char* name;
  builder::CopierDiskDescription (*describe)();
};

// CD copier, DVD copier (DVD, double layer DVD, Blu-ray, ISO), auto-size mode, AutoPartition,
// VizAdozod CD partitions, Simple FS with a chain of two LSI partitions.
const std::vector<BackupDisk>& backupDisks();

// The description with every partition's image removed.
builder::CopierDiskDescription blankOf(builder::CopierDiskDescription description);

// Builds `description` at `path`; false (with `error`) when the builder refuses it.
bool buildDisk(const builder::CopierDiskDescription& description, const std::string& path,
               builder::BuiltDisk& built, std::string& error);

}  // namespace dv::test
