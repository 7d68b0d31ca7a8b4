// What every flow that reads or writes the copier's disk is given: the disk command set, the
// selected device and how to talk to it, the texts and the message box. The catalogue calls
// it the layout's context (LayoutContext); the LSI table takes the same object, so a flow
// never copies one context into another.
#pragma once

#include "app/text_table.h"
#include "base/message_port.h"
#include "scsi/device_address.h"
#include "scsi/disk_commands.h"

namespace dv::app {

struct DiskContext {
  scsi::DiskCommands& commands;
  scsi::DeviceSelection& device;  // address, useShortCommands, largeDisk
  TextTable& texts;
  MessagePort& messages;
};

}  // namespace dv::app
