#include "transfer/disk_backup.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "catalogue/control_names.h"
#include "catalogue/disk_session.h"
#include "catalogue/layout.h"
#include "catalogue/partition_list.h"
#include "catalogue/title_editor.h"
#include "catalogue/write_fence.h"
#include "lsi/lsi_table.h"
#include "transfer/cpm_image.h"
#include "transfer/dvm_image.h"
#include "transfer/file_digest.h"
#include "transfer/iso_image.h"
#include "transfer/lsi_export.h"
#include "transfer/lsi_load.h"

namespace dv::transfer {

namespace {

namespace fs = std::filesystem;
using catalogue::ImageKind;
using catalogue::ListRow;
using catalogue::ManagerContext;
using catalogue::ManagerView;

constexpr int kTextError = 1;
constexpr int kTextInformation = 3;
constexpr int kTextQuestion = 4;
constexpr int kTextTooSmall = 153;
constexpr int kTextBadLocation = 159;
constexpr int kTextLsiNoSpace = 302;
constexpr int kTextImage = 1203;
constexpr int kTextBackupDone = 1204;
constexpr int kTextBadChecksum = 1205;
constexpr int kTextNoManifest = 1206;
constexpr int kTextRestoreDone = 1207;
constexpr int kTextAllMatch = 1208;
constexpr int kTextMismatch = 1209;
constexpr int kTextNoRoom = 1210;
constexpr int kTextRestoreQuestion = 1211;
constexpr int kTextCantWriteFolder = 1212;
constexpr int kTextTitlesFailed = 1213;

// The view every per-image flow of a run draws on. It stands in front of the window's view
// and keeps the run to one busy layout: the flows' own switches between idle and busy, their
// dialogs and buttons do not reach the window, nor do their questions (answered once for the
// whole run) or their closing messages; errors do. The LSI file list box is answered here.
class BatchView : public ManagerView {
 public:
  BatchView(ManagerView& inner, app::TextTable& texts) : inner_(inner), texts_(texts) {}

  // While set, "too small" refusals are taken quietly: the run tries another partition.
  void setTryingFit(bool trying) {
    tryingFit_ = trying;
    didNotFit_ = false;
  }
  bool didNotFit() const { return didNotFit_; }
  void pickListItem(int item) { pick_ = item; }
  const std::vector<std::string>& listItems() const { return items_; }

  int showMessage(const std::string& text, const std::string& caption, int kind) override {
    switch (kind) {
      case kBoxOkCancel:
        return kResultOk;  // a load's description: the run was agreed to as a whole
      case kBoxYesNo:
        return kResultNo;  // replacing an image: a run only ever fills free partitions
      case kBoxInformation:
        return kResultOk;  // one image's closing message; the run has its own
      default:
        break;
    }
    if (tryingFit_ && (text == texts_.messageText(kTextTooSmall) ||
                       text == texts_.messageText(kTextLsiNoSpace))) {
      didNotFit_ = true;
      return kResultOk;
    }
    return inner_.showMessage(text, caption, kind);
  }
  void setVisible(const std::string&, bool) override {}
  void setEnabled(const std::string&, bool) override {}
  bool isEnabled(const std::string& control) const override { return inner_.isEnabled(control); }
  void setText(const std::string& control, const std::string& text) override {
    inner_.setText(control, text);
  }
  std::string text(const std::string& control) const override { return inner_.text(control); }
  bool isChecked(const std::string& control) const override { return inner_.isChecked(control); }
  void setGauge(const std::string& gauge, int minimum, int maximum, int position) override {
    inner_.setGauge(gauge, minimum, maximum, position);
  }
  void stepGauge(const std::string& gauge, int by) override { inner_.stepGauge(gauge, by); }
  void beginUpdate() override { inner_.beginUpdate(); }
  void endUpdate() override { inner_.endUpdate(); }
  void clearRows() override { inner_.clearRows(); }
  int addRow(const ListRow& row) override { return inner_.addRow(row); }
  int rowCount() const override { return inner_.rowCount(); }
  ListRow row(int index) const override { return inner_.row(index); }
  void selectRow(int index) override { inner_.selectRow(index); }
  int selectedRow() const override { return inner_.selectedRow(); }
  bool chooseFile(const std::string&, std::string&) override { return false; }
  void setListItems(const std::string&, const std::vector<std::string>& items) override {
    items_ = items;
  }
  int selectedListItem(const std::string&) const override { return pick_; }
  void setWaitCursor(bool wait) override { inner_.setWaitCursor(wait); }
  void processPendingEvents() override { inner_.processPendingEvents(); }

 private:
  ManagerView& inner_;
  app::TextTable& texts_;
  bool tryingFit_ = false;
  bool didNotFit_ = false;
  int pick_ = -1;
  std::vector<std::string> items_;
};

// One run: the batch view and the flow contexts over it, the overall gauge, the abort test.
class Run {
 public:
  explicit Run(TransferContext& outer)
      : outer_(outer),
        view_(outer.manager.view, outer.manager.layout.texts),
        manager_{outer.manager.layout, outer.manager.state, outer.manager.manager,
                 outer.manager.titles, view_},
        // The window's remaining-time timer and the terminal's rate ask the outer context
        // for the engine that runs: every engine of the run is named there while it runs,
        // and none once it has ended.
        tctx_{manager_, outer.buffers, outer.clock, nullptr, &outer},
        page_(outer.manager.manager.currentPage) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ManagerContext& manager() { return manager_; }
  TransferContext& transfer() { return tctx_; }
  BatchView& view() { return view_; }
  ManagerView& window() { return outer_.manager.view; }
  app::TextTable& texts() { return outer_.manager.layout.texts; }

  void begin(size_t images) {
    images_ = images;
    outer_.manager.manager.abortRequested = false;
    outer_.manager.manager.transferRunning = true;
    catalogue::showPagingControls(window(), false);
    catalogue::setBusyControls(window(), true, false);
    window().setVisible(catalogue::ui::PercentBar_Images, true);
    window().setVisible(catalogue::ui::Label_Images, true);
    window().setGauge(catalogue::ui::PercentBar_Images, 0, static_cast<int>(images), 0);
  }
  // "Image n/m" before image n (from 1).
  void startImage(size_t n) {
    window().setGauge(catalogue::ui::PercentBar_Images, 0, static_cast<int>(images_),
                      static_cast<int>(n - 1));
    window().setText(
        catalogue::ui::Label_Images,
        texts().messageText(kTextImage) + " " + std::to_string(n) + "/" + std::to_string(images_));
  }
  void imageDone(size_t n) {
    window().setGauge(catalogue::ui::PercentBar_Images, 0, static_cast<int>(images_),
                      static_cast<int>(n));
  }
  // Between images and between chunks of a checksum: lets the window run and says whether
  // the user asked to abort.
  bool abortRequested() {
    window().processPendingEvents();
    return outer_.manager.manager.abortRequested;
  }
  // Back to the idle layout and a fresh list of the page the run started on (a run walks
  // every page of a Simple FS disk).
  void end() {
    outer_.manager.manager.transferRunning = false;
    outer_.manager.manager.currentPage = page_;
    window().setVisible(catalogue::ui::PercentBar_Images, false);
    window().setVisible(catalogue::ui::Label_Images, false);
    window().setText(catalogue::ui::Label_Images, "");
    catalogue::setBusyControls(window(), false, false);
    catalogue::refreshPartitionList(outer_.manager, 0);
    if (outer_.manager.state.diskKind == catalogue::DiskKind::SimpleFs) {
      catalogue::showPagingControls(window(), true);
    }
  }

  void showError(int text, const std::string& detail) {
    window().showMessage(texts().messageText(text) + detail, texts().messageText(kTextError),
                         kBoxError);
  }
  void showDone(int text) {
    window().showMessage(texts().messageText(text), texts().messageText(kTextInformation),
                         kBoxInformation);
  }

 private:
  TransferContext& outer_;
  BatchView view_;
  ManagerContext manager_;
  TransferContext tctx_;
  uint8_t page_ = 0;
  size_t images_ = 0;
};

// ---- Rows ---------------------------------------------------------------------------------

uint32_t entryOf(const ListRow& row) {
  return catalogue::DiskSession::selectedRowOf(row).entryIndex;
}

bool simpleFsDisk(const ManagerContext& ctx) {
  return ctx.state.diskKind == catalogue::DiskKind::SimpleFs;
}

// Every row of the disk, all pages of a Simple FS disk included, in list order.
std::vector<ListRow> allRows(ManagerContext& ctx) {
  std::vector<ListRow> rows;
  const unsigned pages = simpleFsDisk(ctx) ? std::max<unsigned>(ctx.manager.pageCount, 1) : 1;
  for (unsigned page = 1; page <= pages; ++page) {
    if (simpleFsDisk(ctx)) ctx.manager.currentPage = static_cast<uint8_t>(page);
    if (!catalogue::refreshPartitionList(ctx, 0)) return {};
    for (int i = 0; i < ctx.view.rowCount(); ++i) rows.push_back(ctx.view.row(i));
  }
  return rows;
}

catalogue::TitleFlowContext titleFlow(ManagerContext& ctx) {
  return {ctx.layout, ctx.state, ctx.titles};
}

// What a row holds, as the title editor opens it: kind and titles. False for a row without
// an image; `damaged` when the row's title block would lie outside it.
struct RowImage {
  ImageKind kind = ImageKind::None;
  catalogue::TitleTexts titles;
};
bool imageOfRow(ManagerContext& ctx, const ListRow& row, RowImage& image, bool& damaged) {
  catalogue::TitleFlowContext flow = titleFlow(ctx);
  catalogue::OpenedTitles opened;
  damaged = false;
  switch (catalogue::openTitles(flow, catalogue::DiskSession::selectedRowOf(row), opened)) {
    case catalogue::OpenTitlesResult::Opened:
      image.kind = opened.kind;
      image.titles = opened.texts;
      return true;
    case catalogue::OpenTitlesResult::Lsi:
      image.kind = ImageKind::Lsi;
      image.titles = {};
      return true;
    case catalogue::OpenTitlesResult::BadLastSector:
      damaged = true;
      return false;
    case catalogue::OpenTitlesResult::NoImage:
      break;
  }
  return false;
}

// The chain order of the LSI partitions among `indexes`: from a partition no other one
// points at, along the next links; partitions the walk does not reach follow in list order.
std::map<uint32_t, uint32_t> chainPositions(ManagerContext& ctx,
                                            const std::map<uint32_t, uint64_t>& firstSectors) {
  std::map<uint32_t, lsi::LsiHeader> headers;
  for (const auto& [index, first] : firstSectors) {
    headers[index] = lsi::readLsiHeader(ctx.layout, first);
  }
  std::map<uint32_t, uint32_t> positions;
  uint32_t next = 1;
  auto walk = [&](uint32_t from) {
    for (uint32_t at = from; headers.count(at) != 0 && positions.count(at) == 0;) {
      positions[at] = next++;
      at = headers[at].nextPartition;
    }
  };
  for (const auto& [index, header] : headers) {
    if (headers.count(header.previousPartition) == 0 || header.previousPartition == index) {
      walk(index);
    }
  }
  for (const auto& entry : headers) walk(entry.first);
  return positions;
}

// ---- Files --------------------------------------------------------------------------------

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir + "/" + name;
}

// The checksum of one file, letting the window run between chunks.
DigestResult digestOf(Run& run, const std::string& path, std::string& hex, uint64_t& bytes) {
  std::array<uint8_t, kChunkBytes>& buffer = run.transfer().buffers.verify;
  uint64_t lastTurn = 0;
  return fileSha256(path, buffer.data(), buffer.size(), hex, bytes, [&](uint64_t done) {
    if (done - lastTurn < (uint64_t{16} << 20)) return false;
    lastTurn = done;
    return run.abortRequested();
  });
}

// True when the folder already holds every file of `image` with its length and checksum.
bool filesMatch(Run& run, const std::string& dir, const BackupImage& image,
                std::string* firstBad = nullptr) {
  for (const BackupFile& file : image.files) {
    std::string hex;
    uint64_t bytes = 0;
    std::error_code ec;
    const std::string path = joinPath(dir, file.name);
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != file.bytes ||
        digestOf(run, path, hex, bytes) != DigestResult::Ok || hex != file.sha256) {
      if (firstBad != nullptr) *firstBad = file.name;
      return false;
    }
  }
  return true;
}

// The files an export of `format` left under `dir` for the first file `name`: the name
// itself, and for a DVM set its volumes behind it.
std::vector<std::string> exportedNames(const std::string& dir, const std::string& name,
                                       ImageKind kind) {
  std::vector<std::string> names = {name};
  if (kind == ImageKind::Dvd || kind == ImageKind::BluRay) {
    std::error_code ec;
    for (uint32_t v = 1; fs::exists(joinPath(dir, dvmVolumeName(name, v)), ec); ++v) {
      names.push_back(dvmVolumeName(name, v));
    }
  }
  return names;
}

// Exports the selected row's image (not LSI) into `path`.
TransferResult exportImage(Run& run, ImageKind kind, const std::string& path) {
  switch (kind) {
    case ImageKind::Cd:
      return exportCpmClicked(run.transfer(), path);
    case ImageKind::Iso:
      return exportIsoClicked(run.transfer(), path);
    case ImageKind::Dvd:
    case ImageKind::BluRay: {
      // The window offers no DVM export for a Blu-ray row, but its header is the DVD one and
      // its .dvm set loads back as the same Blu-ray image.
      DvmExport format;
      return runExport(run.transfer(), format, path);
    }
    default:
      return TransferResult::BadFile;
  }
}

const char* extensionOf(ImageKind kind) {
  switch (kind) {
    case ImageKind::Cd:
      return ".cpm";
    case ImageKind::Iso:
      return ".iso";
    case ImageKind::Dvd:
    case ImageKind::BluRay:
      return ".dvm";
    default:
      return "";
  }
}

// The names of the selected LSI row's present files, under the partition's own folder;
// a name that repeats goes into a folder of its slot so neither hides the other.
std::vector<std::string> lsiNames(const std::string& stem, const lsi::LsiFileList& files) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const lsi::LsiFileRecord& file : files) {
    const std::string base = lsiFileName(file.displayName);
    std::string name = stem + "/" + base;
    if (!used.insert(base).second) {
      name = stem + "/slot-" + std::to_string(file.slot) + "/" + base;
    }
    names.push_back(name);
  }
  return names;
}

// Exports every present file of the selected LSI row into `partial`; `names` are the files
// it wrote, relative to `partial`.
TransferResult exportLsiFiles(Run& run, const std::string& stem, const std::string& partial,
                              std::vector<std::string>& names) {
  const lsi::LsiFileList files = lsiPresentFiles(run.manager());
  names = lsiNames(stem, files);
  for (size_t k = 0; k < files.size(); ++k) {
    std::error_code ec;
    fs::create_directories(fs::path(joinPath(partial, names[k])).parent_path(), ec);
    if (!exportLsiClicked(run.manager())) return TransferResult::Quiet;
    run.view().pickListItem(static_cast<int>(k));
    const TransferResult result = lsiExportOkClicked(run.transfer(), joinPath(partial, names[k]));
    if (result != TransferResult::Ok) return result;
  }
  return TransferResult::Ok;
}

// Exports the image of the selected row into `partial`: the names written, relative to it.
TransferResult exportRow(Run& run, const std::string& stem, ImageKind kind,
                         const std::string& partial, std::vector<std::string>& names) {
  if (kind == ImageKind::Lsi) return exportLsiFiles(run, stem, partial, names);
  const std::string name = stem + extensionOf(kind);
  const TransferResult result = exportImage(run, kind, joinPath(partial, name));
  if (result == TransferResult::Ok) names = exportedNames(partial, name, kind);
  return result;
}

// Hashes the exported files; false when one could not be read back.
TransferResult digestFiles(Run& run, const std::string& partial,
                           const std::vector<std::string>& names, std::vector<BackupFile>& files) {
  files.clear();
  for (const std::string& name : names) {
    BackupFile file;
    file.name = name;
    const DigestResult digest = digestOf(run, joinPath(partial, name), file.sha256, file.bytes);
    if (digest == DigestResult::Stopped) return TransferResult::Aborted;
    if (digest != DigestResult::Ok) return TransferResult::FileError;
    files.push_back(std::move(file));
  }
  return TransferResult::Ok;
}

// The files `names` under `partial` with their lengths and checksums (the first one's may be
// known already); none when one cannot be read. Runs on the backup's worker thread: it touches
// nothing but those files.
std::optional<std::vector<BackupFile>> hashFiles(const std::string& partial,
                                                 const std::vector<std::string>& names,
                                                 const std::optional<BackupFile>& first) {
  std::vector<uint8_t> buffer(kChunkBytes);
  std::vector<BackupFile> files;
  for (const std::string& name : names) {
    std::error_code ec;
    if (first && files.empty() && name == first->name &&
        fs::file_size(joinPath(partial, name), ec) == first->bytes) {
      files.push_back(*first);  // hashed while it was written
      continue;
    }
    BackupFile file;
    file.name = name;
    if (fileSha256(joinPath(partial, name), buffer.data(), buffer.size(), file.sha256,
                   file.bytes) != DigestResult::Ok) {
      return std::nullopt;
    }
    files.push_back(std::move(file));
  }
  return files;
}

// Moves complete files from the partial folder to their names in the backup folder.
bool moveIntoPlace(const std::string& partial, const std::string& dir,
                   const std::vector<BackupFile>& files) {
  for (const BackupFile& file : files) {
    std::error_code ec;
    const fs::path to = joinPath(dir, file.name);
    fs::create_directories(to.parent_path(), ec);
    fs::rename(joinPath(partial, file.name), to, ec);
    if (ec) return false;
  }
  return true;
}

// The images of the disk, in list order, as the manifest will record them (files not yet).
struct DiskImage {
  BackupImage record;
  std::string stem;
};
bool collectImages(Run& run, std::vector<DiskImage>& images, std::string& damagedRow) {
  ManagerContext& ctx = run.manager();
  std::map<uint32_t, uint64_t> lsiFirst;
  for (const ListRow& row : allRows(ctx)) {
    RowImage image;
    bool damaged = false;
    if (!imageOfRow(ctx, row, image, damaged)) {
      if (damaged) {
        damagedRow = row.caption;
        return false;
      }
      continue;
    }
    if (*imageKindName(image.kind) == '\0') continue;
    DiskImage d;
    d.record.entryIndex = entryOf(row);
    d.record.kind = image.kind;
    d.record.titles = image.titles;
    d.record.size = row.subItems[catalogue::kSubSize];
    d.record.extentSectors = catalogue::DiskSession::selectedRowOf(row).sectorCount;
    d.stem = imageFileStem(d.record.entryIndex, image.titles);
    if (image.kind == ImageKind::Dvd || image.kind == ImageKind::BluRay) {
      std::array<uint8_t, catalogue::kImageHeaderBytes> header{};
      catalogue::readImageHeader(ctx.layout, ctx.state, image.kind,
                                 catalogue::DiskSession::selectedRowOf(row).firstSector, header);
      d.record.bookType = catalogue::decodeDvdImageHeader(header.data()).bookType;
    }
    if (image.kind == ImageKind::Lsi) {
      char stem[32];
      std::snprintf(stem, sizeof stem, "%03u-lsi", d.record.entryIndex);
      d.stem = stem;
      lsiFirst[d.record.entryIndex] = catalogue::DiskSession::selectedRowOf(row).firstSector;
    }
    images.push_back(std::move(d));
  }
  const std::map<uint32_t, uint32_t> positions = chainPositions(ctx, lsiFirst);
  for (DiskImage& d : images) {
    if (d.record.kind == ImageKind::Lsi) d.record.chainPosition = positions.at(d.record.entryIndex);
  }
  return true;
}

// The same image as an earlier backup recorded: same place, kind, titles and size.
const BackupImage* earlierRecord(const BackupManifest& earlier, const BackupImage& image) {
  for (const BackupImage& old : earlier.images) {
    if (old.entryIndex == image.entryIndex && old.kind == image.kind &&
        old.titles == image.titles && old.size == image.size &&
        old.extentSectors == image.extentSectors) {
      return &old;
    }
  }
  return nullptr;
}

void clearFolder(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

// ---- Names --------------------------------------------------------------------------------

std::string imageFileStem(uint32_t index, const catalogue::TitleTexts& titles) {
  char number[16];
  std::snprintf(number, sizeof number, "%03u", index);
  std::string readable;
  for (size_t f = 0; f < 3 && readable.empty(); ++f) {
    for (unsigned char c : titles.text[f]) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
      const char out = keep ? static_cast<char>(c) : '_';
      if (out == '_' && (readable.empty() || readable.back() == '_')) continue;
      readable.push_back(out);
    }
    while (!readable.empty() && (readable.back() == '_' || readable.back() == '.')) {
      readable.pop_back();
    }
    while (!readable.empty() && readable.front() == '.') readable.erase(0, 1);
  }
  if (readable.size() > 48) readable.resize(48);
  return readable.empty() ? std::string(number) : std::string(number) + "-" + readable;
}

std::string lsiFileName(const std::string& displayName) {
  std::string name;
  for (unsigned char c : displayName)
    name.push_back(c < 0x20 || c == '/' ? '_' : static_cast<char>(c));
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

// ---- Backup -------------------------------------------------------------------------------

TransferResult backupDisk(TransferContext& outer, const std::string& dir, BackupReport& report) {
  report = {};
  Run run(outer);
  std::error_code ec;
  const std::string partial = joinPath(dir, kPartialFolder);
  fs::create_directories(dir, ec);
  clearFolder(partial);
  if (!fs::create_directories(partial, ec) && !fs::is_directory(partial)) {
    run.showError(kTextCantWriteFolder, dir);
    report.problems.push_back(dir);
    return TransferResult::FileError;
  }

  // An earlier run's manifest: its images whose files are all there are not copied again.
  BackupManifest earlier;
  std::string ignored;
  if (!readManifestFile(dir, earlier, ignored)) earlier = {};

  std::vector<DiskImage> images;
  std::string damagedRow;
  if (!collectImages(run, images, damagedRow)) {
    clearFolder(partial);
    run.end();
    run.window().showMessage(run.texts().messageText(kTextBadLocation),
                             run.texts().messageText(kTextError), kBoxError);
    report.problems.push_back(damagedRow);
    return TransferResult::Quiet;
  }
  BackupManifest manifest;
  manifest.diskKind = outer.manager.state.diskKind;
  manifest.diskSectors =
      outer.manager.layout.commands.readCapacity(outer.manager.layout.device.address).sectorCount;
  report.images = images.size();

  // The manifest on the way: what this run finished, then what the earlier one had of the
  // images still to come, so an interrupted run never forgets files that are in place.
  auto writeProgress = [&](size_t done) {
    BackupManifest now = manifest;
    for (size_t i = done; i < images.size(); ++i) {
      if (const BackupImage* old = earlierRecord(earlier, images[i].record)) {
        now.images.push_back(*old);
      }
    }
    return writeManifestFile(dir, now);
  };

  // An image goes into the manifest (and the folder) once its files are proven.
  auto record = [&](size_t j) {
    manifest.images.push_back(images[j].record);
    run.imageDone(j + 1);
    if (writeProgress(j + 1)) return TransferResult::Ok;
    run.showError(kTextCantWriteFolder, dir);
    report.problems.push_back(kManifestName);
    return TransferResult::Quiet;
  };
  // Each image's checksums are taken on a worker thread while the next image is exported,
  // so the hashing hides behind the copy. The worker reads only the finished files, with a
  // buffer of its own; everything else stays on this thread.
  struct Hashing {
    size_t index = 0;
    std::future<std::optional<std::vector<BackupFile>>> files;
  };
  std::optional<Hashing> hashing;
  auto finishHashing = [&]() {
    if (!hashing) return TransferResult::Ok;
    std::optional<std::vector<BackupFile>> files = hashing->files.get();
    const size_t j = hashing->index;
    hashing.reset();
    if (!files || !moveIntoPlace(partial, dir, *files)) {
      run.showError(kTextCantWriteFolder, dir);
      report.problems.push_back(images[j].stem);
      return TransferResult::Quiet;
    }
    images[j].record.files = std::move(*files);
    ++report.copied;
    return record(j);
  };

  run.begin(images.size());
  TransferResult result = TransferResult::Ok;
  for (size_t i = 0; i < images.size() && result == TransferResult::Ok; ++i) {
    DiskImage& image = images[i];
    run.startImage(i + 1);
    const BackupImage* old = earlierRecord(earlier, image.record);
    if (old != nullptr && filesMatch(run, dir, *old)) {
      result = finishHashing();
      if (result == TransferResult::Ok) {
        image.record.files = old->files;
        ++report.skipped;
        result = record(i);
      }
    } else if (!catalogue::selectEntryRow(run.manager(), image.record.entryIndex)) {
      result = TransferResult::Quiet;
      report.problems.push_back(image.stem);
    } else {
      std::vector<std::string> names;
      // An image's first file is hashed while it is written; the rest (DVM volumes after
      // the first, LSI files) on the worker afterwards.
      std::unique_ptr<FollowingDigest> follow;
      const std::string firstName = image.stem + extensionOf(image.record.kind);
      if (image.record.kind != ImageKind::Lsi) {
        follow = std::make_unique<FollowingDigest>(joinPath(partial, firstName));
      }
      result = exportRow(run, image.stem, image.record.kind, partial, names);
      if (result != TransferResult::Ok) {
        report.problems.push_back(image.stem);
        follow.reset();  // the file is gone; the follower stops
      }
      // The image before is complete whatever became of this one.
      const TransferResult before = finishHashing();
      if (result == TransferResult::Ok) result = before;
      if (result == TransferResult::Ok) {
        // The follower may still be behind the writer: it catches up on the worker while the
        // next image is exported.
        auto hashImage = [partial, names, firstName, follow = std::move(follow)] {
          std::optional<BackupFile> first;
          BackupFile file;
          file.name = firstName;
          if (follow && follow->finish(file.sha256, file.bytes) == DigestResult::Ok) first = file;
          return hashFiles(partial, names, first);
        };
        hashing = Hashing{i, std::async(std::launch::async, std::move(hashImage))};
      }
    }
    if (result == TransferResult::Ok && i + 1 < images.size() && run.abortRequested()) {
      result = TransferResult::Aborted;
      showExportResult(outer.manager, result, dir);
    }
  }
  if (const TransferResult last = finishHashing(); result == TransferResult::Ok) result = last;
  if (result == TransferResult::Ok && !writeManifestFile(dir, manifest)) {
    run.showError(kTextCantWriteFolder, dir);
    result = TransferResult::Quiet;
  }
  clearFolder(partial);
  run.end();
  if (result == TransferResult::Ok) run.showDone(kTextBackupDone);
  return result;
}

// ---- Restore ------------------------------------------------------------------------------

TransferResult checkBackupFolder(TransferContext& outer, const std::string& dir,
                                 BackupManifest& manifest, BackupReport& report) {
  report = {};
  Run run(outer);
  std::string error;
  if (!readManifestFile(dir, manifest, error)) {
    run.showError(kTextNoManifest, joinPath(dir, kManifestName) + "\n" + error);
    report.problems.push_back(error);
    return TransferResult::FileError;
  }
  report.images = manifest.images.size();
  for (const BackupImage& image : manifest.images) {
    std::string bad;
    if (!filesMatch(run, dir, image, &bad)) {
      run.showError(kTextBadChecksum, joinPath(dir, bad));
      report.problems.push_back(bad);
      return TransferResult::BadFile;
    }
  }
  return TransferResult::Ok;
}

namespace {

// Loads `path` into the selected row with the load flow of `kind`.
TransferResult loadInto(Run& run, ImageKind kind, const std::string& path) {
  switch (kind) {
    case ImageKind::Cd:
      return loadCpmClicked(run.transfer(), path);
    case ImageKind::Iso:
      return loadIsoClicked(run.transfer(), path);
    case ImageKind::Dvd:
    case ImageKind::BluRay:
      return loadDvmClicked(run.transfer(), path);
    case ImageKind::Lsi:
      return loadLsiClicked(run.transfer(), path);
    default:
      return TransferResult::BadFile;
  }
}

// Entries of rows that hold no image, in list order.
std::vector<uint32_t> freeEntries(Run& run) {
  std::vector<uint32_t> free;
  for (const ListRow& row : allRows(run.manager())) {
    if (row.subItems[catalogue::kSubUsedStatus].empty()) free.push_back(entryOf(row));
  }
  return free;
}

// Where to try an image: its own entry when that is free, then the free entries after it,
// then those before it; entries other images of the backup still wait for come last.
std::vector<uint32_t> candidates(const std::vector<uint32_t>& free, uint32_t own,
                                 const std::set<uint32_t>& waiting) {
  std::vector<uint32_t> first, later;
  if (std::find(free.begin(), free.end(), own) != free.end()) first.push_back(own);
  for (uint32_t e : free) {
    if (e > own) (waiting.count(e) != 0 ? later : first).push_back(e);
  }
  for (uint32_t e : free) {
    if (e < own) (waiting.count(e) != 0 ? later : first).push_back(e);
  }
  first.insert(first.end(), later.begin(), later.end());
  return first;
}

bool writeTitles(Run& run, uint32_t index, const catalogue::TitleTexts& texts) {
  if (texts == catalogue::TitleTexts{}) return true;  // a new image starts without titles
  ManagerContext& ctx = run.manager();
  if (!catalogue::selectEntryRow(ctx, index)) return false;
  std::optional<catalogue::SelectedRow> row = catalogue::DiskSession::selectedRow(ctx.view);
  if (!row) return false;
  catalogue::TitleFlowContext flow = titleFlow(ctx);
  catalogue::OpenedTitles opened;
  if (catalogue::openTitles(flow, *row, opened) != catalogue::OpenTitlesResult::Opened) {
    return false;
  }
  return catalogue::commitTitles(flow, opened, texts) == catalogue::CommitResult::Written;
}

// The book-type byte of the DVD or Blu-ray image just loaded into entry `index`, put back
// when the .dvm file could not carry it. One sector of the image's own header is written,
// inside the row's fence. False when the header is not there or the write failed.
bool restoreBookType(Run& run, uint32_t index, int32_t bookType) {
  ManagerContext& ctx = run.manager();
  if (bookType < 0 || !catalogue::selectEntryRow(ctx, index)) return bookType < 0;
  std::optional<catalogue::SelectedRow> row = catalogue::DiskSession::selectedRow(ctx.view);
  if (!row) return false;
  std::array<uint8_t, catalogue::kImageHeaderBytes> header{};
  const ImageKind kind = catalogue::readImageKind(ctx.layout, ctx.state, row->firstSector);
  if (kind != ImageKind::Dvd && kind != ImageKind::BluRay) return false;
  if (!catalogue::readImageHeader(ctx.layout, ctx.state, kind, row->firstSector, header)) {
    return false;
  }
  constexpr size_t kBookTypeAt = 1138;
  if (header[kBookTypeAt] == static_cast<uint8_t>(bookType)) return true;
  header[kBookTypeAt] = static_cast<uint8_t>(bookType);
  const size_t sector = kBookTypeAt / catalogue::kSectorBytes;
  const uint64_t lba = row->firstSector + sector;
  const catalogue::WriteFence fence = catalogue::rowWriteFence(ctx.layout, ctx.state, *row);
  if (!fence.sound() || !fence.allows(lba, 1)) return false;
  return ctx.layout.commands.writeSectors(ctx.layout.device.address, catalogue::kSectorBytes, lba,
                                          1, header.data() + sector * catalogue::kSectorBytes,
                                          ctx.layout.device.useShortCommands) == 0;
}

}  // namespace

TransferResult restoreDisk(TransferContext& outer, const std::string& dir, BackupReport& report) {
  BackupManifest manifest;
  TransferResult result = checkBackupFolder(outer, dir, manifest, report);
  if (result != TransferResult::Ok) return result;
  Run run(outer);
  if (run.window().showMessage(run.texts().messageText(kTextRestoreQuestion),
                               run.texts().messageText(kTextQuestion), kBoxYesNo) != kResultYes) {
    return TransferResult::Quiet;
  }

  // Disc images first in the backup's order, then the LSI partitions in chain order, so
  // each joins the chain behind the one that was in front of it.
  std::vector<const BackupImage*> order;
  for (const BackupImage& image : manifest.images) {
    if (image.kind != ImageKind::Lsi) order.push_back(&image);
  }
  std::vector<const BackupImage*> lsi;
  for (const BackupImage& image : manifest.images) {
    if (image.kind == ImageKind::Lsi) lsi.push_back(&image);
  }
  std::stable_sort(lsi.begin(), lsi.end(), [](const BackupImage* a, const BackupImage* b) {
    return a->chainPosition < b->chainPosition;
  });
  order.insert(order.end(), lsi.begin(), lsi.end());
  std::set<uint32_t> waiting;
  for (const BackupImage* image : order) waiting.insert(image->entryIndex);

  std::vector<std::string> titleProblems;
  run.begin(order.size());
  for (size_t i = 0; i < order.size() && result == TransferResult::Ok; ++i) {
    const BackupImage& image = *order[i];
    run.startImage(i + 1);
    waiting.erase(image.entryIndex);
    const std::string first = joinPath(dir, image.files.front().name);
    std::optional<uint32_t> placed;
    // LSI partitions exist only on Simple FS disks whose layout starts the disk.
    const bool lsiImpossible = image.kind == ImageKind::Lsi &&
                               (outer.manager.state.diskKind != catalogue::DiskKind::SimpleFs ||
                                outer.manager.state.layoutBaseInUse);
    for (uint32_t entry : lsiImpossible ? std::vector<uint32_t>{}
                                        : candidates(freeEntries(run), image.entryIndex, waiting)) {
      if (!catalogue::selectEntryRow(run.manager(), entry)) continue;
      run.view().setTryingFit(true);
      result = loadInto(run, image.kind, first);
      run.view().setTryingFit(false);
      if (result == TransferResult::Ok) {
        placed = entry;
        break;
      }
      if (!run.view().didNotFit()) break;  // a real failure: its message was shown
      result = TransferResult::Ok;
    }
    if (result == TransferResult::Ok && !placed) {
      run.showError(kTextNoRoom, first);
      result = TransferResult::Quiet;
    }
    if (result != TransferResult::Ok) {
      report.problems.push_back(image.files.front().name);
      break;
    }
    // The LSI partition's other files go where its first one went, in slot order.
    if (image.kind == ImageKind::Lsi) {
      for (size_t k = 1; k < image.files.size() && result == TransferResult::Ok; ++k) {
        if (!catalogue::selectEntryRow(run.manager(), *placed)) {
          result = TransferResult::Quiet;
        } else {
          result = loadInto(run, image.kind, joinPath(dir, image.files[k].name));
        }
        if (result != TransferResult::Ok) report.problems.push_back(image.files[k].name);
      }
    } else if (!restoreBookType(run, *placed, image.bookType) ||
               !writeTitles(run, *placed, image.titles)) {
      titleProblems.push_back(image.files.front().name);
    }
    report.placements.push_back({image.entryIndex, *placed, image.kind, image.files.front().name});
    if (result == TransferResult::Ok) ++report.copied;
    run.imageDone(i + 1);
    if (result == TransferResult::Ok && i + 1 < order.size() && run.abortRequested()) {
      result = TransferResult::Aborted;
      showLoadResult(outer.manager, result, dir);
    }
  }
  run.end();
  if (result == TransferResult::Ok && !titleProblems.empty()) {
    std::string names;
    for (const std::string& name : titleProblems) names += name + "\n";
    run.showError(kTextTitlesFailed, names);
    report.problems.insert(report.problems.end(), titleProblems.begin(), titleProblems.end());
    result = TransferResult::Quiet;
  }
  if (result == TransferResult::Ok) {
    // What went where, as the last thing the run says.
    std::string where = run.texts().messageText(kTextRestoreDone) + "\n";
    for (const RestorePlacement& p : report.placements) {
      where +=
          "\n" + std::to_string(p.fromIndex) + " -> " + std::to_string(p.toIndex) + "  " + p.file;
    }
    run.window().showMessage(where, run.texts().messageText(kTextInformation), kBoxInformation);
  }
  return result;
}

// ---- Verify -------------------------------------------------------------------------------

TransferResult verifyDisk(TransferContext& outer, const std::string& dir, BackupReport& report) {
  report = {};
  Run run(outer);
  BackupManifest manifest;
  std::string error;
  if (!readManifestFile(dir, manifest, error)) {
    run.showError(kTextNoManifest, joinPath(dir, kManifestName) + "\n" + error);
    report.problems.push_back(error);
    return TransferResult::FileError;
  }
  // The read-back goes into a folder of its own beside the backup, one image at a time.
  const std::string scratch = joinPath(dir, ".verify");
  clearFolder(scratch);
  std::error_code ec;
  if (!fs::create_directories(scratch, ec)) {
    run.showError(kTextCantWriteFolder, dir);
    report.problems.push_back(dir);
    return TransferResult::FileError;
  }
  report.images = manifest.images.size();
  std::vector<ListRow> rows = allRows(run.manager());
  TransferResult result = TransferResult::Ok;
  run.begin(manifest.images.size());
  for (size_t i = 0; i < manifest.images.size() && result == TransferResult::Ok; ++i) {
    const BackupImage& image = manifest.images[i];
    run.startImage(i + 1);
    bool matches = false;
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const ListRow& r) { return entryOf(r) == image.entryIndex; });
    RowImage onDisk;
    bool damaged = false;
    if (row != rows.end() && imageOfRow(run.manager(), *row, onDisk, damaged) &&
        onDisk.kind == image.kind && catalogue::selectEntryRow(run.manager(), image.entryIndex)) {
      // The stem of the manifest's own first file, so the names compare one to one.
      std::string stem = image.files.front().name;
      stem = image.kind == ImageKind::Lsi ? stem.substr(0, stem.find('/'))
                                          : stem.substr(0, stem.rfind('.'));
      std::vector<std::string> names;
      std::vector<BackupFile> files;
      result = exportRow(run, stem, image.kind, scratch, names);
      if (result == TransferResult::Ok) result = digestFiles(run, scratch, names, files);
      matches = result == TransferResult::Ok && files == image.files;
      if (result == TransferResult::FileError || result == TransferResult::Quiet) {
        result = TransferResult::Ok;  // a read that failed is a mismatch, not the end
      }
    }
    clearFolder(scratch);
    fs::create_directories(scratch, ec);
    if (matches) {
      ++report.copied;
    } else {
      report.problems.push_back(image.files.front().name);
    }
    run.imageDone(i + 1);
    if (result == TransferResult::Ok && i + 1 < manifest.images.size() && run.abortRequested()) {
      result = TransferResult::Aborted;
      showExportResult(outer.manager, result, dir);
    }
  }
  clearFolder(scratch);
  run.end();
  if (result != TransferResult::Ok) return result;
  if (!report.problems.empty()) {
    std::string names;
    for (const std::string& name : report.problems) names += name + "\n";
    run.showError(kTextMismatch, names);
    return TransferResult::Quiet;
  }
  run.showDone(kTextAllMatch);
  return TransferResult::Ok;
}

}  // namespace dv::transfer
