// A LUN of a remote iSCSI target, reached through libiscsi: a copier disk exported by
// another machine, and our way to meet a SCSI target we did not write. Remote LUNs sit on an
// adapter of their own (see device_stack.h), one target per URL.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scsi/platform_ops.h"

struct iscsi_context;
struct iscsi_data;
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
  // Queues every command before it waits for the first answer, then waits for all of them
  // with the same time-out and reconnection rules as execute: a lost connection fails the
  // commands not yet answered, and nothing is sent again.
  void executeBatch(std::span<BatchCommand> commands) override;

  const std::string& url() const { return url_; }

  // No command waits longer than this for the target.
  static constexpr int kTimeoutSeconds = 60;
  // Reconnection attempts after the connection is lost, before a command fails.
  static constexpr int kReconnectTries = 3;

 private:
  IscsiDevice(iscsi_context* context, int lun, std::string url);

  // Set by libiscsi's callback. A member, since after a lost connection the library still
  // holds the command and reports its cancellation when the context is destroyed.
  struct CommandState {
    bool finished = false;
    int status = 0;
  };

  // Waits for the commands to complete; false when the connection is gone.
  bool wait(std::span<const CommandState> states);
  // Puts the record's command in the library's queue with `state` to tell its end; the
  // task, or null when it could not be queued. `out` carries a write's data.
  scsi_task* queue(PassThroughRecord& record, CommandState& state, iscsi_data& out);
  // What execute tells of a queued command once the waiting is over: false when the call
  // failed. A command left unanswered (the connection is gone) or given up by the library
  // marks the device lost, and its task stays with the library.
  bool finish(scsi_task* task, const CommandState& state, PassThroughRecord& record,
              int& systemError);

  iscsi_context* context_;
  int lun_;
  std::string url_;
  CommandState state_;
  // A batch's states; kept until the next batch, or for good once the connection is lost.
  std::vector<CommandState> batchStates_;
  // Once the connection is lost for good no command is sent again: the library still owns
  // the last commands (and would write a late answer into the caller's buffer).
  bool lost_ = false;
  std::vector<scsi_task*> abandoned_;  // freed after the context
};

}  // namespace dv::scsi
