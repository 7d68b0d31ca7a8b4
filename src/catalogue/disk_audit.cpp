#include "catalogue/disk_audit.h"

namespace dv::catalogue {

DiskAudit auditDisk(LayoutContext& ctx, LayoutState& state) {
  DiskAudit audit;
  audit.copierDisk = locateLayout(ctx, state);
  // The checks themselves come with the `check` command.
  return audit;
}

std::string findingLine(const AuditFinding& finding) {
  return (finding.where == AuditFinding::Where::Entry ? "entry " : "sector ") +
         std::to_string(finding.number) + ": " + finding.text;
}

}  // namespace dv::catalogue
