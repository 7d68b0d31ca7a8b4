#include "catalogue/device_discovery.h"

#include <algorithm>
#include <cstdio>

#include "base/number_text.h"

namespace dv::catalogue {

namespace {

constexpr int kDirectAccess = 0;

// Discovery never shows a box: a disk that cannot be read is simply not offered.
class SilentMessages : public MessagePort {
 public:
  int showMessage(const std::string&, const std::string&, int kind) override {
    return kind == kBoxYesNo ? kResultNo : kResultOk;
  }
};

std::string hintFor(app::TextTable& texts, scsi::DeviceAddress a,
                    const scsi::DeviceIdentity& identity, double megabytes, int bridgeKind,
                    const std::string& model) {
  char head[64];
  std::snprintf(head, sizeof head, "[%d,%d,%d] Host:%d  ID:%d  Lun:%d\n", a.adapter, a.target,
                a.lun, a.adapter, a.target, a.lun);
  std::string hint = head;
  hint += identity.vendor + " " + identity.product + " " + identity.revision + "\n";
  hint += texts.messageText(146) + ":[" + capacityText(texts, megabytes) + "]";
  if (bridgeKind > 0) hint += "\n\nTANDEX " + texts.messageText(148) + ":[" + model + "]";
  return hint;
}

// The hidden lists hold decimal text, as the window's list boxes do.
uint8_t listNumber(const std::string& text) {
  return static_cast<uint8_t>(decimalValue(text));
}

}  // namespace

std::string capacityText(app::TextTable& texts, double megabytes) {
  char text[64];
  if (megabytes >= 1024.0) {
    return oneDecimal(megabytes / 1024.0) + "GB";
  } else if (megabytes > 0.0) {
    std::snprintf(text, sizeof text, "%dMB", static_cast<int>(megabytes));
  } else {
    return texts.messageText(147);
  }
  return text;
}

std::vector<FoundDisk> findCopierDisks(scsi::DiskCommands& commands, app::TextTable& texts,
                                       int adapter, int limit) {
  std::vector<FoundDisk> found;
  SilentMessages silent;
  auto layout = std::make_unique<LayoutState>();
  for (int t = 0; t < kScannedTargets && static_cast<int>(found.size()) < limit; ++t) {
    for (int l = 0; l < kScannedLuns && static_cast<int>(found.size()) < limit; ++l) {
      scsi::DeviceSelection probe;
      probe.address = {static_cast<uint8_t>(adapter), static_cast<uint8_t>(t),
                       static_cast<uint8_t>(l)};
      scsi::DeviceIdentity identity;
      commands.inquiryDevice(probe.address, identity);
      if (identity.deviceType == -1) break;  // nothing answers: the target has no more LUNs
      if (identity.deviceType != kDirectAccess) continue;
      LayoutContext ctx{commands, probe, texts, silent};
      if (!locateLayout(ctx, *layout)) continue;

      int bridgeKind = identity.bridgeKind;
      std::string model = identity.model;
      if (bridgeKind <= 0) commands.inquiryBridge(probe.address, bridgeKind, model);

      uint64_t sectors = 0;
      uint32_t sectorSize = 0;
      if (probe.largeDisk) {
        commands.readCapacity16(probe.address, &sectors, &sectorSize);
      } else {
        uint32_t count = 0;
        commands.readCapacity10(probe.address, &count, &sectorSize);
        sectors = count;
      }
      double megabytes = -1.0;
      if ((sectors != 0 && sectorSize != 0) || probe.largeDisk) {
        megabytes = static_cast<double>(sectors) * sectorSize / 1024.0 / 1024.0;
      }
      found.push_back({probe.address, texts.deviceTypeName(kDirectAccess, 0),
                       hintFor(texts, probe.address, identity, megabytes, bridgeKind, model)});
    }
  }
  return found;
}

namespace {

// Fills the target buttons with disks found on one adapter and chooses the first.
int showTargets(DiscoveryContext& ctx, const std::vector<FoundDisk>& disks) {
  ctx.state.targetList.clear();
  ctx.state.lunList.clear();
  ctx.state.hints.clear();
  const int count = static_cast<int>(disks.size());
  for (int k = 0; k < count; ++k) {
    const FoundDisk& disk = disks[static_cast<size_t>(k)];
    ctx.state.targetList.push_back(std::to_string(disk.address.target));
    ctx.state.lunList.push_back(std::to_string(disk.address.lun));
    ctx.state.hints.push_back(disk.hint);
    ctx.view.setTargetButton(k, true, disk.caption, disk.hint);
  }
  ctx.view.setTargetLists(ctx.state.targetList, ctx.state.lunList);
  if (count > 0) chooseTarget(ctx, 0);
  for (int k = count; k < kTargetButtons; ++k) ctx.view.setTargetButton(k, false, {}, {});
  return count;
}

// Makes host button `index` current and shows the disks on its adapter.
int showAdapter(DiscoveryContext& ctx, int index, const std::vector<FoundDisk>& disks) {
  ctx.device.address.adapter =
      static_cast<uint8_t>(ctx.state.hostAdapters[static_cast<size_t>(index)]);
  ctx.view.pressHostButton(index);
  const int count = showTargets(ctx, disks);
  ctx.view.setManageEnabled(count > 0);
  return count;
}

}  // namespace

int listTargets(DiscoveryContext& ctx, int adapter) {
  return showTargets(ctx, findCopierDisks(ctx.commands, ctx.texts, adapter));
}

bool listAdapters(DiscoveryContext& ctx) {
  const int count = std::min(ctx.commands.adapterCount(), kScannedAdapters);
  ctx.state.hostAdapters.clear();
  for (int k = 0; k < kHostButtons; ++k) ctx.view.setHostButton(k, false, {});
  // Every adapter with a copier disk gets a button of its own: with one button for all,
  // the disks on any adapter but the last one found could never be chosen.
  std::vector<FoundDisk> lastFound;
  for (int i = 0; i < count; ++i) {
    std::vector<FoundDisk> disks = findCopierDisks(ctx.commands, ctx.texts, i);
    if (showTargets(ctx, disks) == 0) continue;
    if (static_cast<int>(ctx.state.hostAdapters.size()) >= kHostButtons) continue;
    const int k = static_cast<int>(ctx.state.hostAdapters.size());
    ctx.state.hostAdapters.push_back(i);
    ctx.view.setHostButton(k, true, ctx.commands.adapterName(i));
    lastFound = std::move(disks);
  }
  if (ctx.state.hostAdapters.empty()) {
    ctx.messages.showMessage(ctx.texts.messageText(154), ctx.texts.messageText(1), kBoxError);
    ctx.view.closeWindow();
    return false;
  }
  // The adapter chosen first was scanned a moment ago: its disks are shown from that scan
  // instead of being probed a second time (over iSCSI or a USB bridge each probe is a round
  // trip). A host button pressed later scans again.
  showAdapter(ctx, static_cast<int>(ctx.state.hostAdapters.size()) - 1, lastFound);
  return true;
}

int chooseAdapter(DiscoveryContext& ctx, int index) {
  if (index < 0 || index >= static_cast<int>(ctx.state.hostAdapters.size())) return 0;
  const int adapter = ctx.state.hostAdapters[static_cast<size_t>(index)];
  return showAdapter(ctx, index, findCopierDisks(ctx.commands, ctx.texts, adapter));
}

void chooseTarget(DiscoveryContext& ctx, int index) {
  if (index < 0 || index >= static_cast<int>(ctx.state.targetList.size())) return;
  const size_t k = static_cast<size_t>(index);
  ctx.device.address.target = listNumber(ctx.state.targetList[k]);
  ctx.device.address.lun = listNumber(ctx.state.lunList[k]);
  ctx.view.pressTargetButton(index);
}

}  // namespace dv::catalogue
