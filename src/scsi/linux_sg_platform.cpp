#include "scsi/linux_sg_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "scsi/request_block.h"
#include "scsi/transport.h"

namespace dv::scsi {

namespace {

constexpr int kScannerSlots = 8;  // scanners 0..7, then tapes 0..7
constexpr int kTapeSlots = 8;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kSenseKeyUnitAttention = 0x06;
// driver_status carries DRIVER_SENSE (0x08) whenever sense came back; only the low bits
// mean the command did not reach the device properly.
constexpr unsigned kDriverStatusErrorMask = 0x07;

bool isPermissionError(int error) {
  return error == EACCES || error == EPERM;
}

// The kernel refuses a request its queue cannot carry with one of these.
bool isSizeError(int error) {
  return error == EINVAL || error == ENOMEM || error == E2BIG || error == EOVERFLOW;
}

std::string firstLine(std::string text) {
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

// ---- the real kernel -------------------------------------------------------------------

std::vector<int> KernelSgSystem::genericDeviceNumbers() {
  std::vector<int> numbers;
  DIR* dir = ::opendir("/dev");
  if (dir == nullptr) return numbers;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, "sg", 2) != 0 || name[2] == '\0') continue;
    bool digits = std::all_of(name + 2, name + std::strlen(name),
                              [](char c) { return c >= '0' && c <= '9'; });
    if (digits && std::strlen(name + 2) < 8) numbers.push_back(std::atoi(name + 2));
  }
  ::closedir(dir);
  return numbers;
}

int KernelSgSystem::open(int number, bool writable, int& error) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/sg%d", number);
  // O_NONBLOCK only keeps the open from waiting on another program's exclusive hold;
  // SG_IO itself still waits for the command.
  int fd = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd;
}

void KernelSgSystem::close(int fd) {
  ::close(fd);
}

bool KernelSgSystem::scsiId(int fd, SgDeviceId& id) {
  sg_scsi_id raw{};
  if (::ioctl(fd, SG_GET_SCSI_ID, &raw) != 0) return false;
  id.host = raw.host_no;
  id.channel = raw.channel;
  id.id = raw.scsi_id;
  id.lun = raw.lun;
  id.type = raw.scsi_type;
  return true;
}

uint32_t KernelSgSystem::maxTransferBytes(int fd) {
  int value = 0;
  if (::ioctl(fd, BLKSECTGET, &value) != 0 || value <= 0) return 0;
  // The sg driver answers in bytes; kernels before 3.19 answered in 512-byte sectors.
  // No queue takes less than a page, so a small number is a sector count.
  if (value < 4096) return static_cast<uint32_t>(value) * 512;
  return static_cast<uint32_t>(value);
}

int KernelSgSystem::sgIo(int fd, sg_io_hdr_t& header) {
  int result;
  do {
    result = ::ioctl(fd, SG_IO, &header);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

std::string KernelSgSystem::readAttribute(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return {};
  char buffer[256];
  size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return std::string(buffer, got);
}

// ---- the platform ----------------------------------------------------------------------

LinuxSgPlatform::LinuxSgPlatform()
    : ownSystem_(std::make_unique<KernelSgSystem>()), system_(*ownSystem_) {}

LinuxSgPlatform::LinuxSgPlatform(SgSystem& system) : system_(system) {}

LinuxSgPlatform::~LinuxSgPlatform() {
  for (auto& [fd, device] : open_) system_.close(fd);
}

void LinuxSgPlatform::enableDriverPrivilege() {
  listDevices();
}

int LinuxSgPlatform::openNode(int number, int& error) {
  int fd = system_.open(number, true, error);
  // Read-only still serves every read; writes then fail at the device.
  if (fd < 0) fd = system_.open(number, false, error);
  return fd;
}

void LinuxSgPlatform::listDevices() {
  devices_.clear();
  disks_.clear();
  others_.clear();
  hostOfPort_.clear();
  permissionDenied_ = 0;

  std::vector<int> numbers = system_.genericDeviceNumbers();
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (int number : numbers) {
    int error = 0;
    int fd = openNode(number, error);
    if (fd < 0) {
      if (isPermissionError(error)) ++permissionDenied_;
      continue;
    }
    Device device;
    device.number = number;
    bool known = system_.scsiId(fd, device.id);
    system_.close(fd);
    if (known) devices_.push_back(device);
  }

  // Host numbers grow each time a USB disk is plugged in; numbered as they are, a disk on
  // host 40 would fall outside the transport's 32 adapters. Ports count the hosts that
  // have devices, in host order.
  for (const Device& d : devices_) hostOfPort_.push_back(d.id.host);
  std::sort(hostOfPort_.begin(), hostOfPort_.end());
  hostOfPort_.erase(std::unique(hostOfPort_.begin(), hostOfPort_.end()), hostOfPort_.end());
  for (Device& d : devices_) {
    d.port = static_cast<int>(std::lower_bound(hostOfPort_.begin(), hostOfPort_.end(), d.id.host) -
                              hostOfPort_.begin());
  }
  for (const Device& d : devices_) (d.id.type == 0 ? disks_ : others_).push_back(&d);
}

const LinuxSgPlatform::Device* LinuxSgPlatform::deviceFor(DevicePathKind kind, int number) const {
  if (number < 0) return nullptr;
  size_t index = static_cast<size_t>(number);
  switch (kind) {
    case DevicePathKind::PhysicalDrive:
      return index < disks_.size() ? disks_[index] : nullptr;
    case DevicePathKind::Scanner:
      return number < kScannerSlots && index < others_.size() ? others_[index] : nullptr;
    case DevicePathKind::Tape:
      index += kScannerSlots;
      return number < kTapeSlots && index < others_.size() ? others_[index] : nullptr;
    case DevicePathKind::DriveLetter:
    case DevicePathKind::ScsiPort:
      break;
  }
  return nullptr;
}

PlatformHandle LinuxSgPlatform::openDevice(DevicePathKind kind, int number) {
  const Device* device = deviceFor(kind, number);
  if (device == nullptr) return kNoHandle;
  int error = 0;
  int fd = openNode(device->number, error);
  if (fd < 0) return kNoHandle;
  open_[fd] = OpenDevice{device, system_.maxTransferBytes(fd)};
  clearUnitAttention(fd);
  return fd;
}

// A freshly plugged or reset disk answers its first command with UNIT ATTENTION (06/29/00
// and the like); the kernel's disk driver swallows it, sg hands it on. Left pending, the
// capacity read fails and the disk is silently left out of the list.
void LinuxSgPlatform::clearUnitAttention(int fd) {
  for (int attempt = 0; attempt < kUnitAttentionTries; ++attempt) {
    PassThroughRecord record;
    record.cdbLength = 6;  // TEST UNIT READY: all zeros
    record.senseLength = kSenseLength;
    record.timeoutSeconds = kMaxTimeoutSeconds;
    int systemError = kSystemErrorNone;
    if (!passThrough(fd, record, systemError)) return;
    if (record.scsiStatus != kStatusCheckCondition) return;
    if ((record.sense[2] & 0x0F) != kSenseKeyUnitAttention) return;
  }
}

int LinuxSgPlatform::scsiAddress(PlatformHandle handle, ScsiAddress& address) {
  auto it = open_.find(handle);
  if (it == open_.end()) return 0;
  const Device& d = *it->second.device;
  // An address outside the transport's table would only be dropped; without one, a disk
  // still gets a place on the adapter of drives without an address.
  if (d.port >= Transport::kMaxAdapters || d.id.channel < 0 || d.id.channel > 255 || d.id.id < 0 ||
      d.id.id >= Transport::kMaxTargets || d.id.lun < 0 || d.id.lun >= Transport::kMaxLuns) {
    return 0;
  }
  address.port = static_cast<uint8_t>(d.port);
  address.path = static_cast<uint8_t>(d.id.channel);
  address.target = static_cast<uint8_t>(d.id.id);
  address.lun = static_cast<uint8_t>(d.id.lun);
  return 1;
}

bool LinuxSgPlatform::passThrough(PlatformHandle handle, PassThroughRecord& record,
                                  int& systemError) {
  systemError = kSystemErrorNone;
  auto it = open_.find(handle);
  if (it == open_.end()) {
    systemError = kSystemErrorIo;
    return false;
  }
  uint32_t limit = it->second.maxTransfer;
  if (limit != 0 && record.transferLength > limit) {
    systemError = kSystemErrorInvalidParameter;
    return false;
  }

  std::array<uint8_t, 32> sense{};
  sg_io_hdr_t header{};
  header.interface_id = 'S';
  if (record.transferLength == 0) {
    header.dxfer_direction = SG_DXFER_NONE;
  } else {
    header.dxfer_direction = record.dataIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  }
  header.cmd_len = std::min<uint8_t>(record.cdbLength, static_cast<uint8_t>(record.cdb.size()));
  header.cmdp = record.cdb.data();
  header.mx_sb_len = std::min<uint8_t>(record.senseLength, static_cast<uint8_t>(sense.size()));
  header.sbp = sense.data();
  header.dxfer_len = record.transferLength;
  header.dxferp = record.transferLength == 0 ? nullptr : record.dataBuffer;
  header.timeout = std::min(record.timeoutSeconds, kMaxTimeoutSeconds) * 1000;

  int error = system_.sgIo(handle, header);
  if (error != 0) {
    systemError = isSizeError(error) ? kSystemErrorInvalidParameter : kSystemErrorIo;
    return false;
  }
  // The command never completed at the device (timed out, link lost, adapter reset): there
  // is no SCSI status to hand on.
  if (header.host_status != 0 || (header.driver_status & kDriverStatusErrorMask) != 0) {
    systemError = kSystemErrorIo;
    return false;
  }
  record.scsiStatus = header.status;
  record.sense.fill(0);
  if (header.status == kStatusCheckCondition) {
    size_t got = std::min<size_t>({header.sb_len_wr, header.mx_sb_len, record.sense.size()});
    std::copy_n(sense.begin(), got, record.sense.begin());
  }
  return true;
}

void LinuxSgPlatform::closeDevice(PlatformHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  open_.erase(it);
  system_.close(handle);
}

std::string LinuxSgPlatform::adapterDriverName(int port) {
  if (port < 0 || static_cast<size_t>(port) >= hostOfPort_.size()) return {};
  std::string base =
      "/sys/class/scsi_host/host" + std::to_string(hostOfPort_[static_cast<size_t>(port)]) + "/";
  // proc_name names the driver; a few drivers leave it unset and name their model instead.
  for (const char* attribute : {"proc_name", "model_name", "model"}) {
    std::string name = firstLine(system_.readAttribute(base + attribute));
    if (!name.empty() && name != "<NULL>") return name.substr(0, 16);
  }
  return {};
}

}  // namespace dv::scsi
