/*
 * Implements the fake windows' state keeping: the main view keeps its buttons in maps keyed by
 * index, created on first set, and the manager view keeps control states in maps keyed by control
 * name. Every manager call that names a control checks the name against the manager window's
 * control list first and aborts the test on an unknown one. Reading a control never set falls back
 * to the state a fresh window shows.
 */
#include "support/fake_views.h"

#include <cstdio>
#include <cstdlib>

#include "catalogue/control_names.h"

namespace dv::test {

void FakeMainView::setHostButton(int index, bool visible, const std::string& caption) {
  FakeButton& b = hosts[index];
  b.visible = visible;
  // A hidden button keeps its earlier caption.
  if (visible) b.caption = caption;
}

void FakeMainView::pressHostButton(int index) {
  // An index with no button releases every button.
  for (auto& [i, b] : hosts) b.pressed = i == index;  // one group: pressing releases the rest
}

void FakeMainView::setTargetButton(int index, bool visible, const std::string& caption,
                                   const std::string& hint) {
  FakeButton& b = targets[index];
  b.visible = visible;
  if (visible) {
    b.caption = caption;
    b.hint = hint;
  }
}

void FakeMainView::pressTargetButton(int index) {
  for (auto& [i, b] : targets) b.pressed = i == index;
}

void FakeMainView::setTargetLists(const std::vector<std::string>& targets_,
                                  const std::vector<std::string>& luns) {
  targetList = targets_;
  lunList = luns;
}

int FakeMainView::visibleHostButtons() const {
  int n = 0;
  for (const auto& [i, b] : hosts) n += b.visible ? 1 : 0;
  return n;
}

int FakeMainView::visibleTargetButtons() const {
  int n = 0;
  for (const auto& [i, b] : targets) n += b.visible ? 1 : 0;
  return n;
}

bool FakeManagerView::isEnabled(const std::string& control) const {
  known(control);
  auto it = enabled_.find(control);
  // Only an explicit setEnabled(false) disables a control.
  return it == enabled_.end() || it->second;
}

bool FakeManagerView::isVisible(const std::string& control) const {
  known(control);
  auto it = shown.find(control);
  return it == shown.end() || it->second;
}

std::string FakeManagerView::text(const std::string& control) const {
  known(control);
  auto it = texts.find(control);
  return it == texts.end() ? std::string() : it->second;
}

void FakeManagerView::setGauge(const std::string& gauge, int minimum, int maximum, int position) {
  known(gauge);
  gauges[gauge] = {minimum, maximum, position};
}

int FakeManagerView::addRow(const catalogue::ListRow& row) {
  rows.push_back(row);
  return static_cast<int>(rows.size()) - 1;
}

catalogue::ListRow FakeManagerView::row(int index) const {
  // An out-of-range index gives a default-constructed row rather than failing.
  if (index < 0 || index >= rowCount()) return {};
  return rows[static_cast<size_t>(index)];
}

bool FakeManagerView::chooseFile(const std::string& dialog, std::string& path) {
  known(dialog);
  // An empty queue acts as a cancelled dialog: false, with path left as it was.
  if (files.empty()) return false;
  path = files.front();
  files.pop_front();
  return true;
}

void FakeManagerView::known(const std::string& control) {
  // Aborting, rather than returning, fails the test even when the flow ignores the call's result.
  if (catalogue::ui::isManagerControl(control)) return;
  std::fprintf(stderr, "the manager window has no control named \"%s\"\n", control.c_str());
  std::abort();
}

std::vector<std::string> FakeManagerView::captions() const {
  std::vector<std::string> out;
  for (const catalogue::ListRow& r : rows) out.push_back(r.caption);
  return out;
}

}  // namespace dv::test
