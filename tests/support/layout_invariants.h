// Drives the copier-layout operations over whatever a disk holds and says which of their
// promises broke. Shared by the damaged-disk test and the libFuzzer target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/layout.h"
#include "support/faulty_disk.h"

namespace dv::test {

struct LayoutExercise {
  std::vector<uint32_t> indexes;  // entries to ask about
  int32_t imageSize = 0;          // 2048-byte sectors, as a header would give it
  uint32_t unitSize = 0;          // for the auto-partition run sizing
  bool titleEditRan = false;
  bool writeRuns = true;  // also claim and free runs (they write the table area back)
};

// Runs readLayout, then usedExtent for every image kind, simpleFsRunEnd, fitRun and
// claimRun / freeRun for each index, then the disk audit. Returns one line per broken
// promise: extents that span no entry or entries past the table, run ends off a unit
// boundary, runs the table cannot hold, writes anywhere but the 16-sector table area, and
// any write at all by the audit.
std::vector<std::string> exerciseLayout(catalogue::LayoutContext& ctx,
                                        catalogue::LayoutState& state, test::FaultyDisk& target,
                                        const LayoutExercise& exercise);

}  // namespace dv::test
