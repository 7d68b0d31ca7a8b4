// Finding the copier disks: one host button per adapter that holds one, one target button
// per copier disk on the chosen adapter, each with a hint that tells the disk apart. The
// choice ends in the one current device address every later disk command uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "base/message_port.h"
#include "catalogue/layout.h"
#include "scsi/device_address.h"
#include "scsi/disk_commands.h"

namespace dv::catalogue {

inline constexpr int kHostButtons = 14;    // BTN_Host_0 .. BTN_Host_13 are used
inline constexpr int kTargetButtons = 15;  // BTN_Target_0 .. BTN_Target_14
inline constexpr int kScannedAdapters = 16;
inline constexpr int kScannedTargets = 16;
inline constexpr int kScannedLuns = 8;

// The main window as discovery sees it.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual void setHostButton(int index, bool visible, const std::string& caption) = 0;
  virtual void pressHostButton(int index) = 0;
  virtual void setTargetButton(int index, bool visible, const std::string& caption,
                               const std::string& hint) = 0;
  virtual void pressTargetButton(int index) = 0;
  // The hidden ListBox_Target / ListBox_Lun: target and LUN of each target button, decimal.
  virtual void setTargetLists(const std::vector<std::string>& targets,
                              const std::vector<std::string>& luns) = 0;
  virtual void setManageEnabled(bool enabled) = 0;
  virtual void closeWindow() = 0;
};

// What discovery found, kept for the button handlers.
struct DiscoveryState {
  std::vector<int> hostAdapters;  // adapter of each shown host button, in button order
  std::vector<std::string> targetList, lunList;
  std::vector<std::string> hints;  // hint of each target button (the CLI prints them)
};

struct DiscoveryContext {
  scsi::DiskCommands& commands;
  scsi::DeviceSelection& device;  // the current address is set here
  app::TextTable& texts;
  MessagePort& messages;
  MainView& view;
  DiscoveryState& state;
};

// One copier disk as a target button shows it.
struct FoundDisk {
  scsi::DeviceAddress address;
  std::string caption;
  std::string hint;
};

// The copier disks of one adapter in target, LUN order, at most `limit`. Layout reads go
// through a probe of their own: nothing here shows a box or touches the current address.
std::vector<FoundDisk> findCopierDisks(scsi::DiskCommands& commands, app::TextTable& texts,
                                       int adapter, int limit = kTargetButtons);

// The size part of a hint: "%.1fGB", "%dMB" or text 147, from megabytes (< 0: unknown).
std::string capacityText(app::TextTable& texts, double megabytes);

// Fills the host buttons, one per adapter holding a copier disk (adapter order), and chooses
// the highest-numbered one. False, after message 154 and closing the window, when none.
bool listAdapters(DiscoveryContext& ctx);
// Fills the target buttons of `adapter`; returns the number found (0 .. 15).
int listTargets(DiscoveryContext& ctx, int adapter);
// Host button `index` chosen: its adapter becomes current; returns the target button count.
int chooseAdapter(DiscoveryContext& ctx, int index);
// Target button `index` chosen: its target and LUN become current.
void chooseTarget(DiscoveryContext& ctx, int index);

}  // namespace dv::catalogue
