// The manager window as the list, delete, title and transfer flows see it. The Qt window
// implements it with its widgets; the CLI and the tests implement it without windows. Controls
// are addressed by the names the window gives them (BTN_Delete, Label_PartSize, bar_CGauge,
// ...), so a flow reads like the handler it replaces and a fake view needs no widget classes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/message_port.h"

namespace dv::catalogue {

// Sub-items of a list row: 0 Used Status, 1 Size, 2..5 titles and comment (the visible
// columns after the caption), 6 entry index, 7 first sector, 8 extent length (no column).
inline constexpr size_t kRowSubItems = 9;
inline constexpr size_t kSubUsedStatus = 0;
inline constexpr size_t kSubSize = 1;
inline constexpr size_t kSubTitle1 = 2;
inline constexpr size_t kSubEntryIndex = 6;
inline constexpr size_t kSubFirstSector = 7;
inline constexpr size_t kSubSectorCount = 8;

struct ListRow {
  std::string caption;
  std::array<std::string, kRowSubItems> subItems;
  uint32_t data = 0;  // table entries the row spans
  friend bool operator==(const ListRow&, const ListRow&) = default;
};

// The message box is part of the view: every box a flow shows goes through it.
class ManagerView : public MessagePort {
 public:
  // Controls by name. Unknown names are ignored (a view may lack a control the flow touches,
  // e.g. the CLI has no buttons); text() of an unknown name is empty.
  virtual void setVisible(const std::string& control, bool visible) = 0;
  virtual void setEnabled(const std::string& control, bool enabled) = 0;
  virtual bool isEnabled(const std::string& control) const = 0;
  virtual void setText(const std::string& control, const std::string& text) = 0;
  virtual std::string text(const std::string& control) const = 0;
  // A check box's state (CheckBox_Verify); false for anything else.
  virtual bool isChecked(const std::string& control) const = 0;

  // Gauges (bar_CGauge, PercentBar_Progress, and the main window's Refresh_list).
  virtual void setGauge(const std::string& gauge, int minimum, int maximum, int position) = 0;
  virtual void stepGauge(const std::string& gauge, int by) = 0;

  // ListView_Partitions. beginUpdate/endUpdate bracket a rebuild.
  virtual void beginUpdate() = 0;
  virtual void endUpdate() = 0;
  virtual void clearRows() = 0;
  virtual int addRow(const ListRow& row) = 0;
  virtual int rowCount() const = 0;
  virtual ListRow row(int index) const = 0;
  // Marks the row selected and focused and scrolls it into view. Does not run the selection
  // handler: the flow that selects calls it itself.
  virtual void selectRow(int index) = 0;
  virtual int selectedRow() const = 0;  // -1 when none

  // A file from the named dialog (OpenDialog_CPM, SaveDialog_ISO, ...); false when the user
  // cancelled. `path` is UTF-8.
  virtual bool chooseFile(const std::string& dialog, std::string& path) = 0;

  // A list box's entries (LsiSelectBox), replacing what it held; none selected.
  virtual void setListItems(const std::string& control, const std::vector<std::string>& items) = 0;
  // The position of the list box's first selected entry, from 0; -1 when none is selected.
  virtual int selectedListItem(const std::string& control) const = 0;

  // Hourglass on or off.
  virtual void setWaitCursor(bool wait) = 0;
  // Lets the window handle what the user did meanwhile (repaint, the Abort button).
  virtual void processPendingEvents() = 0;
};

// Switches the window between its idle and its transfer layout, control by control in a
// fixed order (the table the loads and exports rely on). `showVerifyAndTrack` decides
// CheckBox_Verify and PercentBar_Track in both layouts.
void setBusyControls(ManagerView& view, bool busy, bool showVerifyAndTrack);
// The form the delete and LSI commands use: the same switch, with CheckBox_Verify and
// PercentBar_Track shown unless `hideVerifyAndTrack`.
void setBusyControlsHiding(ManagerView& view, bool busy, bool hideVerifyAndTrack);

}  // namespace dv::catalogue
