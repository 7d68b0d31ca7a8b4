// The system's SCSI devices on Linux: every /dev/sgN node, reached through the SG_IO
// pass-through. The transport's scan walks device families shaped after another system's
// device names; here disks (type 0) answer as the physical drives and every other device
// as a scanner or tape, so each sg node registers exactly once (a disk's /dev/sd* node is
// never looked at, so it cannot show up twice).
#pragma once

#include <scsi/sg.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scsi/platform_ops.h"

namespace dv::scsi {

// What SG_GET_SCSI_ID tells of a device.
struct SgDeviceId {
  int host = 0;
  int channel = 0;
  int id = 0;
  int lun = 0;
  int type = 0;  // peripheral device type, 0 = direct-access disk
};

// The kernel as the platform uses it. The real one makes the system calls; tests put a fake
// in its place, since a build machine rarely has a SCSI stack.
class SgSystem {
 public:
  virtual ~SgSystem() = default;
  // The numbers N of the /dev/sgN nodes, in any order.
  virtual std::vector<int> genericDeviceNumbers() = 0;
  // Opens /dev/sgN; -1 with `error` (an errno value) on failure.
  virtual int open(int number, bool writable, int& error) = 0;
  virtual void close(int fd) = 0;
  virtual bool scsiId(int fd, SgDeviceId& id) = 0;
  // The largest transfer the device's queue takes in one command; 0 when unknown.
  virtual uint32_t maxTransferBytes(int fd) = 0;
  // Issues SG_IO; 0 or the errno value of a failed call.
  virtual int sgIo(int fd, sg_io_hdr_t& header) = 0;
  // The text of a sysfs attribute file; empty when it does not exist.
  virtual std::string readAttribute(const std::string& path) = 0;
};

// The real kernel interface.
class KernelSgSystem : public SgSystem {
 public:
  std::vector<int> genericDeviceNumbers() override;
  int open(int number, bool writable, int& error) override;
  void close(int fd) override;
  bool scsiId(int fd, SgDeviceId& id) override;
  uint32_t maxTransferBytes(int fd) override;
  int sgIo(int fd, sg_io_hdr_t& header) override;
  std::string readAttribute(const std::string& path) override;
};

class LinuxSgPlatform : public PlatformOps {
 public:
  LinuxSgPlatform();  // over the real kernel
  explicit LinuxSgPlatform(SgSystem& system);
  ~LinuxSgPlatform() override;
  LinuxSgPlatform(const LinuxSgPlatform&) = delete;
  LinuxSgPlatform& operator=(const LinuxSgPlatform&) = delete;

  // The scan starts here: the sg nodes are listed afresh.
  void enableDriverPrivilege() override;
  PlatformHandle openDevice(DevicePathKind kind, int number) override;
  int scsiAddress(PlatformHandle handle, ScsiAddress& address) override;
  bool passThrough(PlatformHandle handle, PassThroughRecord& record, int& systemError) override;
  void closeDevice(PlatformHandle handle) override;
  std::string adapterDriverName(int port) override;

  // sg nodes found by the last scan, and how many of them could not be opened for lack of
  // permission (so "no devices" can say why).
  int deviceCount() const { return static_cast<int>(devices_.size()) + permissionDenied_; }
  int permissionDeniedCount() const override { return permissionDenied_; }

  // No command waits longer than this: a device that stops answering must not hang the
  // program for the 18 hours the transport's own time-out allows.
  static constexpr uint32_t kMaxTimeoutSeconds = 60;
  // TEST UNIT READY tries that clear a pending unit attention when a device is opened.
  static constexpr int kUnitAttentionTries = 4;

 private:
  struct Device {
    int number = 0;  // N of /dev/sgN
    SgDeviceId id;
    int port = 0;  // the host renumbered densely from 0
  };
  struct OpenDevice {
    const Device* device = nullptr;
    uint32_t maxTransfer = 0;
  };

  void listDevices();
  const Device* deviceFor(DevicePathKind kind, int number) const;
  int openNode(int number, int& error);
  void clearUnitAttention(int fd);

  std::unique_ptr<SgSystem> ownSystem_;
  SgSystem& system_;
  std::vector<Device> devices_;
  std::vector<const Device*> disks_;
  std::vector<const Device*> others_;
  std::vector<int> hostOfPort_;
  std::map<int, OpenDevice> open_;
  int permissionDenied_ = 0;
};

}  // namespace dv::scsi
