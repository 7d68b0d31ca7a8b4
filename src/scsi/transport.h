// The transport: carries request blocks to devices addressed by adapter / target / LUN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scsi/platform_ops.h"
#include "scsi/request_block.h"

namespace dv::scsi {

// An adapter of attached devices: target = position in the list, LUN 0.
struct AttachedAdapter {
  std::string name;  // shown as the adapter identifier (first 16 bytes)
  std::vector<std::shared_ptr<ScsiDevice>> devices;
};

class Transport {
 public:
  explicit Transport(PlatformOps& platform);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Adds an adapter of attached devices; call before scanAdapters.
  void attachAdapter(AttachedAdapter adapter);

  // Writes one line per command sent to `trace` (nullptr: off).
  void setTrace(std::FILE* trace);

  void loadTransport();
  // High byte 1 and low byte the adapter count, or 1 when there is no adapter.
  uint32_t scanAdapters();
  // The adapter count a scan's support word gives; 0 when the scan failed.
  static int adapterCountOf(uint32_t supportWord) {
    return ((supportWord >> 8) & 0xFF) == 1 ? static_cast<int>(supportWord & 0xFF) : 0;
  }
  uint8_t sendRequest(ExecRequest& request);
  uint8_t sendRequest(AdapterInquiryRequest& request);
  // Execute-command blocks that do not depend on one another: each ends as sendRequest
  // would end it (and is traced as one), but the blocks for one attached device reach it
  // together, so that a device that can have several commands in flight overlaps them.
  void sendRequests(std::span<ExecRequest> requests);
  void unloadTransport();

  // The adapter number the scan gave the index-th attached adapter; -1 before the scan, when
  // the adapter has no device, or when the table had no room left for it.
  int attachedAdapterNumber(size_t index) const;

  // Table sizes of the emulation (adapter, target, LUN).
  static constexpr int kMaxAdapters = 32;
  static constexpr int kMaxTargets = 128;
  static constexpr int kMaxLuns = 8;
  static constexpr size_t kMaxPending = 1024;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dv::scsi
