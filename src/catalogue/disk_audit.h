// A read-only audit of a copier disk: the checks `discvault-cli check` prints and the tests
// hold after every write flow. It reads the disk through the context's commands and never
// writes; every disk the builder makes passes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/layout.h"

namespace dv::catalogue {

struct AuditFinding {
  enum class Where { Entry, Sector };
  Where where = Where::Entry;
  uint64_t number = 0;  // the entry index, or the sector where no entry is concerned
  std::string text;     // plain words, without the "entry N: " lead
};

struct DiskAudit {
  bool copierDisk = false;  // false: no copier layout was found, nothing else was checked
  std::vector<AuditFinding> findings;
  bool sound() const { return copierDisk && findings.empty(); }
};

// Locates and reads the layout into `state`, then checks it: the table and its second copy,
// entries and runs against each other and the disk, Simple FS run links, image headers
// against their extents, LSI tables and the LSI chain. Reads only, through a read cache of
// its own; a disk that takes no 16-byte commands is read with the 10-byte forms, and the
// device selection's command width is left as it was. Findings come sorted: sector findings
// first, then by entry.
DiskAudit auditDisk(LayoutContext& ctx, LayoutState& state);

// "entry N: text" or "sector S: text".
std::string findingLine(const AuditFinding& finding);

}  // namespace dv::catalogue
