// The manager view of a transfer on a terminal. It stands in front of the session's view
// (rows, boxes and controls still go there) and adds what the window's transfer layout
// shows: one progress line redrawn in place while standard error is a terminal, the
// remaining time once a second, the Verify box from --verify, and Ctrl-C as the Abort
// button answered Yes.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "catalogue/manager_view.h"
#include "transfer/transfer_engine.h"

namespace dv::cli {

// SIGINT sets a flag instead of ending the program while the guard lives; the copy loop
// reads it after every chunk. A second Ctrl-C only sets the flag again.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool requested();
  static void clear();
  // For tests: what a Ctrl-C would do.
  static void raiseForTest();
};

class TerminalTransferView : public catalogue::ManagerView {
 public:
  TerminalTransferView(catalogue::ManagerView& inner, std::FILE* err, bool progressLine,
                       bool verify);

  // Set once the transfer context exists: the running engine and the abort flag.
  void attach(transfer::TransferContext& ctx) { ctx_ = &ctx; }

  int showMessage(const std::string& text, const std::string& caption, int kind) override;
  void setVisible(const std::string& control, bool visible) override;
  void setEnabled(const std::string& control, bool enabled) override {
    inner_.setEnabled(control, enabled);
  }
  bool isEnabled(const std::string& control) const override { return inner_.isEnabled(control); }
  void setText(const std::string& control, const std::string& text) override;
  std::string text(const std::string& control) const override { return inner_.text(control); }
  bool isChecked(const std::string& control) const override;
  void setGauge(const std::string& gauge, int minimum, int maximum, int position) override;
  void stepGauge(const std::string& gauge, int by) override;
  void beginUpdate() override { inner_.beginUpdate(); }
  void endUpdate() override { inner_.endUpdate(); }
  void clearRows() override { inner_.clearRows(); }
  int addRow(const catalogue::ListRow& row) override { return inner_.addRow(row); }
  int rowCount() const override { return inner_.rowCount(); }
  catalogue::ListRow row(int index) const override { return inner_.row(index); }
  void selectRow(int index) override { inner_.selectRow(index); }
  int selectedRow() const override { return inner_.selectedRow(); }
  bool chooseFile(const std::string& dialog, std::string& path) override {
    return inner_.chooseFile(dialog, path);
  }
  void setListItems(const std::string& control, const std::vector<std::string>& items) override {
    inner_.setListItems(control, items);
  }
  int selectedListItem(const std::string& control) const override {
    return inner_.selectedListItem(control);
  }
  void setWaitCursor(bool wait) override { inner_.setWaitCursor(wait); }
  void processPendingEvents() override;

  // The progress line as it stands (also when it is not drawn).
  std::string progressLine() const;

 private:
  void redraw();
  void endLine();

  catalogue::ManagerView& inner_;
  std::FILE* err_;
  bool drawLine_;
  bool verify_;
  transfer::TransferContext* ctx_ = nullptr;
  bool lineShown_ = false;
  std::string tracks_, remain_, images_;
  int trackDone_ = 0, trackCount_ = 0;
  int sectorsDone_ = 0, sectorsMax_ = 0;
  std::chrono::steady_clock::time_point started_{}, lastTick_{};
  bool running_ = false;
};

// What a CLI transfer runs in: the terminal view in front of the disk's view, the flow
// contexts over it, the transfer buffers, and Ctrl-C taken as the Abort button.
class TerminalTransfer {
 public:
  TerminalTransfer(catalogue::ManagerContext& manager, std::FILE* err, bool verify);
  TerminalTransfer(const TerminalTransfer&) = delete;
  TerminalTransfer& operator=(const TerminalTransfer&) = delete;
  transfer::TransferContext& context() { return tctx_; }

 private:
  TerminalTransferView view_;
  catalogue::ManagerContext ctx_;
  std::unique_ptr<transfer::TransferBuffers> buffers_;
  transfer::TransferContext tctx_;
  InterruptGuard interrupt_;
};

}  // namespace dv::cli
