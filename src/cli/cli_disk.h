// A copier disk opened for a CLI command the way the windows open it: the disk session the
// windows use, with the device from --device A:T:L or the one the main window chooses, and
// the partition list kept in a view without windows.
#pragma once

#include <cassert>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/control_names.h"
#include "catalogue/device_discovery.h"
#include "catalogue/disk_session.h"
#include "catalogue/manager_view.h"
#include "cli/commands.h"
#include "scsi/read_cache.h"

namespace dv::cli {

// The list and the controls as plain data; boxes go to the CLI's message port.
class CliManagerView : public catalogue::ManagerView {
 public:
  explicit CliManagerView(MessagePort& messages) : messages_(messages) {}

  int showMessage(const std::string& text, const std::string& caption, int kind) override {
    return messages_.showMessage(text, caption, kind);
  }
  void setVisible(const std::string& control, bool) override { known(control); }
  void setEnabled(const std::string& control, bool enabled) override {
    known(control);
    enabled_[control] = enabled;
  }
  bool isEnabled(const std::string& control) const override;
  void setText(const std::string& control, const std::string& text) override {
    known(control);
    texts_[control] = text;
  }
  std::string text(const std::string& control) const override;
  bool isChecked(const std::string& control) const override {
    return control == catalogue::ui::CheckBox_Verify && verify_;
  }
  void setVerify(bool verify) { verify_ = verify; }
  void setGauge(const std::string& gauge, int, int, int) override { known(gauge); }
  void stepGauge(const std::string& gauge, int) override { known(gauge); }
  void beginUpdate() override {}
  void endUpdate() override {}
  void clearRows() override { rows_.clear(); }
  int addRow(const catalogue::ListRow& row) override;
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  catalogue::ListRow row(int index) const override;
  void selectRow(int index) override { selected_ = index; }
  int selectedRow() const override { return selected_; }
  bool chooseFile(const std::string&, std::string&) override { return false; }
  // The LSI file list box: its entries, and the one a command picked by name.
  void setListItems(const std::string&, const std::vector<std::string>& items) override {
    listItems_ = items;
    listSelected_ = -1;
  }
  int selectedListItem(const std::string&) const override { return listSelected_; }
  const std::vector<std::string>& listItems() const { return listItems_; }
  void selectListItem(int index) { listSelected_ = index; }
  void setWaitCursor(bool) override {}
  void processPendingEvents() override {}

 private:
  // Every name a flow uses is one of the window's; a misspelt one stops a debug build.
  static void known([[maybe_unused]] const std::string& control) {
    assert(catalogue::ui::isManagerControl(control));
  }

  MessagePort& messages_;
  std::map<std::string, bool> enabled_;
  std::map<std::string, std::string> texts_;
  std::vector<catalogue::ListRow> rows_;
  int selected_ = -1;
  bool verify_ = false;
  std::vector<std::string> listItems_;
  int listSelected_ = -1;
};

// The main window without a window: discovery's buttons lead nowhere, only its choice counts.
class CliMainView : public catalogue::MainView {
 public:
  void setHostButton(int, bool, const std::string&) override {}
  void pressHostButton(int) override {}
  void setTargetButton(int, bool, const std::string&, const std::string&) override {}
  void pressTargetButton(int) override {}
  void setTargetLists(const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void setManageEnabled(bool) override {}
  void closeWindow() override {}
};

class CliDisk {
 public:
  // Reading records only (list, info, titles): the whole command is one flow, and every read
  // of the disk goes through one read cache that ends with the command.
  enum class Reads { Direct, Cached };

  explicit CliDisk(CliContext& cli, Reads reads = Reads::Direct);

  // Chooses the device (`deviceText` "A:T:L", or empty for the main window's choice) and
  // opens it. On failure `exitCode` is the status to end with (2 no copier disk or a bad
  // address, 1 a layout that is not recognised) and `error` says why, unless the box that
  // says so has already been shown (no copier disk: message 154).
  // `page` > 1 lists that page of a Simple FS disk straight away (see showPage); page 0
  // lists nothing, for a command that looks at one row (findRow then reads that row alone).
  bool open(const std::string& deviceText, std::string& error, int& exitCode, unsigned page = 1);
  // Lists page `page` of a Simple FS disk (0: stay). False with `error` set, or empty when
  // the flow has shown its own box.
  bool showPage(unsigned page, std::string& error);

  // The row whose entry index is `index`, on whichever page of a Simple FS disk holds it.
  std::optional<catalogue::SelectedRow> findRow(uint32_t index) {
    return listed_ ? session_.findRow(view_, index) : session_.rowOfEntry(view_, index);
  }

  // Selects the row of entry `index` as a click in the list would (the buttons follow).
  bool selectRow(uint32_t index) { return session_.selectRow(view_, index); }

  // Opens the disk and selects the row of entry `index` as a user would. kExitOk when the
  // row is ready; otherwise the status `command` ends with, once standard error says why.
  int openRow(const char* command, const std::string& deviceText, uint32_t index);
  // kExitOk when the window offers `button` for the selected row, else kExitFailed (said).
  int offers(const char* command, uint32_t index, const char* button);
  // Both, as a user would before pressing `button`.
  int openRowFor(const char* command, const std::string& deviceText, uint32_t index,
                 const char* button) {
    const int status = openRow(command, deviceText, index);
    return status != kExitOk ? status : offers(command, index, button);
  }

  catalogue::DiskSession& session() { return session_; }
  // The manager flows' context over this disk and its view, for as long as the disk is open.
  catalogue::ManagerContext& managerContext() { return managerCtx_; }
  CliManagerView& view() { return view_; }

 private:
  CliContext& cli_;
  std::optional<scsi::ReadCache> cache_;
  CliManagerView view_;
  catalogue::DiskSession session_;
  catalogue::ManagerContext managerCtx_;
  bool listed_ = true;  // open built a page of the list
};

// "A:T:L" with each part 0..255.
bool parseDeviceAddress(const std::string& text, scsi::DeviceAddress& address);

}  // namespace dv::cli
