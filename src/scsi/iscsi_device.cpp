#include "scsi/iscsi_device.h"

// clang-format off
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
// clang-format on

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "base/byte_order.h"

namespace dv::scsi {

namespace {

constexpr const char* kInitiatorName = "iqn.2026-01.invalid.discvault:initiator";

// libiscsi is loaded the first time an iSCSI URL is given, not when the program starts: it
// brings libibverbs, librdmacm and libnl with it, which double the start-up time of every
// command that never speaks iSCSI. The names and types come from libiscsi's own headers.
constexpr const char* kLibiscsiName = "libiscsi.so.7";

struct Libiscsi {
  decltype(&::iscsi_create_context) createContext = nullptr;
  decltype(&::iscsi_destroy_context) destroyContext = nullptr;
  decltype(&::iscsi_parse_full_url) parseFullUrl = nullptr;
  decltype(&::iscsi_destroy_url) destroyUrl = nullptr;
  decltype(&::iscsi_set_targetname) setTargetname = nullptr;
  decltype(&::iscsi_set_session_type) setSessionType = nullptr;
  decltype(&::iscsi_set_header_digest) setHeaderDigest = nullptr;
  decltype(&::iscsi_set_timeout) setTimeout = nullptr;
  decltype(&::iscsi_set_reconnect_max_retries) setReconnectMaxRetries = nullptr;
  decltype(&::iscsi_full_connect_sync) fullConnectSync = nullptr;
  decltype(&::iscsi_logout_sync) logoutSync = nullptr;
  decltype(&::iscsi_get_error) getError = nullptr;
  decltype(&::iscsi_get_fd) getFd = nullptr;
  decltype(&::iscsi_which_events) whichEvents = nullptr;
  decltype(&::iscsi_service) service = nullptr;
  decltype(&::iscsi_scsi_command_async) scsiCommandAsync = nullptr;
  decltype(&::scsi_create_task) createTask = nullptr;
  decltype(&::scsi_free_scsi_task) freeTask = nullptr;
  decltype(&::scsi_task_add_data_in_buffer) addDataInBuffer = nullptr;
  std::string error;  // why it could not be loaded; empty when it was
};

template <typename Function>
void bind(void* handle, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function == nullptr && error.empty()) error = std::string(kLibiscsiName) + " has no " + name;
}

const Libiscsi& libiscsi() {
  static const Libiscsi loaded = [] {
    Libiscsi lib;
    void* handle = ::dlopen(kLibiscsiName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      lib.error = std::string("cannot load ") + kLibiscsiName + " (" +
                  (why != nullptr ? why : "not found") + "; install the package libiscsi7)";
      return lib;
    }
    // Kept loaded for the life of the program.
    bind(handle, "iscsi_create_context", lib.createContext, lib.error);
    bind(handle, "iscsi_destroy_context", lib.destroyContext, lib.error);
    bind(handle, "iscsi_parse_full_url", lib.parseFullUrl, lib.error);
    bind(handle, "iscsi_destroy_url", lib.destroyUrl, lib.error);
    bind(handle, "iscsi_set_targetname", lib.setTargetname, lib.error);
    bind(handle, "iscsi_set_session_type", lib.setSessionType, lib.error);
    bind(handle, "iscsi_set_header_digest", lib.setHeaderDigest, lib.error);
    bind(handle, "iscsi_set_timeout", lib.setTimeout, lib.error);
    bind(handle, "iscsi_set_reconnect_max_retries", lib.setReconnectMaxRetries, lib.error);
    bind(handle, "iscsi_full_connect_sync", lib.fullConnectSync, lib.error);
    bind(handle, "iscsi_logout_sync", lib.logoutSync, lib.error);
    bind(handle, "iscsi_get_error", lib.getError, lib.error);
    bind(handle, "iscsi_get_fd", lib.getFd, lib.error);
    bind(handle, "iscsi_which_events", lib.whichEvents, lib.error);
    bind(handle, "iscsi_service", lib.service, lib.error);
    bind(handle, "iscsi_scsi_command_async", lib.scsiCommandAsync, lib.error);
    bind(handle, "scsi_create_task", lib.createTask, lib.error);
    bind(handle, "scsi_free_scsi_task", lib.freeTask, lib.error);
    bind(handle, "scsi_task_add_data_in_buffer", lib.addDataInBuffer, lib.error);
    return lib;
  }();
  return loaded;
}

struct TaskDeleter {
  void operator()(scsi_task* task) const { libiscsi().freeTask(task); }
};
using TaskPtr = std::unique_ptr<scsi_task, TaskDeleter>;

std::string describe(iscsi_context* context) {
  const char* text = libiscsi().getError(context);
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
  const Libiscsi& lib = libiscsi();
  if (!lost_) lib.logoutSync(context_);
  lib.destroyContext(context_);
  for (scsi_task* task : abandoned_) lib.freeTask(task);
}

std::shared_ptr<IscsiDevice> IscsiDevice::connect(const std::string& url, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::shared_ptr<IscsiDevice>();
  };
  const Libiscsi& lib = libiscsi();
  if (!lib.error.empty()) return fail(lib.error);
  iscsi_context* context = lib.createContext(kInitiatorName);
  if (context == nullptr) return fail("cannot create an iSCSI context");
  iscsi_url* parsed = lib.parseFullUrl(context, url.c_str());
  if (parsed == nullptr) {
    std::string why = describe(context);
    lib.destroyContext(context);
    return fail(why);
  }
  lib.setTargetname(context, parsed->target);
  lib.setSessionType(context, ISCSI_SESSION_NORMAL);
  lib.setHeaderDigest(context, ISCSI_HEADER_DIGEST_NONE_CRC32C);
  lib.setTimeout(context, kTimeoutSeconds);
  // libiscsi reconnects forever by default: a target that went away would hang the program
  // in its next command. A short outage is still bridged.
  lib.setReconnectMaxRetries(context, kReconnectTries);
  int lun = parsed->lun;
  std::string portal = parsed->portal;
  int connected = lib.fullConnectSync(context, parsed->portal, lun);
  lib.destroyUrl(parsed);
  if (connected != 0) {
    std::string why = "cannot log in at " + portal + " (" + describe(context) + ")";
    lib.destroyContext(context);
    return fail(why);
  }
  return std::shared_ptr<IscsiDevice>(new IscsiDevice(context, lun, url));
}

bool IscsiDevice::wait(std::span<const CommandState> states) {
  const Libiscsi& lib = libiscsi();
  auto allFinished = [&] {
    return std::all_of(states.begin(), states.end(),
                       [](const CommandState& state) { return state.finished; });
  };
  while (!allFinished()) {
    pollfd poller{};
    poller.fd = lib.getFd(context_);
    poller.events = static_cast<short>(lib.whichEvents(context_));
    // Wake once a second even when idle: libiscsi runs its time-outs from iscsi_service.
    int ready = ::poll(&poller, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (lib.service(context_, ready == 0 ? 0 : poller.revents) < 0) return false;
  }
  return true;
}

scsi_task* IscsiDevice::queue(PassThroughRecord& record, CommandState& state, iscsi_data& out) {
  const Libiscsi& lib = libiscsi();
  int direction = SCSI_XFER_NONE;
  if (record.transferLength > 0) direction = record.dataIn ? SCSI_XFER_READ : SCSI_XFER_WRITE;
  int cdbLength = std::min<int>(record.cdbLength, static_cast<int>(record.cdb.size()));
  TaskPtr task(lib.createTask(cdbLength, record.cdb.data(), direction,
                              static_cast<int>(record.transferLength)));
  if (!task) return nullptr;
  iscsi_data* outData = nullptr;
  if (direction == SCSI_XFER_READ) {
    // Straight into the caller's buffer: no copy per command.
    if (lib.addDataInBuffer(task.get(), static_cast<int>(record.transferLength),
                            record.dataBuffer) != 0) {
      return nullptr;
    }
  } else if (direction == SCSI_XFER_WRITE) {
    out.size = record.transferLength;
    out.data = record.dataBuffer;
    outData = &out;
  }
  state = CommandState{};
  auto done = [](iscsi_context*, int status, void*, void* data) {
    auto* ended = static_cast<CommandState*>(data);
    ended->status = status;
    ended->finished = true;
  };
  if (lib.scsiCommandAsync(context_, lun_, task.get(), done, outData, &state) != 0) {
    return nullptr;
  }
  return task.release();
}

bool IscsiDevice::finish(scsi_task* task, const CommandState& state, PassThroughRecord& record,
                         int& systemError) {
  systemError = kSystemErrorIo;
  int status = state.status;
  if (!state.finished || status == SCSI_STATUS_ERROR || status == SCSI_STATUS_CANCELLED ||
      status == SCSI_STATUS_TIMEOUT) {
    // Reconnection gave up or the target stopped answering. The library may still hold the
    // command; leave it there and send nothing more.
    lost_ = true;
    abandoned_.push_back(task);
    return false;
  }
  TaskPtr owned(task);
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

bool IscsiDevice::execute(PassThroughRecord& record, int& systemError) {
  systemError = kSystemErrorIo;
  if (lost_) return false;
  iscsi_data out{};
  scsi_task* task = queue(record, state_, out);
  if (task == nullptr) return false;
  if (!wait({&state_, 1})) {
    lost_ = true;
    abandoned_.push_back(task);
    return false;
  }
  return finish(task, state_, record, systemError);
}

void IscsiDevice::executeBatch(std::span<BatchCommand> commands) {
  for (BatchCommand& command : commands) {
    command.called = false;
    command.systemError = kSystemErrorIo;
  }
  if (lost_ || commands.empty()) return;
  // Sized before anything is queued: the library holds pointers to the states and data.
  batchStates_.assign(commands.size(), CommandState{});
  std::vector<iscsi_data> out(commands.size());
  std::vector<scsi_task*> tasks(commands.size(), nullptr);
  for (size_t i = 0; i < commands.size(); ++i) {
    tasks[i] = queue(*commands[i].record, batchStates_[i], out[i]);
    // Not queued: that command fails and ends now.
    if (tasks[i] == nullptr) batchStates_[i].finished = true;
  }
  // When the wait gives up the device is lost, but the commands answered before stand.
  if (!wait(batchStates_)) lost_ = true;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (tasks[i] == nullptr) continue;
    commands[i].called =
        finish(tasks[i], batchStates_[i], *commands[i].record, commands[i].systemError);
  }
}

}  // namespace dv::scsi
