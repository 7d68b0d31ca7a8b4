/*
 * Switches the manager window between its idle and transfer layouts by setting each control's
 * visibility or enabled state from the busy flag. setBusyControlsHiding only inverts its flag
 * before calling setBusyControls.
 */
#include "catalogue/manager_view.h"

#include "catalogue/control_names.h"

namespace dv::catalogue {

void setBusyControls(ManagerView& view, bool busy, bool showVerifyAndTrack) {
  const bool idle = !busy;
  view.setEnabled(ui::ListView_Partitions, idle);
  view.setEnabled(ui::Panel_BTN, idle);
  view.setVisible(ui::Panel_BTN, idle);
  view.setEnabled(ui::BTN_ImageInfo, idle);
  view.setEnabled(ui::BTN_EditTitle, idle);
  view.setEnabled(ui::BTN_Refresh, idle);
  view.setVisible(ui::BTN_Close, idle);
  view.setVisible(ui::Panel_Progress, busy);
  view.setVisible(ui::StatusBar_File, busy);
  view.setVisible(ui::Animate_Copy, busy);
  view.setVisible(ui::CheckBox_Verify, showVerifyAndTrack);
  view.setVisible(ui::PercentBar_Track, showVerifyAndTrack);
  // Emptied in both layouts, so the remaining-time and track texts of one transfer never show when
  // the next begins.
  view.setText(ui::Label_Remain, "");
  view.setVisible(ui::Label_Remain, busy);
  view.setText(ui::Label_Tracks, "");
  view.setVisible(ui::Label_Tracks, busy);
  view.setVisible(ui::Label_PartSize, idle);
  // No backup or restore can start while a transfer runs.
  view.setEnabled(ui::BTN_Backup, idle);
  view.setEnabled(ui::BTN_Restore, idle);
}

void setBusyControlsHiding(ManagerView& view, bool busy, bool hideVerifyAndTrack) {
  // hideVerifyAndTrack true gives showVerifyAndTrack false, hiding both controls whether busy or
  // idle.
  setBusyControls(view, busy, !hideVerifyAndTrack);
}

}  // namespace dv::catalogue
