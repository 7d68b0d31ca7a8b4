/*
 * Builds the catalogue of write flows the tests run, the disks they run on, and the checks made
 * afterwards. prepareFlow makes a disk through a FlowDisk's make function, runs the flow's prepare
 * flow first when it names one, and then finds the target row. Row predicates and run functions
 * reach WriteFlow as plain function pointers. Every LSI fact a flow needs is worked out in
 * targetOfRow before the flow runs, and each run scripts its dialog answers through the view's
 * message queue. After a run, snapshotDisk, flowMayTouch and changesOutside compare sectors
 * outside the allowed ranges, and the listing helpers report rows, the LSI chain and leftover
 * output files.
 */
#include "support/write_flows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "builder/copier_disk_builder.h"
#include "catalogue/disk_session.h"
#include "catalogue/layout.h"
#include "catalogue/title_editor.h"
#include "lsi/lsi_records.h"
#include "lsi/lsi_table.h"
#include "support/copier_tables.h"
#include "support/cpm_files.h"
#include "support/disc_files.h"
#include "support/small_copier_disks.h"
#include "transfer/cpm_image.h"
#include "transfer/dvm_image.h"
#include "transfer/image_delete.h"
#include "transfer/iso_image.h"
#include "transfer/lsi_export.h"
#include "transfer/lsi_load.h"

namespace dv::test {

namespace {

using catalogue::DiskKind;
using catalogue::ImageKind;
using transfer::TransferResult;

// ---- The small disks --------------------------------------------------------------------

// The CD copier: a CD with titles in partition 1, partition 2 empty, an ISO in partition 3.
bool makeSmallCd(const std::string& path, std::string& error) {
  ImageFile file(path, kSmallCdCopierSectors);
  // The && chain stops at the first failing step, so no later image is written after a failure.
  // Partition 2 is never written, so it lists as empty.
  const bool ok = file.ok() && writeSmallCdCopier(file) &&
                  putImage(file, smallPartitionFirst(1), cdImageHeader(ImageKind::Cd, 100),
                           smallPartitionLast(1), "Small CD") &&
                  putImage(file, smallPartitionFirst(3), cdImageHeader(ImageKind::Iso, 200),
                           smallPartitionLast(3), "Small ISO");
  if (!ok) error = "cannot write " + path;
  return ok;
}

// An LSI table for unit `unit` in a chain of two (`previous` and `next` link them): a
// present file of 2 sectors and a deleted one whose room (4 sectors) is kept.
std::vector<uint8_t> smallLsiTable(uint32_t unit, uint32_t previous, uint32_t next) {
  // The buffer is zero-filled. The header goes at offset 0 and slot n at n * kLsiRecordBytes, so
  // the two entries take records 1 and 2.
  std::vector<uint8_t> table(lsi::kLsiTableBytes, 0);
  lsi::LsiHeader h = lsi::newLsiHeader();
  // Matches the two-member chain 6 -> 8 built in makeSmallSimpleFs; lsiChainProblems compares this
  // value with the number of members it walks.
  h.chainLength = 2;
  h.partitionNumber = unit;
  h.partitionNumberCopy = unit;
  h.previousPartition = previous;
  h.nextPartition = next;
  // Only the kept entry has inUse set, so one file is active although entryCount is 2.
  h.activeFileCount = 1;
  h.tableFlag = 1;
  h.entryCount = 2;
  lsi::encodeLsiHeader(h, table.data());
  // File data begins kLsiDataOffsetSectors after the unit's first sector, behind the table.
  uint64_t lba = unitFirst(unit) + lsi::kLsiDataOffsetSectors;
  lsi::LsiEntry kept;
  kept.entryNumber = 1;
  kept.fileLba = lba;
  kept.fileSectors = 2;
  kept.inUse = 1;
  kept.setName("keep.lsi");
  lsi::encodeLsiEntry(kept, table.data() + lsi::kLsiRecordBytes);
  lsi::LsiEntry gone;
  gone.entryNumber = 2;
  // The deleted entry starts right behind the sectors the kept file occupies, so the two never
  // overlap.
  gone.fileLba = lba + kept.occupiedSectors();
  gone.fileSectors = 4;
  gone.inUse = 0;
  // A kept room of 4 sectors makes largestFreeSlot 4 on these rows. That passes lsiRowWithRoom's
  // test of at least 2, and runLoadLsiAppended then writes (4 + 2) * 512 + 100 = 3172 bytes.
  gone.hasCapacity = 1;
  gone.capacitySectors = 4;
  gone.setName("old.lsi");
  lsi::encodeLsiEntry(gone, table.data() + 2 * lsi::kLsiRecordBytes);
  return table;
}

// The Simple FS disk: unit 1 a CD, unit 2 free, units 3-5 a DVD run, units 6 and 8 LSI
// partitions chained 6 -> 8, unit 7 an ISO.
bool makeSmallSimpleFs(const std::string& path, std::string& error) {
  constexpr uint16_t kCount = 9;
  // The image ends where unit 9 would begin, so it holds units 0 to 8 and no more.
  ImageFile file(path, unitFirst(kCount));
  std::vector<catalogue::SimpleFsEntry> units(kCount, simpleFsUnit(0, 0, 0));
  units[1] = simpleFsUnit(1, 1, 1);
  // Units 3 to 5 share the first two arguments and differ in the third, counted 1 to 3; the
  // nextIndex links below join them 3 -> 4 -> 5.
  for (uint8_t k = 0; k < 3; ++k) units[3 + k] = simpleFsUnit(3, 3, static_cast<uint8_t>(k + 1));
  units[3].nextIndex = 4;
  units[4].nextIndex = 5;
  units[6] = simpleFsUnit(6, 1, 1);
  units[7] = simpleFsUnit(7, 1, 1);
  units[8] = simpleFsUnit(8, 1, 1);
  for (catalogue::SimpleFsEntry& e : units) e.byte0 = 0;  // as the copier leaves it
  // Units 6 and 8 each get a table and one data sector for the kept file. Table 6 has no previous
  // and next 8, table 8 has previous 6 and no next, which gives a chain both ways.
  const bool ok =
      file.ok() && writeSimpleFsTable(file, kCount, units) &&
      putImage(file, unitFirst(1), cdImageHeader(ImageKind::Cd, 100), unitLast(1), "SFS CD") &&
      putImage(file, unitFirst(3), dvdImageHeader(300), unitLast(5), "SFS DVD") &&
      file.write(unitFirst(6), smallLsiTable(6, 0, 8)) &&
      file.write(unitFirst(6) + lsi::kLsiDataOffsetSectors, builder::builtLsiFileSector("keep")) &&
      file.write(unitFirst(8), smallLsiTable(8, 6, 0)) &&
      file.write(unitFirst(8) + lsi::kLsiDataOffsetSectors, builder::builtLsiFileSector("keep")) &&
      putImage(file, unitFirst(7), cdImageHeader(ImageKind::Iso, 200), unitLast(7), "SFS ISO");
  if (!ok) error = "cannot write " + path;
  return ok;
}

// ---- Rows -------------------------------------------------------------------------------

bool isImage(ImageKind k) {
  // Lists every kind treated as a disc image; LSI and None are the other kinds that the row
  // predicates test.
  return k == ImageKind::Cd || k == ImageKind::Dvd || k == ImageKind::Iso || k == ImageKind::BluRay;
}

lsi::LsiHeader lsiHeaderOf(OpenedManager& m, const FlowTarget& t) {
  // The header is read from the layout on every call, so the LSI helpers see what is on disk now
  // and never a cached copy.
  return lsi::readLsiHeader(m.layout, t.firstSector);
}

lsi::LsiFileList presentFiles(OpenedManager& m, const FlowTarget& t) {
  // The header's entryCount bounds how many slots are scanned.
  return lsi::collectPresentFiles(m.layout, t.firstSector, lsiHeaderOf(m, t).entryCount);
}

// The largest room a deleted slot keeps, in sectors (0 without one).
uint32_t largestFreeSlot(OpenedManager& m, const FlowTarget& t) {
  uint32_t largest = 0;
  for (const lsi::LsiFileRecord& r :
       lsi::collectFreeSlots(m.layout, t.firstSector, lsiHeaderOf(m, t).entryCount)) {
    // A free slot without hasCapacity counts as 0, so a table whose free slots keep no room gives
    // 0 and lsiRowWithRoom rejects it.
    largest = std::max(largest, r.entry.hasCapacity == 1 ? r.entry.capacitySectors : 0u);
  }
  return largest;
}

bool emptyRow(OpenedManager&, const FlowTarget& t) {
  return t.kind == ImageKind::None;
}
bool imageRow(OpenedManager&, const FlowTarget& t) {
  return isImage(t.kind);
}
bool lsiRow(OpenedManager&, const FlowTarget& t) {
  return t.kind == ImageKind::Lsi;
}
bool lsiRowWithFiles(OpenedManager&, const FlowTarget& t) {
  // smallestFile is -1 when the partition has no present file, so this needs at least one file to
  // export or delete.
  return t.kind == ImageKind::Lsi && t.smallestFile >= 0;
}
bool lsiRowWithRoom(OpenedManager&, const FlowTarget& t) {
  // The freed-slot load writes 700 bytes, which take 2 sectors of 512, hence the minimum of 2.
  return t.kind == ImageKind::Lsi && t.largestFreeSlot >= 2;
}
bool lsiRowToAppend(OpenedManager& m, const FlowTarget& t) {
  // Appending needs a slot beyond entryCount, so a full table of kLsiMaxSlots entries cannot take
  // the appended file.
  return t.kind == ImageKind::Lsi && lsiHeaderOf(m, t).entryCount < lsi::kLsiMaxSlots;
}
// One predicate per image kind; the table instantiates it for Cd, Iso and Dvd.
template <ImageKind K>
bool rowOfKind(OpenedManager&, const FlowTarget& t) {
  return t.kind == K;
}

// ---- Runs -------------------------------------------------------------------------------

std::string path(const std::string& dir, const char* name) {
  return dir + "/" + name;
}

// The description box is confirmed; over an image, its replacement too.
void answerLoad(OpenedManager& m, const FlowTarget& t) {
  // Answers are consumed in order: Ok for the description box, then Yes for replacing an image.
  // Over an empty row only Ok is queued.
  m.view.messages.answers = {kResultOk};
  if (t.kind != ImageKind::None) m.view.messages.answers.push_back(kResultYes);
}

bool runLoadCpm(OpenedManager& m, const FlowTarget& t, const std::string& dir) {
  answerLoad(m, t);
  const std::string file = path(dir, "in.cpm");
  // A data track of two chunks and an audio track, so faults land between chunks and tracks.
  if (!writeCpmFile(file, cpmRecord({{1, 40}, {0, 3}}))) return false;
  // Only an Ok result counts as success; every other TransferResult fails the run.
  return transfer::loadCpmClicked(m.tctx, file) == TransferResult::Ok;
}

bool runLoadIso(OpenedManager& m, const FlowTarget& t, const std::string& dir) {
  answerLoad(m, t);
  const std::string file = path(dir, "in.iso");
  if (!writeBytes(file, isoImage(false, 80))) return false;
  return transfer::loadIsoClicked(m.tctx, file) == TransferResult::Ok;
}

bool runLoadDvm(OpenedManager& m, const FlowTarget& t, const std::string& dir) {
  answerLoad(m, t);
  const std::string file = path(dir, "in.dvm");
  // The DVM stream is a record followed by its data, and writeDvmVolumes splits the stream into
  // the volume files.
  std::vector<uint8_t> stream = dvmRecordBytes(dvmRecord(80, {{0, 79}}));
  const std::vector<uint8_t> data = dvmData(80);
  stream.insert(stream.end(), data.begin(), data.end());
  if (!writeDvmVolumes(file, stream)) return false;
  return transfer::loadDvmClicked(m.tctx, file) == TransferResult::Ok;
}

// The export runs ignore the target and act on the row the manager already has selected.
bool runExportCpm(OpenedManager& m, const FlowTarget&, const std::string& dir) {
  return transfer::exportCpmClicked(m.tctx, path(dir, "out.cpm")) == TransferResult::Ok;
}
bool runExportIso(OpenedManager& m, const FlowTarget&, const std::string& dir) {
  return transfer::exportIsoClicked(m.tctx, path(dir, "out.iso")) == TransferResult::Ok;
}
bool runExportDvm(OpenedManager& m, const FlowTarget&, const std::string& dir) {
  return transfer::exportDvmClicked(m.tctx, path(dir, "out.dvm")) == TransferResult::Ok;
}

bool runDelete(OpenedManager& m, const FlowTarget&, const std::string&) {
  // A single Yes confirms the delete; only the Deleted outcome counts as success.
  m.view.messages.answers = {kResultYes};
  return transfer::deleteClicked(m.ctx) == transfer::DeleteOutcome::Deleted;
}

// Replaces the title dialog: it ignores what it is shown, always reports acceptance and returns
// four fixed lines, so editTitles always has new texts to write.
class TypedTitles : public catalogue::TitleEditorDialog {
 public:
  void setDiscInfo(const std::string&) override {}
  void setTexts(const catalogue::TitleTexts&) override {}
  bool showModal() override { return true; }
  catalogue::TitleTexts texts() const override {
    catalogue::TitleTexts t;
    t.text = {"New title", "New sub 1", "New sub 2", "Edited by the flow table"};
    return t;
  }
};

bool runTitles(OpenedManager& m, const FlowTarget& t, const std::string&) {
  // The row is read from the view by the target's row index. The button's enabled state is passed
  // on, so editTitles sees the same gate the button has.
  const catalogue::SelectedRow row = catalogue::DiskSession::selectedRowOf(m.view.row(t.row));
  catalogue::TitleFlowContext tctx{m.layout, *m.state, m.titles};
  TypedTitles dialog;
  return catalogue::editTitles(tctx, &row, m.view.isEnabled("BTN_EditTitle"), dialog).outcome ==
         catalogue::TitleEditOutcome::Written;
}

// An .lsi file of `bytes` bytes: the magic, then bytes that are never zero.
bool writeLsiFile(const std::string& file, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  // Bytes cycle through 0x41 to 0x57 and are never zero, so each written sector survives
  // snapshotDisk, which drops zero sectors.
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(0x41 + i % 23);
  const uint8_t magic[] = {0x84, 0x95, 0x59, 0x48, 0x01};
  // The min keeps a file shorter than the magic in bounds: a 3-byte file holds only the first 3
  // magic bytes.
  std::memcpy(data.data(), magic, std::min(bytes, sizeof magic));
  return writeBytes(file, data);
}

bool runLoadLsi(OpenedManager& m, const std::string& file, size_t bytes) {
  if (!writeLsiFile(file, bytes)) return false;
  return transfer::loadLsiClicked(m.tctx, file) == TransferResult::Ok;
}
// Way A: a file that fits the room a deleted slot kept.
bool runLoadLsiIntoFreedSlot(OpenedManager& m, const FlowTarget&, const std::string& dir) {
  // 700 bytes fill 2 sectors (512 + 188), which fits any room lsiRowWithRoom accepts.
  return runLoadLsi(m, path(dir, "reuse.lsi"), 700);
}
// Way B: a file longer than every kept room, appended behind the last slot.
bool runLoadLsiAppended(OpenedManager& m, const FlowTarget& t, const std::string& dir) {
  // The file is two sectors plus 100 bytes beyond the largest kept room, so no room can take it. A
  // room of 4 gives 3172 bytes, or 7 sectors.
  return runLoadLsi(m, path(dir, "append.lsi"), (size_t{t.largestFreeSlot} + 2) * 512 + 100);
}
// Way C: the first file of an empty partition, which joins the LSI chain.
bool runLoadLsiNewPartition(OpenedManager& m, const FlowTarget&, const std::string& dir) {
  // 3 * 512 + 7 = 1543 bytes, so the file spills into a fourth sector.
  return runLoadLsi(m, path(dir, "first.lsi"), 3 * 512 + 7);
}

// The smallest present file, so the export stays short on every disk.
int smallestPresentFile(OpenedManager& m, const FlowTarget& t) {
  const lsi::LsiFileList files = presentFiles(m, t);
  int best = -1;
  for (size_t i = 0; i < files.size(); ++i) {
    // The strict < keeps the earlier file on ties. The result is a position in the present-file
    // list, used as the list-box selection, and -1 when the list is empty.
    if (best < 0 || files[i].entry.fileSectors < files[size_t(best)].entry.fileSectors) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

bool runExportLsi(OpenedManager& m, const FlowTarget& t, const std::string& dir) {
  // exportLsiClicked must succeed before the selection is set, and the selection must be set
  // before OK, since lsiExportOkClicked reads the list box.
  if (!transfer::exportLsiClicked(m.ctx)) return false;
  m.view.listSelection["LsiSelectBox"] = t.smallestFile;
  return transfer::lsiExportOkClicked(m.tctx, path(dir, "out.lsi")) == TransferResult::Ok;
}

bool runDeleteLsiFile(OpenedManager& m, const FlowTarget&, const std::string&) {
  // One No is queued. The flow goes on only when deleteClicked then reports FileDialog, after
  // which the first listed file (index 0) is deleted.
  m.view.messages.answers = {kResultNo};
  if (transfer::deleteClicked(m.ctx) != transfer::DeleteOutcome::FileDialog) return false;
  m.view.listSelection["LsiSelectBox"] = 0;
  return transfer::lsiDeleteOkClicked(m.ctx);
}

bool touchesLsiChain(const WriteFlow& flow) {
  const std::string name = flow.name;
  // rfind(..., 0) == 0 is a prefix test that covers the three load-lsi flows. Deleting a whole LSI
  // partition also relinks the chain, while delete-lsi, which removes one file, is left out.
  return name.rfind("load-lsi", 0) == 0 || name == "delete-lsi-partition";
}

// The LSI partitions of a Simple FS disk by entry, with their first sectors: the listed rows
// that hold one, and the units heading a run on the pages the list has not shown (a chain
// member may sit on any of them).
std::map<uint32_t, uint64_t> lsiPartitions(OpenedManager& m) {
  const catalogue::LayoutState& state = *m.state;
  std::map<uint32_t, uint64_t> out;
  std::set<uint32_t> listed;
  // Every listed row is checked, whatever the disk kind. std::stoul and std::stoull throw when a
  // column is not a number.
  for (const catalogue::ListRow& r : m.view.rows) {
    const uint32_t entry = static_cast<uint32_t>(std::stoul(r.subItems[catalogue::kSubEntryIndex]));
    const uint64_t first = std::stoull(r.subItems[catalogue::kSubFirstSector]);
    listed.insert(entry);
    if (catalogue::readImageKind(m.layout, *m.state, first) == ImageKind::Lsi) out[entry] = first;
  }
  if (state.diskKind != DiskKind::SimpleFs) return out;
  for (uint32_t j = 1; j < state.entriesInUse(); ++j) {
    const catalogue::SimpleFsEntry e = catalogue::readSimpleFsEntry(state, j);
    // Skips entry 0, listed entries, entries with no run units, and entries whose ownerIndex is
    // another entry, so only the head of each unlisted run is read.
    if (listed.contains(j) || e.runUnits == 0 || e.ownerIndex != j) continue;
    const uint64_t first = catalogue::partitionStart(state, j);
    if (catalogue::readImageKind(m.layout, *m.state, first) == ImageKind::Lsi) out[j] = first;
  }
  return out;
}

}  // namespace

const std::vector<FlowDisk>& flowDisks() {
  // Built once on first call. The sample disks come first, marked not small, then the two small
  // disks; describe is copied into the lambda so it outlives the loop's reference.
  static const std::vector<FlowDisk> disks = [] {
    std::vector<FlowDisk> out;
    for (const builder::SampleDisk& s : builder::sampleDisks()) {
      auto describe = s.describe;
      out.push_back({s.name, false, [describe](const std::string& path, std::string& error) {
                       builder::BuiltDisk built;
                       return builder::buildCopierDisk(describe(), path, built, error);
                     }});
    }
    out.push_back({"small-cd", true, makeSmallCd});
    out.push_back({"small-simplefs", true, makeSmallSimpleFs});
    return out;
  }();
  return disks;
}

const std::vector<WriteFlow>& writeFlows() {
  // Fields in order: name, button, prepare, tornMayEmpty, output, wantsRow, run. The export flows
  // name their matching load as prepare, so a freshly loaded image sits on the row before the
  // export runs.
  static const std::vector<WriteFlow> flows = {
      {"load-cpm", "BTN_Load_CPM", nullptr, true, nullptr, emptyRow, runLoadCpm},
      {"load-iso", "BTN_Load_ISO", nullptr, true, nullptr, emptyRow, runLoadIso},
      {"load-dvm", "BTN_Load_DVM", nullptr, true, nullptr, emptyRow, runLoadDvm},
      {"load-cpm-over-cd", "BTN_Load_CPM", nullptr, true, nullptr, rowOfKind<ImageKind::Cd>,
       runLoadCpm},
      {"load-iso-over-iso", "BTN_Load_ISO", nullptr, true, nullptr, rowOfKind<ImageKind::Iso>,
       runLoadIso},
      {"load-dvm-over-dvd", "BTN_Load_DVM", nullptr, true, nullptr, rowOfKind<ImageKind::Dvd>,
       runLoadDvm},
      {"export-cpm", "BTN_Export_CPM", "load-cpm", false, "out.cpm", rowOfKind<ImageKind::Cd>,
       runExportCpm},
      {"export-iso", "BTN_Export_ISO", "load-iso", false, "out.iso", rowOfKind<ImageKind::Iso>,
       runExportIso},
      {"export-dvm", "BTN_Export_DVM", "load-dvm", false, "out.dvm", rowOfKind<ImageKind::Dvd>,
       runExportDvm},
      {"delete", "BTN_Delete", nullptr, true, nullptr, imageRow, runDelete},
      {"titles", "BTN_EditTitle", nullptr, false, nullptr, imageRow, runTitles},
      {"load-lsi-freed-slot", "BTN_Load_LSI", nullptr, false, nullptr, lsiRowWithRoom,
       runLoadLsiIntoFreedSlot},
      {"load-lsi-append", "BTN_Load_LSI", nullptr, false, nullptr, lsiRowToAppend,
       runLoadLsiAppended},
      {"load-lsi-new-partition", "BTN_Load_LSI", nullptr, false, nullptr, emptyRow,
       runLoadLsiNewPartition},
      {"export-lsi", "BTN_Export_LSI", nullptr, false, "out.lsi", lsiRowWithFiles, runExportLsi},
      {"delete-lsi", "BTN_Delete", nullptr, false, nullptr, lsiRowWithFiles, runDeleteLsiFile},
      {"delete-lsi-partition", "BTN_Delete", nullptr, true, nullptr, lsiRow, runDelete},
  };
  return flows;
}

// Linear search by name; nullptr when no flow has it. The pointer is into a static vector, so it
// stays valid.
const WriteFlow* findWriteFlow(const std::string& name) {
  for (const WriteFlow& f : writeFlows()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

namespace {

FlowTarget targetOfRow(OpenedManager& m, int row) {
  // The row is selected first, so the manager's state and button states follow it before anything
  // is read. LSI facts are gathered here so the flow's run adds no reads of its own.
  m.select(row);
  const catalogue::ListRow& r = m.view.rows[static_cast<size_t>(row)];
  FlowTarget t;
  t.row = row;
  t.entry = static_cast<uint32_t>(std::stoul(r.subItems[catalogue::kSubEntryIndex]));
  t.firstSector = std::stoull(r.subItems[catalogue::kSubFirstSector]);
  t.sectorCount = std::stoull(r.subItems[catalogue::kSubSectorCount]);
  t.kind = catalogue::readImageKind(m.layout, *m.state, t.firstSector);
  if (t.kind == ImageKind::Lsi) {
    t.largestFreeSlot = largestFreeSlot(m, t);
    t.smallestFile = smallestPresentFile(m, t);
  }
  return t;
}

bool offers(const OpenedManager& m, const char* button) {
  return m.view.isVisible(button) && m.view.isEnabled(button);
}

}  // namespace

std::optional<FlowTarget> findFlowTarget(OpenedManager& m, const WriteFlow& flow) {
  // Each row is selected in turn. On a match that row stays selected; with no match the last row
  // scanned does.
  for (int row = 0; row < m.view.rowCount(); ++row) {
    const FlowTarget t = targetOfRow(m, row);
    if (flow.wantsRow(m, t) && offers(m, flow.button)) return t;
  }
  return std::nullopt;
}

std::optional<FlowTarget> targetOfEntry(OpenedManager& m, uint32_t entry) {
  const std::string wanted = std::to_string(entry);
  for (int row = 0; row < m.view.rowCount(); ++row) {
    // The entry is matched by its column text, because a refresh may move the entry to another row
    // index.
    if (m.view.rows[static_cast<size_t>(row)].subItems[catalogue::kSubEntryIndex] == wanted) {
      return targetOfRow(m, row);
    }
  }
  return std::nullopt;
}

std::vector<SectorRange> flowMayTouch(OpenedManager& m, const WriteFlow& flow,
                                      const FlowTarget& t) {
  const catalogue::LayoutState& state = *m.state;
  std::vector<SectorRange> allowed;
  // On Simple FS disks the allowed ranges are the target's unit, every other unit whose ownerIndex
  // is the target's entry, and the table area of kSimpleFsAreaSectors starting one sector after
  // base().
  if (state.diskKind == DiskKind::SimpleFs) {
    // The units of the target's run, or its own unit when it starts none; the table.
    allowed.push_back({catalogue::partitionStart(state, t.entry), catalogue::kSimpleFsUnitSectors});
    for (uint32_t j = 1; j < state.entriesInUse(); ++j) {
      if (j != t.entry && catalogue::readSimpleFsEntry(state, j).ownerIndex == t.entry) {
        allowed.push_back({catalogue::partitionStart(state, j), catalogue::kSimpleFsUnitSectors});
      }
    }
    allowed.push_back({state.base() + 1, catalogue::kSimpleFsAreaSectors});
    if (touchesLsiChain(flow)) {
      // Flows that may relink the chain also get the header sectors of every LSI partition
      // lsiPartitions finds, listed or not.
      for (const auto& [entry, first] : lsiPartitions(m)) {
        allowed.push_back({first, lsi::kLsiTableSectors});
      }
    }
  } else {
    // Other disk kinds allow the row's own extent; auto-partition disks add the table area as
    // well.
    allowed.push_back({t.firstSector, t.sectorCount});
    if (state.diskKind == DiskKind::AutoPartition) {
      allowed.push_back({state.tableAreaLba, catalogue::kTableAreaSectors});
    }
  }
  return allowed;
}

PreparedFlow prepareFlow(const FlowDisk& disk, const WriteFlow& flow, const std::string& diskPath,
                         const std::string& dir) {
  PreparedFlow out;
  // A failed make returns with the maker's error and applies left false.
  if (!disk.make(diskPath, out.error)) return out;
  if (flow.prepare != nullptr) {
    const WriteFlow* before = findWriteFlow(flow.prepare);
    OpenedManager m(diskPath);
    if (!m.opened) {
      out.error = "the disk does not open";
      return out;
    }
    const std::optional<FlowTarget> t = findFlowTarget(m, *before);
    // With no row to prepare, error stays empty and applies stays false, so the flow simply does
    // not apply to this disk.
    if (!t) return out;  // nowhere to load: nothing to export either
    if (!before->run(m, *t, dir)) {
      out.error = std::string(flow.prepare) + " did not succeed";
      return out;
    }
    // A fresh manager re-reads what the prepare flow wrote, and the target is found again by entry
    // rather than by row index.
    OpenedManager again(diskPath);
    const std::optional<FlowTarget> loaded = targetOfEntry(again, t->entry);
    // The re-found row must still pass the flow's own predicate and offer its button; otherwise
    // the preparation counts as an error.
    if (!loaded || !flow.wantsRow(again, *loaded) || !offers(again, flow.button)) {
      out.error = std::string(flow.prepare) + " left a row the flow cannot take";
      return out;
    }
    out.applies = true;
    out.target = *loaded;
    return out;
  }
  OpenedManager m(diskPath);
  if (!m.opened) {
    out.error = "the disk does not open";
    return out;
  }
  const std::optional<FlowTarget> t = findFlowTarget(m, flow);
  if (t) {
    out.applies = true;
    out.target = *t;
  }
  return out;
}

DiskSnapshot snapshotDisk(const std::string& path) {
  DiskSnapshot out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened gives an empty snapshot.
  if (fd < 0) return out;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  off_t at = 0;
  Sector s{};
  while (at < end) {
    // SEEK_DATA and SEEK_HOLE visit only data extents, so a large sparse image is read quickly. A
    // negative result past the last extent ends the walk.
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    // When the hole cannot be found, the extent is read up to the end of the file.
    if (hole < 0) hole = end;
    // The start is rounded down to a sector boundary: data found at 1000 is read from 512.
    for (off_t pos = data / 512 * 512; pos < hole; pos += 512) {
      s.fill(0);
      // A short final read leaves the rest of the sector zero from fill; a read of 0 or an error
      // stops this extent.
      if (::pread(fd, s.data(), s.size(), pos) <= 0) break;
      // All-zero sectors are left out, so a zeroed sector and a hole compare equal.
      if (std::any_of(s.begin(), s.end(), [](uint8_t b) { return b != 0; })) {
        out[static_cast<uint64_t>(pos) / 512] = s;
      }
    }
    at = hole;
  }
  ::close(fd);
  return out;
}

std::vector<std::string> changesOutside(const DiskSnapshot& before, const DiskSnapshot& after,
                                        const std::vector<SectorRange>& allowed) {
  auto inside = [&](uint64_t lba) {
    return std::any_of(allowed.begin(), allowed.end(), [lba](const SectorRange& r) {
      // Ranges are half-open: {10, 4} covers sectors 10 to 13.
      return lba >= r.lba && lba < r.lba + r.count;
    });
  };
  static const Sector kZero{};
  std::vector<std::string> out;
  auto compare = [&](uint64_t lba) {
    if (inside(lba)) return;
    auto b = before.find(lba);
    auto a = after.find(lba);
    // A missing sector counts as all zeros, matching how snapshotDisk drops them.
    const Sector& was = b == before.end() ? kZero : b->second;
    const Sector& now = a == after.end() ? kZero : a->second;
    if (was != now) out.push_back("sector " + std::to_string(lba) + " changed");
  };
  for (const auto& [lba, s] : before) compare(lba);
  // The keys of both maps are covered, and sectors present in both are compared only once.
  for (const auto& [lba, s] : after) {
    if (!before.contains(lba)) compare(lba);
  }
  return out;
}

namespace {

std::string rowLine(const catalogue::ListRow& r) {
  std::string line = r.caption;
  for (const std::string& s : r.subItems) line += " | " + s;
  // The caption, then every column, then the row's data value as "spans".
  return line + " | spans " + std::to_string(r.data);
}

}  // namespace

std::string entryListing(OpenedManager& m, uint32_t entry) {
  const std::string wanted = std::to_string(entry);
  for (const catalogue::ListRow& r : m.view.rows) {
    // Only the first row with the entry is described.
    if (r.subItems[catalogue::kSubEntryIndex] != wanted) continue;
    std::string out = rowLine(r);
    const uint64_t first = std::stoull(r.subItems[catalogue::kSubFirstSector]);
    if (catalogue::readImageKind(m.layout, *m.state, first) == ImageKind::Lsi) {
      out += "\n" +
             lsi::buildLsiListing(m.layout, first, lsi::readLsiHeader(m.layout, first).entryCount);
    }
    return out;
  }
  return "(no row)";
}

bool listsEmpty(OpenedManager& m, uint32_t entry) {
  const std::string wanted = std::to_string(entry);
  for (const catalogue::ListRow& r : m.view.rows) {
    if (r.subItems[catalogue::kSubEntryIndex] != wanted) continue;
    const uint64_t first = std::stoull(r.subItems[catalogue::kSubFirstSector]);
    // Empty means both a blank used-status column and no image kind at the partition's first
    // sector.
    return r.subItems[catalogue::kSubUsedStatus].empty() &&
           catalogue::readImageKind(m.layout, *m.state, first) == ImageKind::None;
  }
  return false;
}

std::vector<std::string> otherRows(OpenedManager& m, uint32_t entry) {
  const std::string skip = std::to_string(entry);
  std::vector<std::string> out;
  for (const catalogue::ListRow& r : m.view.rows) {
    // Every other row is kept as one line, so the rows a flow should leave alone can be compared
    // as text.
    if (r.subItems[catalogue::kSubEntryIndex] != skip) out.push_back(rowLine(r));
  }
  return out;
}

std::vector<std::string> lsiChainProblems(OpenedManager& m) {
  std::map<uint32_t, lsi::LsiHeader> members;
  for (const auto& [entry, first] : lsiPartitions(m)) {
    members[entry] = lsi::readLsiHeader(m.layout, first);
  }
  std::vector<std::string> out;
  auto say = [&](uint32_t unit, const std::string& what) {
    out.push_back("LSI partition " + std::to_string(unit) + ": " + what);
  };
  for (const auto& [unit, h] : members) {
    // Each link is checked both ways: the member it names must exist and must point back.
    if (h.previousPartition != 0) {
      auto p = members.find(h.previousPartition);
      if (p == members.end()) {
        say(unit, "previous " + std::to_string(h.previousPartition) + " is no LSI partition");
      } else if (p->second.nextPartition != unit) {
        say(unit, "previous " + std::to_string(h.previousPartition) + " does not lead back");
      }
    }
    if (h.nextPartition != 0) {
      auto n = members.find(h.nextPartition);
      if (n == members.end()) {
        say(unit, "next " + std::to_string(h.nextPartition) + " is no LSI partition");
      } else if (n->second.previousPartition != unit) {
        say(unit, "next " + std::to_string(h.nextPartition) + " does not lead back");
      }
    }
    // Walk to the chain's first member and count the chain from there.
    uint32_t first = unit;
    // At most as many steps as members, so a cycle of previous links cannot loop forever.
    for (size_t steps = 0; steps < members.size(); ++steps) {
      auto it = members.find(first);
      if (it == members.end() || it->second.previousPartition == 0 ||
          !members.contains(it->second.previousPartition))
        break;
      first = it->second.previousPartition;
    }
    uint32_t length = 0;
    // The count stops past the member count, so a cycle yields members + 1 and is reported. In
    // chain 6 -> 8, walking back from 8 reaches 6 and counts 6 and 8, giving 2.
    for (uint32_t at = first; at != 0 && length <= members.size(); ++length) {
      auto it = members.find(at);
      if (it == members.end()) break;
      at = it->second.nextPartition;
    }
    if (h.chainLength != length) {
      say(unit,
          "chain length " + std::to_string(h.chainLength) + ", members " + std::to_string(length));
    }
  }
  return out;
}

std::vector<std::string> outputsLeft(const std::string& dir, const std::string& output) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code form makes a missing directory yield an empty list rather than throw. The
  // prefix match catches DVM volumes beside the export, and the sort keeps the order stable for
  // comparison.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(output, 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace dv::test
