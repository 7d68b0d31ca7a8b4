/*
 * Builds the device stack in dependency order: the platform first, the transport over it, then the
 * disk command set over the transport. `start` opens every image and iSCSI LUN before it touches
 * the transport. A single failure therefore returns with nothing attached, loaded or scanned.
 * Otherwise the opened devices become adapters of their own, and the transport is loaded and
 * scanned. The destructor unloads only what a successful `start` loaded.
 */
#include "scsi/device_stack.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "scsi/iscsi_device.h"
#include "scsi/linux_sg_platform.h"

namespace dv::scsi {

// The system's own devices: every /dev/sg node through SG_IO.
std::unique_ptr<PlatformOps> makeSystemPlatform() {
  return std::make_unique<LinuxSgPlatform>();
}

// The one place the iSCSI back end plugs in.
std::shared_ptr<ScsiDevice> openIscsiDevice(const std::string& url, std::string* error) {
  return IscsiDevice::connect(url, error);
}

// Only the exact value "1" turns the trace on; "true", "yes" or "01" leave it off.
bool traceRequested(const DeviceOptions& options) {
  if (options.trace) return true;
  const char* value = std::getenv("DISCVAULT_TRACE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

DeviceStack::DeviceStack(MessagePort& messages, std::FILE* traceOut)
    : DeviceStack(messages, makeSystemPlatform(), traceOut) {}

// `transport_` is built from `*platform_`, which works because `platform_` is declared before
// `transport_` and so is already set when this initializer runs.
DeviceStack::DeviceStack(MessagePort& messages, std::unique_ptr<PlatformOps> platform,
                         std::FILE* traceOut)
    : platform_(std::move(platform)),
      transport_(*platform_),
      commands_(transport_, messages),
      traceOut_(traceOut) {}

DeviceStack::~DeviceStack() {
  // `started_` is set only at the end of a successful `start`, the one place `loadTransport` is
  // called.
  if (started_) transport_.unloadTransport();
}

// A second call is refused rather than attaching the same adapters again.
bool DeviceStack::start(const DeviceOptions& options, std::string& error) {
  error.clear();
  if (started_) {
    error = "The devices are already open";
    return false;
  }
  std::vector<std::shared_ptr<ImageTarget>> images;
  AttachedAdapter imageAdapter{kDiskImageAdapterName, {}};
  for (const std::string& path : options.diskImages) {
    std::string why;
    // Images are always exposed with 512-byte sectors. Without `readOnly`, each image is opened
    // read-write and falls back to read-only when the system refuses write access.
    std::shared_ptr<ImageTarget> image = ImageTarget::open(
        path, &why, 512,
        options.readOnly ? ImageAccess::ReadOnly : ImageAccess::ReadWriteOrReadOnly);
    if (!image) {
      // The images opened so far are released with the local vectors; `images_` and the transport
      // stay as they were.
      error = "Cannot use the disk image " + path + ": " + why;
      return false;
    }
    images.push_back(image);
    imageAdapter.devices.push_back(image);
  }
  AttachedAdapter iscsiAdapter{kIscsiAdapterName, {}};
  for (const std::string& url : options.iscsiUrls) {
    std::string why;
    std::shared_ptr<ScsiDevice> device = openIscsiDevice(url, &why);
    if (!device) {
      error = "Cannot use the iSCSI device " + url + ": " + why;
      return false;
    }
    iscsiAdapter.devices.push_back(device);
  }

  // Kept only once every device has opened, so `images()` never lists a partial set.
  images_ = std::move(images);
  // Images first, so their adapter comes right after the system's own.
  if (!imageAdapter.devices.empty()) {
    // 0 is a position in the attach order, not an adapter number; `imageAdapter()` converts it
    // through the transport.
    imageAdapterIndex_ = 0;
    transport_.attachAdapter(std::move(imageAdapter));
  }
  if (!iscsiAdapter.devices.empty()) transport_.attachAdapter(std::move(iscsiAdapter));
  // With tracing off the transport gets nullptr, not the stream.
  transport_.setTrace(traceRequested(options) ? traceOut_ : nullptr);
  transport_.loadTransport();
  supportWord_ = transport_.scanAdapters();
  started_ = true;
  return true;
}

int DeviceStack::devicesWithoutPermission() const {
  return platform_->permissionDeniedCount();
}

int DeviceStack::imageAdapter() const {
  // -1 both before `start` and after a start without images, since the index is set only when
  // images were attached.
  if (imageAdapterIndex_ < 0) return -1;
  return transport_.attachedAdapterNumber(static_cast<size_t>(imageAdapterIndex_));
}

}  // namespace dv::scsi
