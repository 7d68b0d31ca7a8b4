/*
 * Implements the session's constructors and the thin wrappers over the manager and discovery
 * flows. Each wrapper builds a fresh context over the view it is given, bound to this session's
 * device, layout, manager and title state, then calls the flow. Rows the flows find are turned
 * into a SelectedRow by selectedRowOf, which reads the row's sub-item texts as decimal numbers.
 */
#include "catalogue/disk_session.h"

#include <algorithm>

#include <string>

#include "base/number_text.h"

namespace dv::catalogue {

// The same commands object also serves as the layout context's sector commands.
DiskSession::DiskSession(scsi::DiskCommands& commands, app::TextTable& texts, MessagePort& messages)
    : DiskSession(commands, commands, texts, messages) {}

DiskSession::DiskSession(scsi::DiskCommands& commands, scsi::SectorCommands& sectors,
                         app::TextTable& texts, MessagePort& messages)
    : commands_(commands), layoutContext_{sectors, device_, texts, messages} {}

ManagerContext DiskSession::managerContext(ManagerView& view) {
  // layout_ is created with the session, so the dereference always has a state behind it.
  return {layoutContext_, *layout_, manager_, titles_, view};
}

TitleFlowContext DiskSession::titleContext() {
  return {layoutContext_, *layout_, titles_};
}

DiscoveryContext DiskSession::discoveryContext(MainView& view) {
  return {commands(), device_, texts(), messages(), view, discovery_};
}

bool DiskSession::chooseDevice(MainView& view) {
  DiscoveryContext ctx = discoveryContext(view);
  return listAdapters(ctx);
}

bool DiskSession::openManager(ManagerView& view, uint8_t page) {
  // Set before the context is built, so the flow locates the layout and probes the width as on a
  // first showing.
  manager_.firstLoad = true;
  ManagerContext ctx = managerContext(view);
  return catalogue::openManager(ctx, page);
}

SelectedRow DiskSession::selectedRowOf(const ListRow& row) {
  SelectedRow selected;
  selected.entryIndex = static_cast<uint32_t>(decimalValue(row.subItems[kSubEntryIndex]));
  selected.firstSector = decimalValue(row.subItems[kSubFirstSector]);
  selected.sectorCount = decimalValue(row.subItems[kSubSectorCount]);
  // A row whose data is 0 still counts as one entry.
  selected.entries = std::max<uint32_t>(row.data, 1);
  return selected;
}

std::optional<SelectedRow> DiskSession::selectedRow(const ManagerView& view) {
  const int index = view.selectedRow();
  // A negative index means nothing is selected.
  if (index < 0) return std::nullopt;
  return selectedRowOf(view.row(index));
}

std::optional<SelectedRow> DiskSession::findRow(ManagerView& view, uint32_t index) {
  ManagerContext ctx = managerContext(view);
  // A negative result means no row starts at that entry.
  const int row = showEntryRow(ctx, index);
  if (row < 0) return std::nullopt;
  return selectedRowOf(view.row(row));
}

std::optional<SelectedRow> DiskSession::rowOfEntry(ManagerView& view, uint32_t index) {
  ManagerContext ctx = managerContext(view);
  std::optional<ListRow> row = rowAt(ctx, index);
  if (!row) return std::nullopt;
  return selectedRowOf(*row);
}

bool DiskSession::selectRow(ManagerView& view, uint32_t index) {
  ManagerContext ctx = managerContext(view);
  return selectEntryRow(ctx, index);
}

}  // namespace dv::catalogue
