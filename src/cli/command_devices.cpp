// discvault-cli devices: the copier disks the main window would offer, one line each with
// the hint of its target button. `devices --all`: every device on every adapter, copier disk
// or not, with what INQUIRY and READ CAPACITY say about it (sector sizes other than 512 as
// they are) -- what someone checking a bridge or a permission problem needs.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "catalogue/device_discovery.h"
#include "cli/commands.h"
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

// Devices exist but none could be opened: say why on top of the empty listing.
void explainPermissions(CliContext& context) {
  const int refused = context.devices.devicesWithoutPermission();
  if (refused > 0) {
    std::fprintf(context.err,
                 "%d SCSI device(s) could not be opened for lack of permission (see the README: "
                 "the disk group or a udev rule; root works).\n",
                 refused);
  }
}

int listEveryDevice(CliContext& context) {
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
  if (found == 0) {
    explainPermissions(context);
    std::fprintf(context.err, "No devices found.\n");
  }
  std::fflush(context.out);
  return kExitOk;
}

// The hint's lines on one line, as " | " joins them.
std::string oneLine(const std::string& hint) {
  std::string line;
  for (char c : hint) {
    if (c == '\n') {
      line += " | ";
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

int listCopierDisks(CliContext& context) {
  scsi::DiskCommands& commands = context.devices.commands();
  const int adapters = std::min(commands.adapterCount(), catalogue::kScannedAdapters);
  int found = 0;
  for (int adapter = 0; adapter < adapters; ++adapter) {
    for (const catalogue::FoundDisk& disk :
         catalogue::findCopierDisks(commands, context.texts, adapter)) {
      std::fprintf(context.out, "%s\n", oneLine(disk.hint).c_str());
      ++found;
    }
  }
  std::fflush(context.out);
  if (found > 0) return kExitOk;
  explainPermissions(context);
  context.messages.showMessage(context.texts.messageText(154), context.texts.messageText(1),
                               kBoxError);
  return kExitUsage;
}

}  // namespace

int runDevices(CliContext& context) {
  const bool all = context.args.size() == 1 && context.args[0] == "--all";
  if (!context.args.empty() && !all) {
    std::fprintf(context.err, "discvault-cli devices: the only option is --all\n");
    return kExitUsage;
  }
  return all ? listEveryDevice(context) : listCopierDisks(context);
}

}  // namespace dv::cli
