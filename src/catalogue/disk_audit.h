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

// Locates and reads the layout into `state`, then checks it. Reads only.
DiskAudit auditDisk(LayoutContext& ctx, LayoutState& state);

// "entry N: text" or "sector S: text".
std::string findingLine(const AuditFinding& finding);

}  // namespace dv::catalogue
