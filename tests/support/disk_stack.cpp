/*
 * Sets up a transport with one adapter whose devices are disk images wrapped in FaultyDisk, and
 * gives each image its SCSI address.
 */
#include "support/disk_stack.h"

namespace dv::test {

DiskStack::DiskStack(const std::vector<std::string>& imagePaths, uint32_t sectorSize)
    : transport_(platform_), commands_(transport_, messages_) {
  scsi::AttachedAdapter adapter;
  adapter.name = "Disk Image";
  for (const std::string& path : imagePaths) {
    std::string why;
    std::shared_ptr<scsi::ImageTarget> target = scsi::ImageTarget::open(path, &why, sectorSize);
    // If an image won't open, the error is kept and the constructor returns before the adapter is
    // attached or the transport loaded.
    if (!target) {
      error_ = path + ": " + why;
      return;
    }
    auto disk = std::make_shared<FaultyDisk>(target);
    targets_.push_back(disk);
    adapter.devices.push_back(disk);
  }
  transport_.attachAdapter(std::move(adapter));
  transport_.loadTransport();
  supportWord_ = transport_.scanAdapters();
}

DiskStack::~DiskStack() {
  transport_.unloadTransport();
}

scsi::DeviceAddress DiskStack::address(size_t i) const {
  scsi::DeviceAddress address;
  // Every image sits on the first attached adapter at target i, lun 0; a negative adapter number
  // becomes 0.
  int adapter = transport_.attachedAdapterNumber(0);
  address.adapter = static_cast<uint8_t>(adapter < 0 ? 0 : adapter);
  address.target = static_cast<uint8_t>(i);
  address.lun = 0;
  return address;
}

}  // namespace dv::test
