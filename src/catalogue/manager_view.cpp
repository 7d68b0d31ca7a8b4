#include "catalogue/manager_view.h"

namespace dv::catalogue {

void setBusyControls(ManagerView& view, bool busy, bool showVerifyAndTrack) {
  const bool idle = !busy;
  view.setEnabled("ListView_Partitions", idle);
  view.setEnabled("Panel_BTN", idle);
  view.setVisible("Panel_BTN", idle);
  view.setEnabled("BTN_ImageInfo", idle);
  view.setEnabled("BTN_EditTitle", idle);
  view.setEnabled("BTN_Refresh", idle);
  view.setVisible("BTN_Close", idle);
  view.setVisible("Panel_Progress", busy);
  view.setVisible("StatusBar_File", busy);
  view.setVisible("Animate_Copy", busy);
  view.setVisible("CheckBox_Verify", showVerifyAndTrack);
  view.setVisible("PercentBar_Track", showVerifyAndTrack);
  view.setText("Label_Remain", "");
  view.setVisible("Label_Remain", busy);
  view.setText("Label_Tracks", "");
  view.setVisible("Label_Tracks", busy);
  view.setVisible("Label_PartSize", idle);
}

void setBusyControlsHiding(ManagerView& view, bool busy, bool hideVerifyAndTrack) {
  setBusyControls(view, busy, !hideVerifyAndTrack);
}

}  // namespace dv::catalogue
