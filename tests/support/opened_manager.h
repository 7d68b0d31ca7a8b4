// A copier disk image opened as the manager window opens it, over the whole device stack,
// with a scripted view, a clock the test sets and the transfer buffers: what every flow test
// and the transfer benchmark start from. Writes and boxes of the opening are cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/layout.h"
#include "catalogue/partition_list.h"
#include "catalogue/title_editor.h"
#include "support/disk_stack.h"
#include "support/fake_views.h"
#include "transfer/transfer_engine.h"

namespace dv::test {

class TestClock : public transfer::Clock {
 public:
  int64_t nowSeconds() override { return now; }
  int64_t now = 1000;
};

struct OpenedManager {
  explicit OpenedManager(const std::string& path);
  OpenedManager(const OpenedManager&) = delete;
  OpenedManager& operator=(const OpenedManager&) = delete;

  // Selects row `row` as a click would (the buttons follow).
  void select(int row);
  // Selects the row of entry `index`; false when the list has none.
  bool selectEntry(uint32_t index);
  // The Used Status column of entry `index`'s row ("(no row)" without one).
  std::string usedStatus(uint32_t index) const;
  std::vector<WriteRecord> writes() { return stack.target(0).writes(); }
  std::vector<std::string> boxTexts() const;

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
  TestClock clock;
  transfer::TransferContext tctx{ctx, *buffers, clock};
  bool opened = false;  // the layout was recognised
};

}  // namespace dv::test
