// The transport: our own ASPI-style emulation over the system's SCSI pass-through. It finds
// the devices itself, numbers them adapter / target / LUN the way the ASPI layer always did,
// and serves the adapter inquiry and execute-command requests synchronously.
#include "scsi/transport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/byte_order.h"

namespace dv::scsi {

namespace {

// Where an adapter number's identifier comes from.
struct AdapterOrigin {
  enum Kind { Port, Attached, Nothing } kind = Port;
  int number = 0;  // port number or index of the attached adapter
};

struct Slot {
  PlatformHandle handle = kNoHandle;
  uint8_t path = 0;
  std::shared_ptr<ScsiDevice> device;  // set for attached devices instead of a handle
  bool empty() const { return handle == kNoHandle && !device; }
};

struct PendingEntry {
  uint8_t port = 0;
  uint8_t path = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  PlatformHandle handle = kNoHandle;
  uint32_t key() const {
    return (uint32_t{port} << 24) | (uint32_t{path} << 16) | (uint32_t{target} << 8) | lun;
  }
};

constexpr uint8_t kProbeLength = 56;
constexpr uint8_t kAdapterScsiId = 7;
constexpr uint32_t kMaxTransfer = 0x40000;
// A drive reached twice (drive letter and physical drive) is shifted by at most this many targets.
constexpr int kMaxTargetShift = 8;
// Physical drives are tried while they open or up to this number, whichever is longer.
constexpr int kPhysicalDrivesAlwaysTried = 8;
// A platform that opens every number forever must not hang the scan.
constexpr int kPhysicalDriveLimit = 65536;
constexpr int kPortCount = 8;
constexpr int kPortEntryLimit = 256;
constexpr int kPortRecordSize = 256;
constexpr int kPortEntryHeader = 12;

constexpr int kLetterFirst = 2;  // 'c'
constexpr int kLetterLast = 25;  // 'z'
constexpr int kDriveTypeOptical = 5;
constexpr int kDeviceTypeDisk = 0;
constexpr int kDeviceTypeOptical = 5;
constexpr int kProbeFailed = 0xFF;

}  // namespace

struct Transport::Impl {
  explicit Impl(PlatformOps& p) : platform(p) { reset(); }

  // Forgets every device and adapter number; handles still in the table are closed.
  void reset() {
    present.fill(false);
    for (int a = 0; a < kMaxAdapters; ++a) {
      origins[static_cast<size_t>(a)] = {AdapterOrigin::Port, a};
    }
    adapterCount = 0;
    closeAll();
    pending.clear();
    attachedNumbers.assign(attached.size(), -1);
  }

  PlatformOps& platform;
  std::vector<AttachedAdapter> attached;
  std::vector<int> attachedNumbers;
  std::FILE* trace = nullptr;

  // The occupied addresses only: a scan finds a handful of devices among 32768 addresses.
  std::unordered_map<size_t, Slot> table;
  std::array<bool, kMaxAdapters> present{};
  std::array<AdapterOrigin, kMaxAdapters> origins{};
  int adapterCount = 0;
  std::vector<PendingEntry> pending;

  static bool inTable(int adapter, int target, int lun) {
    return adapter >= 0 && adapter < kMaxAdapters && target >= 0 && target < kMaxTargets &&
           lun >= 0 && lun < kMaxLuns;
  }
  static size_t slotKey(int adapter, int target, int lun) {
    return (static_cast<size_t>(adapter) * kMaxTargets + static_cast<size_t>(target)) * kMaxLuns +
           static_cast<size_t>(lun);
  }
  // The slot at the address, or null when nothing was placed there.
  const Slot* findSlot(int adapter, int target, int lun) const {
    auto at = table.find(slotKey(adapter, target, lun));
    return at == table.end() || at->second.empty() ? nullptr : &at->second;
  }
  void markPresent(int adapter) {
    if (adapter >= 0 && adapter < kMaxAdapters) present[static_cast<size_t>(adapter)] = true;
  }
  void recount() {
    adapterCount = 0;
    for (int a = kMaxAdapters - 1; a >= 0; --a) {
      if (present[static_cast<size_t>(a)]) {
        adapterCount = a + 1;
        break;
      }
    }
  }
  void close(PlatformHandle handle) {
    if (handle != kNoHandle) platform.closeDevice(handle);
  }
  void closeAll() {
    for (auto& [key, s] : table) close(s.handle);
    table.clear();
  }

  bool place(int adapter, int target, int lun, PlatformHandle handle, uint8_t path) {
    if (!inTable(adapter, target, lun) || findSlot(adapter, target, lun)) return false;
    Slot& s = table[slotKey(adapter, target, lun)];
    s.handle = handle;
    s.path = path;
    return true;
  }

  bool insertPending(const PendingEntry& entry) {
    if (pending.size() >= kMaxPending) return false;
    auto at = std::lower_bound(pending.begin(), pending.end(), entry.key(),
                               [](const PendingEntry& e, uint32_t key) { return e.key() < key; });
    if (at != pending.end() && at->key() == entry.key()) return false;
    pending.insert(at, entry);
    return true;
  }

  // INQUIRY with path, target and LUN 0: the device type, or 0xFF when there is no answer.
  int probeType(PlatformHandle handle) {
    std::array<uint8_t, kProbeLength> answer{};
    PassThroughRecord record;
    record.cdbLength = 6;
    record.senseLength = kSenseLength;
    record.dataIn = true;
    record.transferLength = kProbeLength;
    record.dataBuffer = answer.data();
    record.cdb = {0x12, 0x00, 0x00, 0x00, kProbeLength, 0x00};
    int systemError = kSystemErrorNone;
    if (!platform.passThrough(handle, record, systemError)) return kProbeFailed;
    // A CHECK CONDITION leaves the answer zeroed; that is no disk.
    if (record.scsiStatus != 0) return kProbeFailed;
    return answer[0] & 0x1F;
  }

  // A device with a SCSI address: path 0 goes into the table, other buses wait in the
  // pending list for adapter numbers of their own. false: the caller closes the handle.
  bool registerDevice(PlatformHandle handle, const ScsiAddress& address) {
    markPresent(address.port);
    if (address.path == 0) return place(address.port, address.target, address.lun, handle, 0);
    return insertPending({address.port, address.path, address.target, address.lun, handle});
  }

  bool passesOpticalCheck(int letter, int type) {
    return !(type == kDeviceTypeOptical && platform.driveType(letter) != kDriveTypeOptical);
  }

  void scanDriveLetters() {
    uint32_t mask = platform.logicalDriveMask();
    for (int letter = kLetterFirst; letter <= kLetterLast; ++letter) {
      if ((mask & (1u << letter)) == 0) continue;
      PlatformHandle handle = platform.openDevice(DevicePathKind::DriveLetter, letter);
      if (handle == kNoHandle) continue;
      int type = probeType(handle);
      ScsiAddress address;
      bool kept = passesOpticalCheck(letter, type) && platform.scsiAddress(handle, address) == 1 &&
                  registerDevice(handle, address);
      if (!kept) close(handle);
    }
  }

  // Walks the physical drives the way the system numbers them: every number up to 8, then
  // on while they keep opening.
  template <typename Visit>
  void forEachPhysicalDrive(Visit visit) {
    for (int n = 0; n < kPhysicalDriveLimit; ++n) {
      PlatformHandle handle = platform.openDevice(DevicePathKind::PhysicalDrive, n);
      if (handle == kNoHandle) {
        if (n <= kPhysicalDrivesAlwaysTried) continue;
        break;
      }
      if (!visit(handle)) close(handle);
    }
  }

  void scanPhysicalDrives() {
    int shift = 1;  // counted over the whole pass
    forEachPhysicalDrive([&](PlatformHandle handle) {
      ScsiAddress address;
      if (probeType(handle) != kDeviceTypeDisk || platform.scsiAddress(handle, address) != 1) {
        return false;
      }
      if (address.path != 0) return registerDevice(handle, address);
      markPresent(address.port);
      if (place(address.port, address.target, address.lun, handle, 0)) return true;
      if (!inTable(address.port, address.target, address.lun)) return false;
      // Taken: the same disk was already reached through its drive letter.
      if (shift > kMaxTargetShift) return false;
      int target = address.target + shift;
      ++shift;
      return place(address.port, target, address.lun, handle, 0);
    });
  }

  void scanScannersAndTapes() {
    for (DevicePathKind kind : {DevicePathKind::Scanner, DevicePathKind::Tape}) {
      for (int n = 0; n < 8; ++n) {
        PlatformHandle handle = platform.openDevice(kind, n);
        if (handle == kNoHandle) continue;
        ScsiAddress address;
        bool kept = platform.scsiAddress(handle, address) == 1 && registerDevice(handle, address);
        if (!kept) close(handle);
      }
    }
  }

  // Offset of entry `index` of bus 0 in a port's inquiry record; 0 when it does not exist.
  // Offsets that point outside the record count as the end of the list.
  static uint32_t portEntryOffset(const std::array<uint8_t, kPortRecordSize>& record, int index) {
    uint32_t offset = getLe32(&record[8]);
    for (int i = 0;; ++i) {
      if (offset == 0 || offset > kPortRecordSize - kPortEntryHeader) return 0;
      if (i == index) return offset;
      offset = getLe32(&record[offset + 8]);
    }
  }

  void scanPorts() {
    for (int port = 0; port < kPortCount; ++port) {
      for (int index = 0; index < kPortEntryLimit; ++index) {
        PlatformHandle handle = platform.openDevice(DevicePathKind::ScsiPort, port);
        if (handle == kNoHandle) break;
        std::array<uint8_t, kPortRecordSize> record{};
        if (!platform.portInquiryData(handle, record) || record[0] == 0) {
          close(handle);
          break;
        }
        uint32_t offset = portEntryOffset(record, index);
        if (offset == 0) {
          close(handle);
          // Only a missing first entry is passed over; past it the list has ended.
          if (index == 0) continue;
          break;
        }
        const uint8_t* entry = &record[offset];
        bool claimed = entry[3] != 0;
        if (claimed) {
          close(handle);
          continue;
        }
        markPresent(port);
        if (!place(port, entry[1], entry[2], handle, entry[0])) close(handle);
      }
    }
  }

  void numberPendingAdapters() {
    recount();
    int adapter = -1;
    for (size_t i = 0; i < pending.size(); ++i) {
      const PendingEntry& e = pending[i];
      if (i == 0 || e.port != pending[i - 1].port || e.path != pending[i - 1].path) {
        adapter = adapterCount < kMaxAdapters ? adapterCount : -1;
        if (adapter >= 0) {
          origins[static_cast<size_t>(adapter)] = {AdapterOrigin::Port, e.port};
          markPresent(adapter);
          adapterCount = adapter + 1;
        }
      }
      if (!place(adapter, e.target, e.lun, e.handle, e.path)) close(e.handle);
    }
    pending.clear();
  }

  bool placeOnFirstFreeTarget(int adapter, PlatformHandle handle) {
    if (adapter < 0 || adapter >= kMaxAdapters) return false;
    for (int target = 0; target < kMaxTargets; ++target) {
      if (place(adapter, target, 0, handle, 0)) {
        origins[static_cast<size_t>(adapter)] = {AdapterOrigin::Nothing, 0};
        markPresent(adapter);
        return true;
      }
    }
    return false;
  }

  // Drives the system gives no SCSI address (IDE disks on some drivers) on one extra adapter.
  void scanAddresslessDevices() {
    recount();
    int extra = adapterCount;
    forEachPhysicalDrive([&](PlatformHandle handle) {
      ScsiAddress address;
      if (probeType(handle) != kDeviceTypeDisk || platform.scsiAddress(handle, address) == 1) {
        return false;
      }
      return placeOnFirstFreeTarget(extra, handle);
    });
    uint32_t mask = platform.logicalDriveMask();
    for (int letter = kLetterFirst; letter <= kLetterLast; ++letter) {
      if ((mask & (1u << letter)) == 0) continue;
      PlatformHandle handle = platform.openDevice(DevicePathKind::DriveLetter, letter);
      if (handle == kNoHandle) continue;
      int type = probeType(handle);
      ScsiAddress address;
      bool kept = passesOpticalCheck(letter, type) && platform.scsiAddress(handle, address) != 1 &&
                  type != kDeviceTypeDisk && placeOnFirstFreeTarget(extra, handle);
      if (!kept) close(handle);
    }
  }

  void numberAttachedAdapters() {
    recount();
    attachedNumbers.assign(attached.size(), -1);
    for (size_t i = 0; i < attached.size(); ++i) {
      const AttachedAdapter& a = attached[i];
      if (a.devices.empty() || adapterCount >= kMaxAdapters) continue;
      int adapter = adapterCount;
      size_t count = std::min<size_t>(a.devices.size(), kMaxTargets);
      for (size_t target = 0; target < count; ++target) {
        if (a.devices[target])
          table[slotKey(adapter, static_cast<int>(target), 0)].device = a.devices[target];
      }
      origins[static_cast<size_t>(adapter)] = {AdapterOrigin::Attached, static_cast<int>(i)};
      markPresent(adapter);
      adapterCount = adapter + 1;
      attachedNumbers[i] = adapter;
    }
  }

  std::string adapterIdentifier(int adapter) {
    AdapterOrigin origin{AdapterOrigin::Port, adapter};
    if (adapter >= 0 && adapter < kMaxAdapters) origin = origins[static_cast<size_t>(adapter)];
    switch (origin.kind) {
      case AdapterOrigin::Port:
        return platform.adapterDriverName(origin.number);
      case AdapterOrigin::Attached:
        return attached[static_cast<size_t>(origin.number)].name;
      case AdapterOrigin::Nothing:
        break;
    }
    return {};
  }

  static void madeUpSense(ExecRequest& request, uint8_t key) {
    request.sense.fill(0);
    request.sense[0] = 0x70;
    request.sense[2] = key;
  }

  // The slot a request goes to; null when nothing answers at its address.
  const Slot* slotOf(const ExecRequest& request) const {
    if (!inTable(request.hostAdapter, request.target, request.lun)) return nullptr;
    return findSlot(request.hostAdapter, request.target, request.lun);
  }

  // The pass-through record the system is given for the request. False when the system
  // would refuse such a record before it reaches the device.
  static bool fillRecord(const ExecRequest& request, const Slot& s, PassThroughRecord& record) {
    record.pathId = s.path;
    record.targetId = request.target;
    record.lun = request.lun;
    record.cdbLength = request.cdbLength;
    record.senseLength = request.senseLength;
    record.dataIn = (request.flags & kFlagDataIn) != 0;
    record.transferLength = request.bufferLength;
    record.dataBuffer = request.buffer;
    record.timeoutSeconds = 65535;
    size_t cdbBytes = std::min<size_t>(request.cdbLength, record.cdb.size());
    std::copy_n(request.cdb.begin(), cdbBytes, record.cdb.begin());
    return request.cdbLength != 0 && request.cdbLength <= record.cdb.size() &&
           (request.bufferLength == 0 || request.buffer != nullptr);
  }

  // The request's status from what the call did, with the sense the device or we give.
  static uint8_t finish(ExecRequest& request, const PassThroughRecord& record, bool called,
                        int systemError) {
    if (!called) {
      if (systemError == kSystemErrorInvalidParameter) {
        madeUpSense(request, 5);
        return kStatusTooBig;
      }
      madeUpSense(request, 4);
      return kStatusError;
    }
    request.targetStatus = record.scsiStatus;
    request.hostStatus = 0;
    if (record.scsiStatus == 0) return kStatusCompleted;
    if (record.scsiStatus == 2) {
      size_t senseBytes = std::min<size_t>(request.senseLength, request.sense.size());
      std::copy_n(record.sense.begin(), senseBytes, request.sense.begin());
    }
    return kStatusError;
  }

  uint8_t execute(ExecRequest& request) {
    const Slot* s = slotOf(request);
    if (!s) return kStatusNoDevice;
    PassThroughRecord record;
    int systemError = kSystemErrorNone;
    bool called = false;
    if (!fillRecord(request, *s, record)) {
      systemError = kSystemErrorInvalidParameter;
    } else if (s->device) {
      called = s->device->execute(record, systemError);
    } else {
      called = platform.passThrough(s->handle, record, systemError);
    }
    return finish(request, record, called, systemError);
  }

  // Each request as execute would carry it, except that the requests to one attached
  // device go to it together, so that a device that can overlap commands does.
  void executeBatch(std::span<ExecRequest> requests) {
    std::vector<PassThroughRecord> records(requests.size());
    std::vector<BatchCommand> calls(requests.size());
    std::vector<bool> decided(requests.size(), false);
    // Attached devices in the order their first request came, with their requests.
    std::vector<std::pair<ScsiDevice*, std::vector<size_t>>> groups;
    for (size_t i = 0; i < requests.size(); ++i) {
      ExecRequest& request = requests[i];
      calls[i].record = &records[i];
      const Slot* s = slotOf(request);
      if (request.commandCode != kRequestExecute || !s) {
        request.status = request.commandCode != kRequestExecute ? uint8_t{kStatusError}
                                                                : uint8_t{kStatusNoDevice};
        decided[i] = true;
      } else if (!fillRecord(request, *s, records[i])) {
        calls[i].systemError = kSystemErrorInvalidParameter;
      } else if (s->device) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == s->device.get(); });
        if (group == groups.end()) group = groups.insert(groups.end(), {s->device.get(), {}});
        group->second.push_back(i);
      } else {
        calls[i].called = platform.passThrough(s->handle, records[i], calls[i].systemError);
      }
    }
    for (auto& [device, members] : groups) {
      std::vector<BatchCommand> batch;
      batch.reserve(members.size());
      for (size_t i : members) batch.push_back(calls[i]);
      device->executeBatch(batch);
      for (size_t k = 0; k < members.size(); ++k) calls[members[k]] = batch[k];
    }
    for (size_t i = 0; i < requests.size(); ++i) {
      if (!decided[i]) {
        requests[i].status = finish(requests[i], records[i], calls[i].called, calls[i].systemError);
      }
    }
  }

  void traceRequest(const ExecRequest& request) {
    if (trace == nullptr) return;
    std::fprintf(trace, "[%u,%u,%u]", unsigned{request.hostAdapter}, unsigned{request.target},
                 unsigned{request.lun});
    const size_t cdbBytes = std::min<size_t>(request.cdbLength, request.cdb.size());
    for (size_t i = 0; i < cdbBytes; ++i) std::fprintf(trace, " %02X", request.cdb[i]);
    const char* direction = (request.flags & kFlagDataIn)    ? "in"
                            : (request.flags & kFlagDataOut) ? "out"
                                                             : "none";
    std::fprintf(trace, " | %u bytes %s | status %02X", request.bufferLength, direction,
                 request.status);
    if (request.status != kStatusCompleted) {
      std::fputs(" | sense", trace);
      const size_t senseBytes = std::min<size_t>(request.senseLength, request.sense.size());
      for (size_t i = 0; i < senseBytes; ++i) std::fprintf(trace, " %02X", request.sense[i]);
    }
    std::fputc('\n', trace);
    std::fflush(trace);
  }
};

Transport::Transport(PlatformOps& platform) : impl_(std::make_unique<Impl>(platform)) {}

Transport::~Transport() {
  impl_->closeAll();
}

void Transport::attachAdapter(AttachedAdapter adapter) {
  impl_->attached.push_back(std::move(adapter));
}

void Transport::setTrace(std::FILE* trace) {
  impl_->trace = trace;
}

void Transport::loadTransport() {
  impl_->reset();
}

uint32_t Transport::scanAdapters() {
  Impl& m = *impl_;
  // A second scan starts afresh rather than opening every device twice.
  m.reset();
  m.platform.enableDriverPrivilege();
  m.scanDriveLetters();
  m.scanPhysicalDrives();
  m.scanScannersAndTapes();
  m.scanPorts();
  m.numberPendingAdapters();
  m.scanAddresslessDevices();
  m.numberAttachedAdapters();
  m.recount();
  if (m.adapterCount == 0) return 1;
  return 0x100u | static_cast<uint32_t>(m.adapterCount);
}

uint8_t Transport::sendRequest(ExecRequest& request) {
  request.status = kStatusPending;
  request.status =
      request.commandCode == kRequestExecute ? impl_->execute(request) : uint8_t{kStatusError};
  impl_->traceRequest(request);
  return request.status;
}

void Transport::sendRequests(std::span<ExecRequest> requests) {
  for (ExecRequest& request : requests) request.status = kStatusPending;
  impl_->executeBatch(requests);
  for (const ExecRequest& request : requests) impl_->traceRequest(request);
}

uint8_t Transport::sendRequest(AdapterInquiryRequest& request) {
  request.status = kStatusPending;
  if (request.commandCode != kRequestAdapterInquiry) {
    request.status = kStatusError;
    return request.status;
  }
  request.adapterCount = static_cast<uint8_t>(impl_->adapterCount);
  request.scsiId = kAdapterScsiId;
  request.managerId.fill(0);
  static constexpr char kManager[] = "ASPI for WIN32";
  std::memcpy(request.managerId.data(), kManager, sizeof kManager - 1);
  request.adapterId.fill(0);
  std::string name = impl_->adapterIdentifier(request.hostAdapter);
  std::memcpy(request.adapterId.data(), name.data(),
              std::min(name.size(), request.adapterId.size()));
  request.adapterParameters.fill(0);
  putLe16(&request.adapterParameters[0], 7);  // buffer alignment mask
  request.adapterParameters[2] = 0;           // no residual byte count
  request.adapterParameters[3] = 8;           // targets
  putLe32(&request.adapterParameters[4], kMaxTransfer);
  request.status = kStatusCompleted;
  return request.status;
}

void Transport::unloadTransport() {
  impl_->closeAll();
}

int Transport::attachedAdapterNumber(size_t index) const {
  if (index >= impl_->attachedNumbers.size()) return -1;
  return impl_->attachedNumbers[index];
}

}  // namespace dv::scsi
