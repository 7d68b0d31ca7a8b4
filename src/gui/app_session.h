// What the windows share, created once by the program entry (or a test) and passed by
// reference: the transport the main window loads and scans, the copier disk session (the
// same one the CLI uses: device, state objects and the flows' contexts), and the hidden
// debug switch.
#pragma once

#include "app/text_table.h"
#include "base/message_port.h"
#include "catalogue/disk_session.h"
#include "scsi/disk_commands.h"
#include "scsi/transport.h"

namespace dv::gui {

struct AppSession {
  AppSession(scsi::Transport& transport_, scsi::DiskCommands& commands, app::TextTable& texts,
             MessagePort& messages)
      : transport(transport_), disk(commands, texts, messages) {}

  scsi::Transport& transport;
  catalogue::DiskSession disk;
  bool debugMode = false;
};

}  // namespace dv::gui
