// discvault [--disk FILE]... [--iscsi URL]... [--trace] [--demo] | --help | --version
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "base/version.h"
#include "cli/cli.h"
#include "gui/app_session.h"
#include "gui/demo_disk.h"
#include "gui/form_edit.h"
#include "gui/form_main.h"
#include "gui/form_manager.h"
#include "gui/qt_message_box.h"
#include "scsi/device_stack.h"

namespace {

struct Options {
  dv::scsi::DeviceOptions devices;
  bool demo = false;
};

void usage(std::FILE* to) {
  std::fputs(
      "usage: discvault [--disk FILE]... [--iscsi URL]... [--trace] [--demo]\n"
      "       discvault --help | --version\n"
      "\n"
      "  --disk FILE   a copier disk image file or block device (may be repeated)\n"
      "  --iscsi URL   an iSCSI LUN, iscsi://host[:port]/target-iqn/lun (may be repeated)\n"
      "  --trace       print every SCSI command sent to standard error\n"
      "  --demo        open a demo copier disk kept in the user's cache folder\n"
      "  --help, -h    print this help and exit\n"
      "  --version     print the program's version and exit\n",
      to);
}

// 0: parsed, 1: bad arguments, 2: help or version shown. Runs before Qt starts, so that
// --help and --version work without a display.
int parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--disk" || arg == "--iscsi") && i + 1 < argc) {
      (arg == "--disk" ? options.devices.diskImages : options.devices.iscsiUrls)
          .push_back(argv[++i]);
    } else if (arg == "--trace") {
      options.devices.trace = true;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 2;
    } else if (arg == "--version") {
      std::printf("discvault %s\n", dv::versionText().c_str());
      return 2;
    } else {
      std::fprintf(stderr, "discvault: unexpected argument %s\n\n", arg.c_str());
      usage(stderr);
      return 1;
    }
  }
  return 0;
}

bool hasDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int parsed = parse(argc, argv, options); parsed != 0) return parsed == 2 ? 0 : 2;

  QCoreApplication::setApplicationName("discvault");
  if (options.demo) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    std::string error;
    const std::string path = dv::gui::ensureDemoDisk(folder.toStdString(), error);
    if (path.empty()) {
      std::fprintf(stderr, "discvault: cannot make the demo disk: %s\n", error.c_str());
      return 1;
    }
    options.devices.diskImages.push_back(path);
  }

  if (!hasDisplay()) {
    std::fputs(
        "discvault: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); here is "
        "the disk's list from discvault-cli instead\n",
        stderr);
    std::vector<std::string> args;
    for (const std::string& disk : options.devices.diskImages) {
      args.insert(args.end(), {"--disk", disk});
    }
    for (const std::string& url : options.devices.iscsiUrls) {
      args.insert(args.end(), {"--iscsi", url});
    }
    if (options.devices.trace) args.push_back("--trace");
    args.push_back("list");
    return dv::cli::runCli(args, stdout, stderr);
  }

  QApplication application(argc, argv);
  // Qt has just taken the user's locale for the C library too; our texts are printf-made
  // ("%.1f MB") and keep a decimal point whatever the user's numbers look like.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationDisplayName("Disc Vault");
  // The desktop ties the windows to the installed menu entry by this name; the installed
  // icon becomes the windows' icon (run from the build folder, the main window keeps its own).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.discvault.DiscVault"));
  if (const QIcon icon = QIcon::fromTheme(QStringLiteral("org.discvault.DiscVault"));
      !icon.isNull()) {
    QApplication::setWindowIcon(icon);
  }
  dv::gui::QtMessageBox messages;
  dv::app::TextTable texts(messages);
  // The message boxes' own buttons (Yes, No, OK, Cancel) speak the program's language too.
  QTranslator qtTexts;
  const char* qtLanguage = texts.language() == dv::app::kTraditionalChinese ? "qtbase_zh_TW"
                           : texts.language() == dv::app::kJapanese         ? "qtbase_ja"
                                                                            : nullptr;
  if (qtLanguage != nullptr &&
      qtTexts.load(qtLanguage, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
  dv::scsi::DeviceStack stack(messages);
  std::string error;
  if (!stack.start(options.devices, error)) {
    messages.showMessage(error, texts.messageText(1), dv::kBoxError);
    return 1;
  }
  dv::gui::AppSession session(stack.transport(), stack.commands(), texts, messages);
  dv::gui::Form_Main mainWindow(session);
  messages.setMainWindow(&mainWindow);
  dv::gui::Form_Edit editor(texts, &mainWindow);
  dv::gui::Form_Manager manager(session, &mainWindow, &editor);
  mainWindow.setManager(&manager);
  mainWindow.Refresh_list->hide();
  mainWindow.list_title->hide();
  mainWindow.show();
  application.exec();
  return 0;
}
