#include "catalogue/manager_handlers.h"

#include <algorithm>
#include <array>

#include "base/number_text.h"
#include "catalogue/control_names.h"

namespace dv::catalogue {

namespace {

// Controls a rebuild disables so that no other action can start meanwhile.
void enableCommandPanels(ManagerView& view, bool enabled) {
  view.setEnabled(ui::Panel_Editor, enabled);
  view.setEnabled(ui::Panel_BTN, enabled);
  view.setEnabled(ui::ListView_Partitions, enabled);
}

// Pages of a Simple FS disk whose header counts `partitions` entries.
uint8_t pagesOf(uint32_t partitions) {
  const uint32_t pages = (partitions + kPageEntries - 1) / kPageEntries;
  return static_cast<uint8_t>(std::clamp<uint32_t>(pages, 1, 255));
}

void changePage(ManagerContext& ctx) {
  ManagerView& view = ctx.view;
  ManagerState& m = ctx.manager;
  app::TextTable& texts = ctx.layout.texts;
  m.fullPage = false;
  m.paging = true;
  view.setText(ui::bar_title, texts.messageText(1102));
  view.setVisible(ui::bar_title, true);
  view.setGauge(ui::bar_CGauge, 0, 100, 0);
  view.setVisible(ui::bar_CGauge, true);
  view.setText(ui::Pages_number, std::to_string(m.currentPage) + "/" + std::to_string(m.pageCount));
  view.setWaitCursor(true);
  enableCommandPanels(view, false);
  view.setEnabled(ui::BACK_PAGE, false);
  view.setEnabled(ui::PAGE_DOWN, false);
  refreshPartitionList(ctx, 0);
  enableCommandPanels(view, true);
  view.setEnabled(ui::BACK_PAGE, true);
  view.setEnabled(ui::PAGE_DOWN, true);
  view.setWaitCursor(false);
  if (!m.fullPage) view.setVisible(ui::bar_title, false);
  view.setVisible(ui::bar_CGauge, false);
  m.paging = false;
  showPagingControls(view, true);
}

}  // namespace

bool openManager(ManagerContext& outer, uint8_t page) {
  app::FlowDisk flow(outer.layout);
  ManagerContext ctx{flow.context(), outer.state, outer.manager, outer.titles, outer.view};
  ManagerView& view = ctx.view;
  ManagerState& m = ctx.manager;
  app::TextTable& texts = ctx.layout.texts;
  scsi::DeviceSelection& device = ctx.layout.device;

  if (m.firstLoad && ctx.state.diskKind == DiskKind::SimpleFs) {
    view.setGauge(ui::Refresh_list, 0, 100, 0);
    view.setVisible(ui::Refresh_list, true);
    view.setText(ui::list_title, texts.messageText(1102));
    view.setVisible(ui::list_title, true);
  }
  const bool locate = !m.managerShown;
  m.managerShown = true;

  // Disks behind some bridges take no 16-byte commands; from then on everything is sent in
  // the 10-byte forms (which cannot reach beyond 2 TiB). The probe reads the sectors the
  // layout search reads first (sector 0, or the base of a layout already found), and it is
  // always sent: the question is whether the disk takes the command, not what it holds.
  std::array<uint8_t, 16 * kSectorBytes> probe{};
  const uint64_t probeLba = locate ? 0 : ctx.state.base();
  if (ctx.layout.commands.readSectorsFromDevice(device.address, kSectorBytes, probeLba, 16,
                                                probe.data(), false, false) != 0) {
    device.useShortCommands = true;
    ctx.layout.messages.showMessage(
        "The Connect drive can't use over 2TB CMD\n Change to use not over 2TB CMD", "WARRING",
        kBoxInformation);
  } else {
    device.useShortCommands = false;
  }
  const bool located = !locate || locateLayout(ctx.layout, ctx.state);

  // A later page of a Simple FS disk is built straight away, not after page 1: the header
  // the layout search has read says how many pages there are.
  uint8_t startPage = 0;
  if (page > 1 && located) {
    const DiskHeader header = readLayout(ctx.layout, ctx.state);
    if (ctx.state.diskKind == DiskKind::SimpleFs && page <= pagesOf(header.partitionCount)) {
      startPage = page;
      m.currentPage = page;
    }
  }

  const bool recognised = page == 0 ? readListLayout(ctx) : refreshPartitionList(ctx, 0);
  if (!recognised) m.managerShown = false;

  m.firstLoad = false;
  view.setVisible(ui::Refresh_list, false);
  view.setVisible(ui::list_title, false);

  m.pageCount = pagesOf(m.capturedPartitionCount);
  m.currentPage = startPage != 0 ? startPage : 1;
  view.setText(ui::Pages_number, std::to_string(m.currentPage) + "/" + std::to_string(m.pageCount));
  return recognised;
}

void refreshClicked(ManagerContext& ctx) {
  if (ctx.manager.listBuilding > 0) return;
  ctx.view.setWaitCursor(true);
  enableCommandPanels(ctx.view, false);
  refreshPartitionList(ctx, 0);
  enableCommandPanels(ctx.view, true);
  ctx.view.setWaitCursor(false);
}

void closeClicked(ManagerContext& ctx) {
  ctx.manager.currentPage = 0;
  ctx.manager.selectedSimpleFsIndex = 0;
}

void backPageClicked(ManagerContext& ctx) {
  if (ctx.manager.listBuilding > 0 || ctx.manager.currentPage <= 1) return;
  --ctx.manager.currentPage;
  changePage(ctx);
}

void pageDownClicked(ManagerContext& ctx) {
  if (ctx.manager.listBuilding > 0 || ctx.manager.currentPage == ctx.manager.pageCount) return;
  ++ctx.manager.currentPage;
  changePage(ctx);
}

void gotoPageClicked(ManagerContext& ctx, const std::string& pageText) {
  if (ctx.manager.listBuilding > 0) return;
  uint64_t page = 0;
  if (!parseDecimal(pageText, page)) return;
  if (page == 0 || page > ctx.manager.pageCount) return;
  ctx.manager.currentPage = static_cast<uint8_t>(page);
  changePage(ctx);
}

}  // namespace dv::catalogue
