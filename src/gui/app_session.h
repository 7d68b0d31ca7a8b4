// Everything the windows share, created once by the program entry (or a test) and passed
// by reference: the device stack's transport and commands, the texts, the message box, and
// the state objects of discovery, the layout, the manager and the title editor.
#pragma once

#include <memory>

#include "app/text_table.h"
#include "base/message_port.h"
#include "catalogue/device_discovery.h"
#include "catalogue/layout.h"
#include "catalogue/partition_list.h"
#include "catalogue/title_editor.h"
#include "scsi/device_address.h"
#include "scsi/disk_commands.h"
#include "scsi/transport.h"

namespace dv::gui {

struct AppSession {
  AppSession(scsi::Transport& transport_, scsi::DiskCommands& commands_, app::TextTable& texts_,
             MessagePort& messages_)
      : transport(transport_), commands(commands_), texts(texts_), messages(messages_) {}

  scsi::Transport& transport;
  scsi::DiskCommands& commands;
  app::TextTable& texts;
  MessagePort& messages;

  scsi::DeviceSelection device;  // the current address and how to talk to it
  std::unique_ptr<catalogue::LayoutState> layout = std::make_unique<catalogue::LayoutState>();
  catalogue::DiscoveryState discovery;
  catalogue::ManagerState manager;
  catalogue::TitleEditorState titles;
  bool debugMode = false;
};

}  // namespace dv::gui
