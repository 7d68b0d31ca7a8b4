// discvault-cli check [--device A:T:L]: audits a copier disk the way `fsck -n` audits a file
// system. Each finding is one line on standard output, "entry N: ..." or "sector S: ...";
// the closing verdict goes to standard error. The disk is opened read-only and nothing is
// written. Exit status 0 when the disk is sound, 1 when anything was found (a disk command
// that failed on the way included), 2 when there is no copier disk.
#include <cstdio>
#include <string>

#include "catalogue/disk_audit.h"
#include "catalogue/disk_session.h"
#include "cli/cli_disk.h"
#include "cli/commands.h"
#include "cli/terminal_text.h"

namespace dv::cli {

namespace {

constexpr int kSoundText = 2401;
constexpr int kProblemsText = 2402;  // "%u problem(s) found ..."
constexpr int kNoCopierDiskText = 154;
constexpr int kErrorCaption = 1;
constexpr int kInformationCaption = 3;

std::string withCount(const std::string& format, size_t count) {
  std::string text = format;
  const size_t at = text.find("%u");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

}  // namespace

int runCheck(CliContext& context) {
  std::string device;
  for (size_t i = 0; i < context.args.size(); ++i) {
    const std::string& arg = context.args[i];
    if (arg == "--device" && i + 1 < context.args.size()) {
      device = context.args[++i];
    } else if (arg.rfind("--device=", 0) == 0) {
      device = arg.substr(9);
    } else {
      std::fprintf(context.err, "discvault-cli check: unexpected argument %s\n", arg.c_str());
      std::fprintf(context.err, "usage: discvault-cli ... check [--device A:T:L]\n");
      return kExitUsage;
    }
  }

  catalogue::DiskSession session(context.devices.commands(), context.texts, context.messages);
  auto noCopierDisk = [&] {
    context.messages.showMessage(context.texts.messageText(kNoCopierDiskText),
                                 context.texts.messageText(kErrorCaption), kBoxError);
    return kExitUsage;
  };
  if (!device.empty()) {
    scsi::DeviceAddress& address = session.device().address;
    if (!parseDeviceAddress(device, address)) {
      std::fprintf(context.err, "discvault-cli check: --device wants ADAPTER:TARGET:LUN, not %s\n",
                   device.c_str());
      return kExitUsage;
    }
    if (session.layoutContext().commands.readCapacity(address).sectorCount == 0) {
      return noCopierDisk();
    }
  } else {
    CliMainView mainView;
    if (!session.chooseDevice(mainView)) return kExitUsage;  // message 154 has been shown
  }

  const uint64_t failuresBefore = context.devices.commands().reportedFailures();
  const catalogue::DiskAudit audit =
      catalogue::auditDisk(session.layoutContext(), session.layoutState());
  // A sector that could not be read was not checked: its error box has said so, and the
  // disk is not called sound.
  const bool readsFailed = context.devices.commands().reportedFailures() != failuresBefore;
  if (!audit.copierDisk) return noCopierDisk();
  for (const catalogue::AuditFinding& finding : audit.findings) {
    std::fprintf(context.out, "%s\n", printable(catalogue::findingLine(finding)).c_str());
  }
  std::fflush(context.out);
  if (audit.findings.empty()) {
    if (readsFailed) return kExitFailed;
    context.messages.showMessage(context.texts.messageText(kSoundText),
                                 context.texts.messageText(kInformationCaption), kBoxInformation);
    return kExitOk;
  }
  context.messages.showMessage(
      withCount(context.texts.messageText(kProblemsText), audit.findings.size()),
      context.texts.messageText(kErrorCaption), kBoxError);
  return kExitFailed;
}

}  // namespace dv::cli
