// Scripted stand-ins for the main and manager windows: they keep every control's state by
// name, the list rows and the boxes shown, so a flow test reads back what a user would see.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/device_discovery.h"
#include "catalogue/manager_view.h"
#include "support/scripted_messages.h"

namespace dv::test {

struct FakeButton {
  bool visible = false;
  bool pressed = false;
  std::string caption;
  std::string hint;
};

class FakeMainView : public catalogue::MainView {
 public:
  void setHostButton(int index, bool visible, const std::string& caption) override;
  void pressHostButton(int index) override;
  void setTargetButton(int index, bool visible, const std::string& caption,
                       const std::string& hint) override;
  void pressTargetButton(int index) override;
  void setTargetLists(const std::vector<std::string>& targets,
                      const std::vector<std::string>& luns) override;
  void setManageEnabled(bool enabled) override { manageEnabled = enabled; }
  void closeWindow() override { closed = true; }

  int visibleHostButtons() const;
  int visibleTargetButtons() const;

  std::map<int, FakeButton> hosts, targets;
  std::vector<std::string> targetList, lunList;
  bool manageEnabled = false;
  bool closed = false;
};

class FakeManagerView : public catalogue::ManagerView {
 public:
  int showMessage(const std::string& text, const std::string& caption, int kind) override {
    return messages.showMessage(text, caption, kind);
  }
  void setVisible(const std::string& control, bool visible) override {
    known(control);
    shown[control] = visible;
  }
  void setEnabled(const std::string& control, bool enabled) override {
    known(control);
    enabled_[control] = enabled;
  }
  // Controls never touched count as enabled, as a window's controls start.
  bool isEnabled(const std::string& control) const override;
  // Controls never touched count as visible.
  bool isVisible(const std::string& control) const;
  void setText(const std::string& control, const std::string& text) override {
    known(control);
    texts[control] = text;
  }
  std::string text(const std::string& control) const override;
  bool isChecked(const std::string& control) const override {
    known(control);
    auto it = checked.find(control);
    return it != checked.end() && it->second;
  }
  void setGauge(const std::string& gauge, int minimum, int maximum, int position) override;
  void stepGauge(const std::string& gauge, int by) override {
    known(gauge);
    gauges[gauge].position += by;
  }
  void beginUpdate() override { ++updates; }
  void endUpdate() override { --updates; }
  void clearRows() override {
    rows.clear();
    selected = -1;
  }
  int addRow(const catalogue::ListRow& row) override;
  int rowCount() const override { return static_cast<int>(rows.size()); }
  catalogue::ListRow row(int index) const override;
  void selectRow(int index) override { selected = index; }
  int selectedRow() const override { return selected; }
  bool chooseFile(const std::string& dialog, std::string& path) override;
  void setWaitCursor(bool wait) override { waitDepth += wait ? 1 : -1; }
  // Runs `onEvents` as the user's clicks between rows would run.
  void processPendingEvents() override {
    ++eventsProcessed;
    if (onEvents) onEvents();
  }

  // The rows' captions, in list order.
  std::vector<std::string> captions() const;

  struct Gauge {
    int minimum = 0, maximum = 100, position = 0;
  };
  ScriptedMessages messages;
  std::map<std::string, bool> shown;
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> checked;
  std::map<std::string, Gauge> gauges;
  std::vector<catalogue::ListRow> rows;
  std::deque<std::string> files;  // answers of chooseFile; empty: cancelled
  int selected = -1;
  int updates = 0;
  int waitDepth = 0;
  int eventsProcessed = 0;
  std::function<void()> onEvents;

 private:
  // A flow that names a control the window does not have fails the test that runs it.
  static void known(const std::string& control);

  std::map<std::string, bool> enabled_;
};

}  // namespace dv::test
