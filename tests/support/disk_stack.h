// A whole device stack over image files for tests: a system without SCSI devices, one
// "Disk Image" adapter with one ImageTarget per file, the transport, the disk command set
// and a scripted message port. Image i is at target i, LUN 0 of that adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scsi/device_address.h"
#include "scsi/disk_commands.h"
#include "scsi/image_target.h"
#include "scsi/null_platform.h"
#include "scsi/transport.h"
#include "support/faulty_disk.h"
#include "support/scripted_messages.h"

namespace dv::test {

class DiskStack {
 public:
  // Opens every image (read-write, falling back to read-only), loads the transport and scans.
  // Check ok() first; error() says which image failed.
  explicit DiskStack(const std::vector<std::string>& imagePaths, uint32_t sectorSize = 512);
  ~DiskStack();
  DiskStack(const DiskStack&) = delete;
  DiskStack& operator=(const DiskStack&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  scsi::Transport& transport() { return transport_; }
  scsi::DiskCommands& commands() { return commands_; }
  ScriptedMessages& messages() { return messages_; }
  // The test device of image i: fault plans, write records, sector count.
  FaultyDisk& target(size_t i) { return *targets_.at(i); }
  scsi::DeviceAddress address(size_t i) const;
  size_t size() const { return targets_.size(); }
  // The support word scanAdapters gave.
  uint32_t supportWord() const { return supportWord_; }

 private:
  scsi::NullPlatform platform_;
  scsi::Transport transport_;
  ScriptedMessages messages_;
  scsi::DiskCommands commands_;
  std::vector<std::shared_ptr<FaultyDisk>> targets_;
  std::string error_;
  uint32_t supportWord_ = 0;
};

}  // namespace dv::test
