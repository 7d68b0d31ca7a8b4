/*
 * Gives the CLI commands the manager window's flows without a window. CliManagerView records the
 * rows, texts and button states that the flows set. CliDisk owns a disk session: it opens a device
 * and a page, selects a row, and checks the button that a command mirrors. Commands call open or
 * openRow first, and showPage, offers and the view's queries then read the state that opening
 * left.
 */
#include "cli/cli_disk.h"

#include <cstdio>

#include <algorithm>
#include <charconv>

namespace dv::cli {

bool CliManagerView::isEnabled(const std::string& control) const {
  auto it = enabled_.find(control);
  // A control the flows never set counts as enabled.
  return it == enabled_.end() || it->second;
}

std::string CliManagerView::text(const std::string& control) const {
  auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

int CliManagerView::addRow(const catalogue::ListRow& row) {
  rows_.push_back(row);
  return static_cast<int>(rows_.size()) - 1;
}

catalogue::ListRow CliManagerView::row(int index) const {
  if (index < 0 || index >= rowCount()) return {};
  return rows_[static_cast<size_t>(index)];
}

// Example: "1:0:2" gives adapter 1, target 0 and LUN 2, while "1:0", "1:0:2x", "256:0:0" and
// "-1:0:0" are refused. `address` is written only on success.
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

namespace {

scsi::SectorCommands& sectorCommands(scsi::DiskCommands& commands,
                                     std::optional<scsi::ReadCache>& cache) {
  if (cache) return *cache;
  return commands;
}

}  // namespace

// session_ is given the cache when reads are Cached, so cache_ has to be built before it.
// managerCtx_ in turn comes from the session and the view.
CliDisk::CliDisk(CliContext& cli, Reads reads)
    : cli_(cli),
      cache_(reads == Reads::Cached ? std::make_optional<scsi::ReadCache>(cli.devices.commands())
                                    : std::nullopt),
      view_(cli.messages),
      session_(cli.devices.commands(), sectorCommands(cli.devices.commands(), cache_), cli.texts,
               cli.messages),
      managerCtx_(session_.managerContext(view_)) {}

bool CliDisk::open(const std::string& deviceText, std::string& error, int& exitCode,
                   unsigned page) {
  // Every return before the layout is read keeps the usage code, and only a layout that is not
  // recognised turns it into failure.
  exitCode = kExitUsage;
  if (!deviceText.empty()) {
    scsi::DeviceAddress& address = session_.device().address;
    if (!parseDeviceAddress(deviceText, address)) {
      error = "--device wants ADAPTER:TARGET:LUN, not " + deviceText;
      return false;
    }
    // Nothing answers there.
    if (session_.layoutContext().commands.readCapacity(address).sectorCount == 0) {
      // The same words the main window ends with.
      cli_.messages.showMessage(cli_.texts.messageText(154), cli_.texts.messageText(1), kBoxError);
      return false;
    }
  } else {
    CliMainView mainView;
    if (!session_.chooseDevice(mainView)) return false;  // message 154 has been shown
  }
  // Pages above 255 fall back to 1, and page 0 is passed on as 0 and leaves listed_ false.
  const uint8_t first = static_cast<uint8_t>(page <= 255 ? page : 1);
  listed_ = first != 0;
  if (!session_.openManager(view_, first)) {
    error = "the disk's layout is not recognised";
    exitCode = kExitFailed;
    return false;
  }
  exitCode = kExitOk;
  return true;
}

bool CliDisk::showPage(unsigned page, std::string& error) {
  catalogue::ManagerState& manager = session_.manager();
  // Page 0, or the page already shown, needs no refresh. Only Simple FS disks have more than one
  // page, and the error names at least one page even when the count is 0.
  if (page == 0 || page == manager.currentPage) return true;
  if (session_.layoutState().diskKind != catalogue::DiskKind::SimpleFs ||
      page > manager.pageCount) {
    error = "the disk has " + std::to_string(std::max<unsigned>(manager.pageCount, 1)) + " page(s)";
    return false;
  }
  manager.currentPage = static_cast<uint8_t>(page);
  return catalogue::refreshPartitionList(managerCtx_, 0);
}

int CliDisk::openRow(const char* command, const std::string& deviceText, uint32_t index) {
  std::string error;
  int exitCode = kExitOk;
  if (!open(deviceText, error, exitCode)) {
    // An empty error means a message box has already said why, so nothing more is printed.
    if (!error.empty()) std::fprintf(cli_.err, "discvault-cli %s: %s\n", command, error.c_str());
    return exitCode;
  }
  if (!selectRow(index)) {
    std::fprintf(cli_.err, "discvault-cli %s: no partition row has the entry index %u\n", command,
                 index);
    return kExitFailed;
  }
  return kExitOk;
}

int CliDisk::offers(const char* command, uint32_t index, const char* button) {
  if (!view_.isEnabled(button)) {
    std::fprintf(cli_.err,
                 "discvault-cli %s: the row with the entry index %u does not take this command "
                 "(the window's button is off for the image it holds)\n",
                 command, index);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace dv::cli
