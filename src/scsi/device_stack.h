// What a program builds at start to reach its disks: the system's own SCSI devices through
// the platform pass-through, disk-image files and iSCSI LUNs on adapters of their own, the
// transport over all of them and the disk command set on top.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/message_port.h"
#include "scsi/disk_commands.h"
#include "scsi/image_target.h"
#include "scsi/platform_ops.h"
#include "scsi/transport.h"

namespace dv::scsi {

struct DeviceOptions {
  std::vector<std::string> diskImages;  // files or block devices, answered as disks
  std::vector<std::string> iscsiUrls;   // iscsi://host[:port]/target-iqn/lun
  bool trace = false;                   // one line per command sent
  // Open the image files and block devices read-only (commands that never write): a
  // write-protected image can then be used, and a write sent anyway is refused with
  // the write-protect sense 07/27/00.
  bool readOnly = false;
};

// The platform for this system's own SCSI devices.
std::unique_ptr<PlatformOps> makeSystemPlatform();

// Opens an iSCSI LUN as a device of its own; nullptr with `error` set when it cannot.
std::shared_ptr<ScsiDevice> openIscsiDevice(const std::string& url, std::string* error);

// True when the options or DISCVAULT_TRACE=1 in the environment ask for the command trace.
bool traceRequested(const DeviceOptions& options);

// Adapter identifiers of the attached adapters.
constexpr const char* kDiskImageAdapterName = "Disk Image";
constexpr const char* kIscsiAdapterName = "iSCSI";

class DeviceStack {
 public:
  // `traceOut` receives the trace when it is on.
  explicit DeviceStack(MessagePort& messages, std::FILE* traceOut = stderr);
  // The platform is given (tests, or a program that picks its own).
  DeviceStack(MessagePort& messages, std::unique_ptr<PlatformOps> platform,
              std::FILE* traceOut = stderr);
  ~DeviceStack();
  DeviceStack(const DeviceStack&) = delete;
  DeviceStack& operator=(const DeviceStack&) = delete;

  // Opens every image and iSCSI LUN, loads the transport and scans the adapters. On failure
  // `error` says which device could not be opened and why, and nothing is scanned.
  bool start(const DeviceOptions& options, std::string& error);

  Transport& transport() { return transport_; }
  DiskCommands& commands() { return commands_; }
  // The image targets in the order given; image i is at target i of the image adapter.
  const std::vector<std::shared_ptr<ImageTarget>>& images() const { return images_; }
  // The adapter number of the disk images; -1 before start or without images.
  int imageAdapter() const;
  // The support word of the scan (high byte 1, low byte the adapter count, or 1).
  uint32_t supportWord() const { return supportWord_; }
  // System SCSI devices that exist but could not be opened for lack of permission, so that
  // "no devices" can say why.
  int devicesWithoutPermission() const;

 private:
  std::unique_ptr<PlatformOps> platform_;
  Transport transport_;
  DiskCommands commands_;
  std::FILE* traceOut_;
  std::vector<std::shared_ptr<ImageTarget>> images_;
  int imageAdapterIndex_ = -1;  // index among the attached adapters
  bool started_ = false;
  uint32_t supportWord_ = 0;
};

}  // namespace dv::scsi
