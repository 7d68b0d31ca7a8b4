/*
 * Opens a copier image the way the manager window does and lets tests find rows by entry index.
 * The constructor runs openManager over the device stack, then clears the target's writes and the
 * shown boxes. Afterwards a test sees only what its own steps caused.
 */
#include "support/opened_manager.h"

#include "catalogue/manager_handlers.h"

namespace dv::test {

OpenedManager::OpenedManager(const std::string& path) : stack({path}) {
  device.address = stack.address(0);
  manager.firstLoad = true;
  // When the disk stack failed, openManager is never called and opened stays false.
  opened = stack.ok() && catalogue::openManager(ctx);
  if (stack.ok()) stack.target(0).clearWrites();
  view.messages.shown.clear();
}

void OpenedManager::select(int row) {
  view.selectRow(row);
  catalogue::selectPartitionRow(ctx, row);
}

bool OpenedManager::selectEntry(uint32_t index) {
  const std::string wanted = std::to_string(index);
  for (int r = 0; r < view.rowCount(); ++r) {
    // A row matches when the entry-index column holds the index as decimal text; the first
    // matching row wins.
    if (view.rows[static_cast<size_t>(r)].subItems[catalogue::kSubEntryIndex] == wanted) {
      select(r);
      return true;
    }
  }
  return false;
}

std::string OpenedManager::usedStatus(uint32_t index) const {
  const std::string wanted = std::to_string(index);
  for (const catalogue::ListRow& r : view.rows) {
    if (r.subItems[catalogue::kSubEntryIndex] == wanted)
      return r.subItems[catalogue::kSubUsedStatus];
  }
  return "(no row)";
}

std::vector<std::string> OpenedManager::boxTexts() const {
  std::vector<std::string> out;
  for (const ShownMessage& m : view.messages.shown) out.push_back(m.text);
  return out;
}

}  // namespace dv::test
