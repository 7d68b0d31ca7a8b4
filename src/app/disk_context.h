// What every flow that reads or writes the copier's disk is given: the disk's sector
// commands, the selected device and how to talk to it, the texts and the message box. The
// catalogue calls it the layout's context (LayoutContext); the LSI table takes the same
// object, so a flow never copies one context into another.
#pragma once

#include <optional>

#include "app/text_table.h"
#include "base/message_port.h"
#include "scsi/device_address.h"
#include "scsi/read_cache.h"
#include "scsi/sector_commands.h"

namespace dv::app {

struct DiskContext {
  scsi::SectorCommands& commands;  // the disk itself, or a flow's read cache over it
  scsi::DeviceSelection& device;   // address, useShortCommands, largeDisk
  TextTable& texts;
  MessagePort& messages;
};

// One flow's view of the disk: a context like the one it is given, whose reads go through a
// read cache that lives as long as this object. A flow started inside another (a list
// rebuilt as a load ends) reads through the outer flow's cache instead of one of its own.
class FlowDisk {
 public:
  explicit FlowDisk(DiskContext& outer)
      : cache_(outer.commands.cachesReads() ? std::nullopt
                                            : std::make_optional<scsi::ReadCache>(outer.commands)),
        context_{cache_ ? static_cast<scsi::SectorCommands&>(*cache_) : outer.commands,
                 outer.device, outer.texts, outer.messages} {}
  FlowDisk(const FlowDisk&) = delete;
  FlowDisk& operator=(const FlowDisk&) = delete;

  DiskContext& context() { return context_; }

 private:
  std::optional<scsi::ReadCache> cache_;
  DiskContext context_;
};

}  // namespace dv::app
