// A private tgtd (the Linux SCSI target daemon) for tests and benchmarks: it listens on
// 127.0.0.1 at a free port, with a control socket of its own, and offers one target whose
// disks are sparse files in a scratch folder. tgt's LUN 0 is its controller, so the disks
// are LUNs 1, 2 ... The daemon is stopped on every path, also when a test fails half-way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dv::test {

class TgtdFixture {
 public:
  // Starts tgtd and creates a target with one disk LUN per size (in bytes).
  explicit TgtdFixture(const std::vector<uint64_t>& lunBytes);
  ~TgtdFixture();
  TgtdFixture(const TgtdFixture&) = delete;
  TgtdFixture& operator=(const TgtdFixture&) = delete;

  // The daemon could not be started here at all (not installed, no rights): callers skip.
  bool unavailable() const { return unavailable_; }
  // Everything is up; otherwise error() says what failed.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  int port() const { return port_; }
  std::string targetName() const { return kTargetName; }
  // iscsi://127.0.0.1:PORT/TARGET/LUN for the n-th disk (n from 0), LUN n + 1.
  std::string url(size_t disk) const;
  // The sparse file behind the n-th disk.
  std::string backingFile(size_t disk) const;

  // Takes the target down and ends the daemon; also done by the destructor.
  void stop();

  static constexpr const char* kTargetName = "iqn.2026-01.invalid.discvault:test";

 private:
  bool start();
  bool configure(const std::vector<uint64_t>& lunBytes);
  // Runs tgtadm against our daemon; its exit code, or -1 when it could not run or hung.
  int admin(const std::vector<std::string>& args);

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int controlPort_ = 0;
  size_t disks_ = 0;
  bool unavailable_ = false;
  std::string error_;
};

}  // namespace dv::test
