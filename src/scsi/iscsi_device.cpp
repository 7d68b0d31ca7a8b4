#include "scsi/iscsi_device.h"

// clang-format off
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
// clang-format on

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/byte_order.h"

namespace dv::scsi {

namespace {

constexpr const char* kInitiatorName = "iqn.2026-01.invalid.discvault:initiator";

struct TaskDeleter {
  void operator()(scsi_task* task) const { scsi_free_scsi_task(task); }
};
using TaskPtr = std::unique_ptr<scsi_task, TaskDeleter>;

std::string describe(iscsi_context* context) {
  const char* text = iscsi_get_error(context);
  return text != nullptr ? text : "unknown error";
}

// Sense as the target sent it (libiscsi keeps the iSCSI sense segment in datain: a 16-bit
// length, then the bytes); rebuilt from the decoded fields when that is missing.
void copySense(const scsi_task& task, PassThroughRecord& record) {
  record.sense.fill(0);
  size_t room = std::min<size_t>(record.senseLength, record.sense.size());
  if (task.datain.data != nullptr && task.datain.size >= 2) {
    size_t length = getBe16(task.datain.data);
    length = std::min({length, static_cast<size_t>(task.datain.size) - 2, room});
    if (length > 0) {
      std::copy_n(task.datain.data + 2, length, record.sense.begin());
      return;
    }
  }
  if (room < 14) return;
  record.sense[0] = 0x70;
  record.sense[2] = static_cast<uint8_t>(task.sense.key & 0x0F);
  record.sense[7] = 10;
  record.sense[12] = static_cast<uint8_t>(task.sense.ascq >> 8);
  record.sense[13] = static_cast<uint8_t>(task.sense.ascq);
}

}  // namespace

IscsiDevice::IscsiDevice(iscsi_context* context, int lun, std::string url)
    : context_(context), lun_(lun), url_(std::move(url)) {}

IscsiDevice::~IscsiDevice() {
  // A lost connection would only be retried again by a logout.
  if (!lost_) iscsi_logout_sync(context_);
  iscsi_destroy_context(context_);
  if (abandoned_ != nullptr) scsi_free_scsi_task(abandoned_);
}

std::shared_ptr<IscsiDevice> IscsiDevice::connect(const std::string& url, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::shared_ptr<IscsiDevice>();
  };
  iscsi_context* context = iscsi_create_context(kInitiatorName);
  if (context == nullptr) return fail("cannot create an iSCSI context");
  iscsi_url* parsed = iscsi_parse_full_url(context, url.c_str());
  if (parsed == nullptr) {
    std::string why = describe(context);
    iscsi_destroy_context(context);
    return fail(why);
  }
  iscsi_set_targetname(context, parsed->target);
  iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
  iscsi_set_header_digest(context, ISCSI_HEADER_DIGEST_NONE_CRC32C);
  iscsi_set_timeout(context, kTimeoutSeconds);
  // libiscsi reconnects forever by default: a target that went away would hang the program
  // in its next command. A short outage is still bridged.
  iscsi_set_reconnect_max_retries(context, kReconnectTries);
  int lun = parsed->lun;
  std::string portal = parsed->portal;
  int connected = iscsi_full_connect_sync(context, parsed->portal, lun);
  iscsi_destroy_url(parsed);
  if (connected != 0) {
    std::string why = "cannot log in at " + portal + " (" + describe(context) + ")";
    iscsi_destroy_context(context);
    return fail(why);
  }
  return std::shared_ptr<IscsiDevice>(new IscsiDevice(context, lun, url));
}

bool IscsiDevice::wait() {
  while (!state_.finished) {
    pollfd poller{};
    poller.fd = iscsi_get_fd(context_);
    poller.events = static_cast<short>(iscsi_which_events(context_));
    // Wake once a second even when idle: libiscsi runs its time-outs from iscsi_service.
    int ready = ::poll(&poller, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (iscsi_service(context_, ready == 0 ? 0 : poller.revents) < 0) return false;
  }
  return true;
}

bool IscsiDevice::execute(PassThroughRecord& record, int& systemError) {
  systemError = kSystemErrorIo;
  if (lost_) return false;
  int direction = SCSI_XFER_NONE;
  if (record.transferLength > 0) direction = record.dataIn ? SCSI_XFER_READ : SCSI_XFER_WRITE;
  int cdbLength = std::min<int>(record.cdbLength, static_cast<int>(record.cdb.size()));
  TaskPtr task(scsi_create_task(cdbLength, record.cdb.data(), direction,
                                static_cast<int>(record.transferLength)));
  if (!task) return false;
  iscsi_data out{};
  iscsi_data* outData = nullptr;
  if (direction == SCSI_XFER_READ) {
    // Straight into the caller's buffer: no copy per command.
    if (scsi_task_add_data_in_buffer(task.get(), static_cast<int>(record.transferLength),
                                     record.dataBuffer) != 0) {
      return false;
    }
  } else if (direction == SCSI_XFER_WRITE) {
    out.size = record.transferLength;
    out.data = record.dataBuffer;
    outData = &out;
  }

  state_ = CommandState{};
  auto done = [](iscsi_context*, int status, void*, void* data) {
    auto* state = static_cast<CommandState*>(data);
    state->status = status;
    state->finished = true;
  };
  if (iscsi_scsi_command_async(context_, lun_, task.get(), done, outData, &state_) != 0) {
    return false;
  }
  bool answered = wait();
  int status = state_.status;
  if (!answered || status == SCSI_STATUS_ERROR || status == SCSI_STATUS_CANCELLED ||
      status == SCSI_STATUS_TIMEOUT) {
    // Reconnection gave up or the target stopped answering. The library may still hold the
    // command; leave it there and send nothing more.
    lost_ = true;
    abandoned_ = task.release();
    return false;
  }
  if (status < 0 || status > 0xFF) return false;
  systemError = kSystemErrorNone;
  record.scsiStatus = static_cast<uint8_t>(status);
  if (status == SCSI_STATUS_CHECK_CONDITION) {
    copySense(*task, record);
  } else {
    record.sense.fill(0);
  }
  return true;
}

}  // namespace dv::scsi
