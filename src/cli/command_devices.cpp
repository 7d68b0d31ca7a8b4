// discvault-cli devices: every device on every adapter, one line each, with what INQUIRY and
// READ CAPACITY say about it. Unlike the main window it lists every device, copier disk or
// not, and shows sector sizes other than 512 as they are.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/cli_command.h"
#include "scsi/disk_commands.h"
#include "scsi/transport.h"

namespace dv::cli {

namespace {

// Peripheral device type 1Fh: the LUN exists in name only (no device type).
constexpr int kNoDeviceType = 0x1F;

std::string humanSize(uint64_t sectors, uint32_t sectorSize) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  long double size = static_cast<long double>(sectors) * sectorSize;
  size_t unit = 0;
  while (size >= 1024 && unit + 1 < std::size(kUnits)) {
    size /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0Lf %s", size, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1Lf %s", size, kUnits[unit]);
  }
  return text;
}

std::string capacityText(const scsi::DiskCapacity& capacity) {
  if (capacity.sectorCount == 0 || capacity.sectorSize == 0) return "capacity unknown";
  char text[96];
  std::snprintf(text, sizeof text, "%" PRIu64 " sectors x %" PRIu32 " bytes (%s)",
                capacity.sectorCount, capacity.sectorSize,
                humanSize(capacity.sectorCount, capacity.sectorSize).c_str());
  return text;
}

}  // namespace

int runDevices(CliContext& context) {
  if (!context.args.empty()) {
    std::fprintf(context.err, "discvault-cli devices: takes no arguments\n");
    return kExitUsage;
  }
  scsi::DiskCommands& commands = context.devices.commands();
  int adapters = commands.adapterCount();
  int found = 0;
  for (int adapter = 0; adapter < adapters; ++adapter) {
    for (int target = 0; target < scsi::Transport::kMaxTargets; ++target) {
      for (int lun = 0; lun < scsi::Transport::kMaxLuns; ++lun) {
        scsi::DeviceAddress address{static_cast<uint8_t>(adapter), static_cast<uint8_t>(target),
                                    static_cast<uint8_t>(lun)};
        scsi::DeviceIdentity identity;
        commands.inquiryDevice(address, identity);
        // Nothing answers: the target has no further LUNs either.
        if (identity.deviceType < 0) break;
        if (identity.deviceType == kNoDeviceType) continue;
        scsi::DiskCapacity capacity = commands.readCapacity(address);
        std::string type = context.texts.deviceTypeName(identity.deviceType, 0);
        std::fprintf(context.out, "[%d,%d,%d] %s  %s %s %s  %s\n", adapter, target, lun,
                     type.c_str(), identity.vendor.c_str(), identity.product.c_str(),
                     identity.revision.c_str(), capacityText(capacity).c_str());
        ++found;
      }
    }
  }
  if (found == 0) std::fprintf(context.err, "No devices found.\n");
  std::fflush(context.out);
  return kExitOk;
}

}  // namespace dv::cli
