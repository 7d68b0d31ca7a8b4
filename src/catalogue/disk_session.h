// The copier disk session the windows and the CLI share: the device selection and the state
// objects of discovery, the layout, the manager and the title editor, and every flow context
// built over them. The program entry (or a CLI command, or a test) creates one and keeps it
// while its flows run; the contexts it hands out refer to its members.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/text_table.h"
#include "base/message_port.h"
#include "catalogue/device_discovery.h"
#include "catalogue/layout.h"
#include "catalogue/manager_handlers.h"
#include "catalogue/manager_view.h"
#include "catalogue/partition_list.h"
#include "catalogue/title_editor.h"
#include "scsi/device_address.h"
#include "scsi/disk_commands.h"

namespace dv::catalogue {

class DiskSession {
 public:
  // Boxes of every flow go to `messages`. Each flow reads the disk through a read cache of
  // its own.
  DiskSession(scsi::DiskCommands& commands, app::TextTable& texts, MessagePort& messages);
  // A session that is one flow from start to end (a CLI command): the flows read and write
  // the disk through `sectors`, a read cache the caller owns, instead of caches of their own.
  DiskSession(scsi::DiskCommands& commands, scsi::SectorCommands& sectors, app::TextTable& texts,
              MessagePort& messages);
  DiskSession(const DiskSession&) = delete;
  DiskSession& operator=(const DiskSession&) = delete;

  // Inquiries and adapter questions; the flows' sector commands are layoutContext().commands.
  scsi::DiskCommands& commands() { return commands_; }
  app::TextTable& texts() { return layoutContext_.texts; }
  MessagePort& messages() { return layoutContext_.messages; }
  scsi::DeviceSelection& device() { return device_; }  // the current address, command width
  LayoutState& layoutState() { return *layout_; }
  DiscoveryState& discovery() { return discovery_; }
  ManagerState& manager() { return manager_; }
  TitleEditorState& titles() { return titles_; }

  // The contexts of the flows. The layout's lives as long as the session; the others are
  // small bundles of references, built for the view the flow draws on.
  LayoutContext& layoutContext() { return layoutContext_; }
  ManagerContext managerContext(ManagerView& view);
  TitleFlowContext titleContext();
  DiscoveryContext discoveryContext(MainView& view);

  // The main window's choice of device: a host button for every adapter that holds a copier
  // disk, the highest-numbered one chosen, and its first copier disk made current. False,
  // after message 154 and closing the view, when there is none.
  bool chooseDevice(MainView& view);

  // Opens the manager on the current device as its first showing does (a fresh first load):
  // locate the layout, probe the command width, list page 1. False when no layout was
  // recognised. `page` > 1 builds that page of a Simple FS disk instead of page 1; page 0
  // builds no list (see rowOfEntry).
  bool openManager(ManagerView& view, uint8_t page = 1);

  // A list row as every action takes it (sub-items 6, 7 and 8).
  static SelectedRow selectedRowOf(const ListRow& row);
  // The view's selected row; none without a selection.
  static std::optional<SelectedRow> selectedRow(const ManagerView& view);
  // The row whose entry index is `index`, on whichever page of a Simple FS disk holds it
  // (the view then shows that page). None when no row starts at that entry.
  std::optional<SelectedRow> findRow(ManagerView& view, uint32_t index);
  // The row whose entry index is `index`, read on its own as the list would build it,
  // without building a page; for a session opened without a list.
  std::optional<SelectedRow> rowOfEntry(ManagerView& view, uint32_t index);
  // Finds that row and selects it as a click in the list would (the buttons follow). False
  // when no row starts at that entry.
  bool selectRow(ManagerView& view, uint32_t index);

 private:
  scsi::DiskCommands& commands_;
  scsi::DeviceSelection device_;
  LayoutContext layoutContext_;
  std::unique_ptr<LayoutState> layout_ = std::make_unique<LayoutState>();  // large: on the heap
  DiscoveryState discovery_;
  ManagerState manager_;
  TitleEditorState titles_;
};

}  // namespace dv::catalogue
