/*
 * Runs the manager window's flows against one copier disk for the CLI. CliManagerView keeps the
 * rows, texts and enabled states in place of a window, and parseDeviceAddress reads an A:T:L
 * address. CopierDiskSession builds the layout, manager and title-flow contexts over its own
 * device and view. open must succeed before showPage, findRow or selectRow, because they read the
 * manager state and the list rows that openManager fills. Rows are matched by the text in their
 * entry-index column; on a Simple FS disk, a row that is not on the current page is reached by
 * switching page and refreshing the list.
 */
#include "cli/copier_disk_session.h"

#include <algorithm>
#include <charconv>

#include "base/number_text.h"
#include "catalogue/device_discovery.h"

namespace dv::cli {

// A control that was never set counts as enabled.
bool CliManagerView::isEnabled(const std::string& control) const {
  auto it = enabled_.find(control);
  return it == enabled_.end() || it->second;
}

// A control whose text was never set reads as an empty string.
std::string CliManagerView::text(const std::string& control) const {
  auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

// Rows are only appended, so the returned position is the new row's index in rows_.
int CliManagerView::addRow(const catalogue::ListRow& row) {
  rows_.push_back(row);
  return static_cast<int>(rows_.size()) - 1;
}

// An index outside 0..rowCount()-1 yields a default-constructed row instead of failing.
catalogue::ListRow CliManagerView::row(int index) const {
  if (index < 0 || index >= rowCount()) return {};
  return rows_[static_cast<size_t>(index)];
}

// Accepts exactly three decimal numbers from 0 to 255, separated by colons, with nothing after
// them. For example, "1:4:0" gives {1, 4, 0}, while "1:4", "1:256:0" and "1:4:0x" are refused.
// `address` is written only on success.
bool parseDeviceAddress(const std::string& text, scsi::DeviceAddress& address) {
  unsigned parts[3] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || next == p || parts[i] > 255) return false;
    p = next;
    if (i < 2) {
      if (p == end || *p != ':') return false;
      ++p;
    }
  }
  if (p != end) return false;
  address = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
             static_cast<uint8_t>(parts[2])};
  return true;
}

// The contexts hold references into this session (device_, the state, manager_, titles_ and
// view_), so they are usable only while the session lives. Because view_ is built on the message
// port, boxes raised by the flows reach the terminal.
CopierDiskSession::CopierDiskSession(CliContext& cli) : cli_(cli), view_(cli.messages) {
  // Boxes of the flows go through the view, so the CLI prints them like any other.
  layoutCtx_ = std::make_unique<catalogue::LayoutContext>(
      catalogue::LayoutContext{cli.devices.commands(), device_, cli.texts, view_});
  managerCtx_ = std::make_unique<catalogue::ManagerContext>(
      catalogue::ManagerContext{*layoutCtx_, *state_, manager_, titles_, view_});
  titleFlow_ = std::make_unique<catalogue::TitleFlowContext>(
      catalogue::TitleFlowContext{*layoutCtx_, *state_, titles_});
}

bool CopierDiskSession::open(const std::string& deviceText, std::string& error, int& exitCode) {
  // The exit code starts as a usage error, so both a malformed --device and a missing disk return
  // 2. Only a layout that openManager rejects returns 1.
  exitCode = kExitUsage;
  scsi::DiskCommands& commands = cli_.devices.commands();
  bool found = false;
  if (!deviceText.empty()) {
    if (!parseDeviceAddress(deviceText, device_.address)) {
      error = "--device wants ADAPTER:TARGET:LUN, not " + deviceText;
      return false;
    }
    // An explicitly named device is accepted when readCapacity reports a nonzero sector count; it
    // is not checked for being a copier disk here.
    found = commands.readCapacity(device_.address).sectorCount != 0;  // something answers
  } else {
    // The main window chooses the highest-numbered adapter that holds a copier disk, then
    // that adapter's first copier disk.
    for (int adapter = std::min(commands.adapterCount(), catalogue::kScannedAdapters) - 1;
         adapter >= 0 && !found; --adapter) {
      // The adapter count is capped at kScannedAdapters and scanned downward. The first adapter
      // with a hit ends the loop, and its first found disk is taken.
      std::vector<catalogue::FoundDisk> disks =
          catalogue::findCopierDisks(commands, cli_.texts, adapter, 1);
      if (!disks.empty()) {
        device_.address = disks.front().address;
        found = true;
      }
    }
  }
  if (!found) {
    // The same words the main window ends with.
    cli_.messages.showMessage(cli_.texts.messageText(154), cli_.texts.messageText(1), kBoxError);
    return false;
  }
  manager_.firstLoad = true;
  if (!catalogue::openManager(*managerCtx_)) {
    error = "the disk's layout is not recognised";
    exitCode = kExitFailed;
    return false;
  }
  exitCode = kExitOk;
  return true;
}

bool CopierDiskSession::showPage(unsigned page, std::string& error) {
  // Page 0 means that no page was asked for. The page already shown needs no refresh.
  if (page == 0 || page == manager_.currentPage) return true;
  // Only a Simple FS disk has pages. With pageCount 0, the message still reads "1 page(s)".
  if (state_->diskKind != catalogue::DiskKind::SimpleFs || page > manager_.pageCount) {
    error =
        "the disk has " + std::to_string(std::max<unsigned>(manager_.pageCount, 1)) + " page(s)";
    return false;
  }
  manager_.currentPage = static_cast<uint8_t>(page);
  return catalogue::refreshPartitionList(*managerCtx_, 0);
}

// Scans only the rows now in the view. The first and count columns are parsed from their decimal
// text.
std::optional<catalogue::SelectedRow> CopierDiskSession::rowOnCurrentPage(uint32_t index) {
  const std::string wanted = std::to_string(index);
  for (int i = 0; i < view_.rowCount(); ++i) {
    const catalogue::ListRow row = view_.row(i);
    if (row.subItems[catalogue::kSubEntryIndex] != wanted) continue;
    catalogue::SelectedRow selected;
    selected.entryIndex = index;
    selected.firstSector = decimalValue(row.subItems[catalogue::kSubFirstSector]);
    selected.sectorCount = decimalValue(row.subItems[catalogue::kSubSectorCount]);
    return selected;
  }
  return std::nullopt;
}

// Tries the current page first. Index 0 is refused because it would compute page 0. If the
// computed page is already current, the row is simply absent. For example, index 250 gives (250 +
// 99) / 100 = page 3.
std::optional<catalogue::SelectedRow> CopierDiskSession::findRow(uint32_t index) {
  if (std::optional<catalogue::SelectedRow> row = rowOnCurrentPage(index)) return row;
  if (state_->diskKind != catalogue::DiskKind::SimpleFs || index == 0) return std::nullopt;
  // Page p lists entries p * 100 - 99 .. p * 100.
  const uint32_t page = (index + catalogue::kPageEntries - 1) / catalogue::kPageEntries;
  if (page > manager_.pageCount || page == manager_.currentPage) return std::nullopt;
  manager_.currentPage = static_cast<uint8_t>(page);
  if (!catalogue::refreshPartitionList(*managerCtx_, 0)) return std::nullopt;
  return rowOnCurrentPage(index);
}

// findRow may switch page, so the view is scanned again to learn the row's position there. That
// position is then selected both in the view and in the manager flow.
bool CopierDiskSession::selectRow(uint32_t index) {
  if (!findRow(index)) return false;
  const std::string wanted = std::to_string(index);
  for (int i = 0; i < view_.rowCount(); ++i) {
    if (view_.row(i).subItems[catalogue::kSubEntryIndex] != wanted) continue;
    view_.selectRow(i);
    catalogue::selectPartitionRow(*managerCtx_, i);
    return true;
  }
  return false;
}

}  // namespace dv::cli
