// Each row is 11 TAB-separated fields: the caption, sub-items 0 to 8 and the data value, and
// nothing else goes to standard output, so scripts can cut the fields they need. Every
// message (the flows' boxes included) goes to standard error as "Caption: text".
#include "cli/command_list.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/device_discovery.h"
#include "catalogue/layout.h"
#include "catalogue/manager_view.h"
#include "catalogue/partition_list.h"
#include "catalogue/title_editor.h"

namespace dv::cli {

namespace {

// A title written by another tool may hold a TAB or a line break; it must not split a row.
std::string field(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

bool parsePage(const std::string& text, unsigned& page) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The list without a window: rows are kept, controls are not needed, boxes are printed.
class RowsView : public catalogue::ManagerView {
 public:
  explicit RowsView(MessagePort& messages) : messages_(messages) {}
  int showMessage(const std::string& text, const std::string& caption, int kind) override {
    return messages_.showMessage(text, caption, kind);
  }
  void setVisible(const std::string&, bool) override {}
  void setEnabled(const std::string&, bool) override {}
  bool isEnabled(const std::string&) const override { return true; }
  void setText(const std::string&, const std::string&) override {}
  std::string text(const std::string&) const override { return {}; }
  void setGauge(const std::string&, int, int, int) override {}
  void stepGauge(const std::string&, int) override {}
  void beginUpdate() override {}
  void endUpdate() override {}
  void clearRows() override { rows.clear(); }
  int addRow(const catalogue::ListRow& row) override {
    rows.push_back(row);
    return static_cast<int>(rows.size()) - 1;
  }
  int rowCount() const override { return static_cast<int>(rows.size()); }
  catalogue::ListRow row(int index) const override {
    return index >= 0 && index < rowCount() ? rows[static_cast<size_t>(index)]
                                            : catalogue::ListRow{};
  }
  void selectRow(int index) override { selected_ = index; }
  int selectedRow() const override { return selected_; }
  bool chooseFile(const std::string&, std::string&) override { return false; }
  void setWaitCursor(bool) override {}
  void processPendingEvents() override {}

  std::vector<catalogue::ListRow> rows;

 private:
  MessagePort& messages_;
  int selected_ = -1;
};

// "A:T:L", each part 0..255.
bool parseAddress(const std::string& text, scsi::DeviceAddress& address) {
  unsigned parts[3] = {};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || parts[i] > 255) return false;
    p = next;
    if (i < 2 && (p == end || *p++ != ':')) return false;
  }
  if (p != end) return false;
  address = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
             static_cast<uint8_t>(parts[2])};
  return true;
}

// The disk the main window would choose first: the first copier disk of the
// highest-numbered adapter that holds one.
bool firstCopierDisk(CliContext& context, scsi::DeviceAddress& address) {
  scsi::DiskCommands& commands = context.devices.commands();
  for (int adapter = std::min(commands.adapterCount(), catalogue::kScannedAdapters) - 1;
       adapter >= 0; --adapter) {
    const std::vector<catalogue::FoundDisk> disks =
        catalogue::findCopierDisks(commands, context.texts, adapter, 1);
    if (!disks.empty()) {
      address = disks.front().address;
      return true;
    }
  }
  return false;
}

}  // namespace

int runList(CliContext& context) {
  std::string device;
  std::string pageText;
  for (size_t i = 0; i < context.args.size(); ++i) {
    const std::string& arg = context.args[i];
    if ((arg == "--device" || arg == "--page") && i + 1 < context.args.size()) {
      (arg == "--device" ? device : pageText) = context.args[++i];
    } else {
      std::fprintf(context.err, "discvault-cli list: unexpected argument %s\n", arg.c_str());
      std::fprintf(context.err, "usage: discvault-cli ... list [--device A:T:L] [--page N]\n");
      return kExitUsage;
    }
  }
  unsigned page = 0;
  if (!pageText.empty() && (!parsePage(pageText, page) || page == 0)) {
    std::fprintf(context.err, "discvault-cli list: --page wants a page number from 1, not %s\n",
                 pageText.c_str());
    return kExitUsage;
  }

  scsi::DeviceSelection selection;
  if (!device.empty()) {
    if (!parseAddress(device, selection.address)) {
      std::fprintf(context.err, "discvault-cli list: --device wants ADAPTER:TARGET:LUN, not %s\n",
                   device.c_str());
      return kExitUsage;
    }
    uint32_t count = 0;
    context.devices.commands().readCapacity10(selection.address, &count, nullptr);
    uint64_t count16 = 0;
    if (count == 0) context.devices.commands().readCapacity16(selection.address, &count16, nullptr);
    if (count == 0 && count16 == 0) {
      // Nothing answers there: no disk to list.
      context.messages.showMessage(context.texts.messageText(154), context.texts.messageText(1),
                                   kBoxError);
      return kExitUsage;
    }
  } else if (!firstCopierDisk(context, selection.address)) {
    // Nothing to list: the same words the main window uses.
    context.messages.showMessage(context.texts.messageText(154), context.texts.messageText(1),
                                 kBoxError);
    return kExitUsage;
  }

  RowsView view(context.messages);
  auto state = std::make_unique<catalogue::LayoutState>();
  catalogue::ManagerState manager;
  catalogue::TitleEditorState titles;
  catalogue::LayoutContext layout{context.devices.commands(), selection, context.texts, view};
  catalogue::ManagerContext ctx{layout, *state, manager, titles, view};
  manager.firstLoad = true;
  if (!catalogue::openManager(ctx)) return kExitFailed;

  if (page != 0 && page != manager.currentPage) {
    if (state->diskKind != catalogue::DiskKind::SimpleFs || page > manager.pageCount) {
      std::fprintf(context.err, "discvault-cli list: the disk has %u page(s)\n",
                   static_cast<unsigned>(std::max<uint8_t>(manager.pageCount, 1)));
      return kExitUsage;
    }
    manager.currentPage = static_cast<uint8_t>(page);
    if (!catalogue::refreshPartitionList(ctx, 0)) return kExitFailed;
  }

  for (const catalogue::ListRow& row : view.rows) {
    std::string line = field(row.caption);
    for (const std::string& sub : row.subItems) line += "\t" + field(sub);
    line += "\t" + std::to_string(row.data) + "\n";
    std::fputs(line.c_str(), context.out);
  }
  std::fflush(context.out);
  return kExitOk;
}

}  // namespace dv::cli
