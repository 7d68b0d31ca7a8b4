// The manager window over one copier-disk image, opened as the window opens it, with what a
// load or an export needs: a scripted view, the transfer buffers and a clock that stands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/manager_handlers.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "transfer/transfer_engine.h"

namespace dv::test {

class StandingClock : public transfer::Clock {
 public:
  int64_t nowSeconds() override { return 0; }
};

struct TransferManager {
  explicit TransferManager(const std::string& path) : stack({path}) {
    device.address = stack.address(0);
    manager.firstLoad = true;
    opened = stack.ok() && catalogue::openManager(ctx);
    stack.target(0).clearWrites();
    view.messages.shown.clear();
  }
  // Selects the row of table entry `index`; false when the list has none.
  bool selectEntry(uint32_t index) {
    for (int r = 0; r < view.rowCount(); ++r) {
      if (view.rows[static_cast<size_t>(r)].subItems[catalogue::kSubEntryIndex] ==
          std::to_string(index)) {
        view.selectRow(r);
        catalogue::selectPartitionRow(ctx, r);
        return true;
      }
    }
    return false;
  }
  std::vector<scsi::WriteRecord> writes() { return stack.target(0).writes(); }
  std::string lastBox() const {
    return view.messages.shown.empty() ? "" : view.messages.shown.back().text;
  }

  DiskStack stack;
  FakeManagerView view;
  app::TextTable texts{view, app::kEnglish};
  scsi::DeviceSelection device;
  std::unique_ptr<catalogue::LayoutState> state = std::make_unique<catalogue::LayoutState>();
  catalogue::ManagerState manager;
  catalogue::TitleEditorState titles;
  catalogue::LayoutContext layout{stack.commands(), device, texts, view};
  catalogue::ManagerContext ctx{layout, *state, manager, titles, view};
  std::unique_ptr<transfer::TransferBuffers> buffers =
      std::make_unique<transfer::TransferBuffers>();
  StandingClock clock;
  transfer::TransferContext tctx{ctx, *buffers, clock};
  bool opened = false;
};

}  // namespace dv::test
