// A LUN of a remote iSCSI target, reached through libiscsi: a copier disk exported by
// another machine, and our way to meet a SCSI target we did not write. Remote LUNs sit on an
// adapter of their own (see device_stack.h), one target per URL.
#pragma once

#include <memory>
#include <string>

#include "scsi/platform_ops.h"

struct iscsi_context;
struct scsi_task;

namespace dv::scsi {

class IscsiDevice : public ScsiDevice {
 public:
  // Logs in a full-feature session to iscsi://host[:port]/target-iqn/lun. nullptr with
  // `error` set to libiscsi's reason when that fails.
  static std::shared_ptr<IscsiDevice> connect(const std::string& url, std::string* error);
  ~IscsiDevice() override;
  IscsiDevice(const IscsiDevice&) = delete;
  IscsiDevice& operator=(const IscsiDevice&) = delete;

  // Sends the CDB synchronously; data lands in (or comes from) the record's own buffer.
  // CHECK CONDITION comes back with its sense; a lost connection or a timed-out command is a
  // failed call.
  bool execute(PassThroughRecord& record, int& systemError) override;

  const std::string& url() const { return url_; }

  // No command waits longer than this for the target.
  static constexpr int kTimeoutSeconds = 60;
  // Reconnection attempts after the connection is lost, before a command fails.
  static constexpr int kReconnectTries = 3;

 private:
  IscsiDevice(iscsi_context* context, int lun, std::string url);

  // Waits for the command to complete; false when the connection is gone.
  bool wait();

  // Set by libiscsi's callback. A member, since after a lost connection the library still
  // holds the command and reports its cancellation when the context is destroyed.
  struct CommandState {
    bool finished = false;
    int status = 0;
  };

  iscsi_context* context_;
  int lun_;
  std::string url_;
  CommandState state_;
  // Once the connection is lost for good no command is sent again: the library still owns
  // the last command (and would write a late answer into the caller's buffer).
  bool lost_ = false;
  scsi_task* abandoned_ = nullptr;  // freed after the context
};

}  // namespace dv::scsi
