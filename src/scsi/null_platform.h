// A system with no SCSI devices at all: the scan finds nothing of its own, so only attached
// adapters (disk images, iSCSI) show up. Used where no real pass-through is wanted.
#pragma once

#include "scsi/platform_ops.h"

namespace dv::scsi {

class NullPlatform : public PlatformOps {
 public:
  PlatformHandle openDevice(DevicePathKind /*kind*/, int /*number*/) override { return kNoHandle; }
  int scsiAddress(PlatformHandle /*handle*/, ScsiAddress& /*address*/) override { return 0; }
  bool passThrough(PlatformHandle /*handle*/, PassThroughRecord& /*record*/,
                   int& systemError) override {
    systemError = kSystemErrorIo;
    return false;
  }
  void closeDevice(PlatformHandle /*handle*/) override {}
};

}  // namespace dv::scsi
