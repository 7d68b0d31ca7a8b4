/*
 * Shows the manager window's transfer display on a terminal. InterruptGuard installs a SIGINT
 * handler that only sets a flag, and restores the previous handler when it is destroyed.
 * TerminalTransferView passes every call on to the session's view while noting the progress panel,
 * gauges and labels. In processPendingEvents, it turns a pending Ctrl-C into the abort request and
 * redraws the progress line once a second. TerminalTransfer builds the view, a manager context
 * over it, the buffers and the transfer context, attaches that context to the view, and holds the
 * guard for its own lifetime.
 */
#include "cli/terminal_transfer_view.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "catalogue/control_names.h"

namespace dv::cli {

namespace {

// The flag is written by the handler and read by the static methods; volatile sig_atomic_t keeps
// the handler's write visible. previousAction holds the handler that is put back on destruction.
volatile std::sig_atomic_t interruptFlag = 0;
struct sigaction previousAction {};

extern "C" void onInterrupt(int) {
  interruptFlag = 1;
}

}  // namespace

// A flag left from an earlier transfer is cleared before the handler is installed.
InterruptGuard::InterruptGuard() {
  interruptFlag = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns and the loop looks at the flag
  sigaction(SIGINT, &action, &previousAction);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptGuard::requested() {
  return interruptFlag != 0;
}

void InterruptGuard::clear() {
  interruptFlag = 0;
}

void InterruptGuard::raiseForTest() {
  interruptFlag = 1;
}

TerminalTransferView::TerminalTransferView(catalogue::ManagerView& inner, std::FILE* err,
                                           bool progressLine, bool verify)
    : inner_(inner), err_(err), drawLine_(progressLine), verify_(verify) {}

// Any progress line is erased first, so the box's text starts on a clean line.
int TerminalTransferView::showMessage(const std::string& text, const std::string& caption,
                                      int kind) {
  endLine();
  return inner_.showMessage(text, caption, kind);
}

// Showing the progress panel starts the rate clock and the one-second tick, and also lets
// processPendingEvents redraw. Hiding the panel erases the line.
void TerminalTransferView::setVisible(const std::string& control, bool visible) {
  if (control == catalogue::ui::Panel_Progress) {
    running_ = visible;
    if (visible) {
      started_ = lastTick_ = std::chrono::steady_clock::now();
    } else {
      endLine();
    }
  }
  inner_.setVisible(control, visible);
}

void TerminalTransferView::setText(const std::string& control, const std::string& text) {
  if (control == catalogue::ui::Label_Tracks) tracks_ = text;
  if (control == catalogue::ui::Label_Remain) remain_ = text;
  if (control == catalogue::ui::Label_Images) {
    images_ = text;
    // Without a progress line, each image still gets a line of its own.
    if (!drawLine_ && !text.empty()) {
      std::fprintf(err_, "%s\n", text.c_str());
      std::fflush(err_);
    }
  }
  inner_.setText(control, text);
}

bool TerminalTransferView::isChecked(const std::string& control) const {
  return control == catalogue::ui::CheckBox_Verify ? verify_ : inner_.isChecked(control);
}

// The sector gauge is stored relative to its minimum. The track gauge keeps its raw maximum and
// position.
void TerminalTransferView::setGauge(const std::string& gauge, int minimum, int maximum,
                                    int position) {
  if (gauge == catalogue::ui::PercentBar_Progress) {
    sectorsMax_ = maximum - minimum;
    sectorsDone_ = position - minimum;
  } else if (gauge == catalogue::ui::PercentBar_Track) {
    trackCount_ = maximum;
    trackDone_ = position;
  }
  inner_.setGauge(gauge, minimum, maximum, position);
}

void TerminalTransferView::stepGauge(const std::string& gauge, int by) {
  if (gauge == catalogue::ui::PercentBar_Track) trackDone_ += by;
  inner_.stepGauge(gauge, by);
}

// Ctrl-C is only acted on after attach, and redrawing happens only while the progress panel is
// visible.
void TerminalTransferView::processPendingEvents() {
  inner_.processPendingEvents();
  if (ctx_ != nullptr && InterruptGuard::requested()) {
    // Ctrl-C is the Abort button answered Yes.
    InterruptGuard::clear();
    ctx_->manager.manager.abortRequested = true;
  }
  if (!running_) return;
  const auto now = std::chrono::steady_clock::now();
  // The window's remaining-time timer ticks once a second; so does the line.
  if (now - lastTick_ >= std::chrono::seconds(1)) {
    lastTick_ = now;
    if (ctx_ != nullptr && ctx_->running != nullptr) ctx_->running->remainTimerTick();
    redraw();
  }
}

// The percentage is computed in 64 bits so that done × 100 cannot overflow an int; 1500 of 6000
// sectors gives 25%. The rate is bytes moved per second since the panel appeared, in units of 10^6
// bytes; 30,000,000 bytes in 10 s reads 3.0 MB/s. The track shows done + 1, capped at the count: 3
// of 10 prints "track 4/10", and 10 of 10 prints "10/10".
std::string TerminalTransferView::progressLine() const {
  char line[256];
  const int percent =
      sectorsMax_ > 0 ? static_cast<int>(int64_t{sectorsDone_} * 100 / sectorsMax_) : 0;
  double rate = 0;
  if (ctx_ != nullptr && ctx_->running != nullptr) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (seconds > 0) rate = static_cast<double>(ctx_->running->bytesMoved()) / seconds / 1e6;
  }
  std::snprintf(line, sizeof line, "track %d/%d  %3d%%  %.1f MB/s  %s",
                std::min(trackDone_ + 1, trackCount_), trackCount_, percent, rate, remain_.c_str());
  // A backup or restore puts "Image n/m" in front.
  return images_.empty() ? std::string(line) : images_ + "  " + line;
}

// A carriage return followed by an erase-line sequence rewrites the line in place. This is done
// only when standard error is a terminal.
void TerminalTransferView::redraw() {
  if (!drawLine_) return;
  std::fprintf(err_, "\r\033[K%s", progressLine().c_str());
  std::fflush(err_);
  lineShown_ = true;
}

void TerminalTransferView::endLine() {
  if (!lineShown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  lineShown_ = false;
}

// The members are built in their declared order: the view, then the manager context referring to
// it, the buffers, and the transfer context referring to both. The guard is built last and
// destroyed first. The progress line is drawn only when err is a terminal.
TerminalTransfer::TerminalTransfer(catalogue::ManagerContext& manager, std::FILE* err, bool verify)
    : view_(manager.view, err, ::isatty(fileno(err)) == 1, verify),
      ctx_{manager.layout, manager.state, manager.manager, manager.titles, view_},
      buffers_(std::make_unique<transfer::TransferBuffers>()),
      tctx_{ctx_, *buffers_, transfer::systemClock()} {
  view_.attach(tctx_);
}

}  // namespace dv::cli
