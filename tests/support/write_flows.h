// Every action that writes to a copier disk, in one table, with the disks it runs on and the
// sectors each may touch. The write guard test runs every flow on every disk once; the fault
// campaign runs each again with a failure at every one of its disk commands in turn. Both
// read the table here, so a new write flow is guarded and torn the day it is added.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "support/faulty_disk.h"
#include "support/opened_manager.h"
#include "support/small_copier_disks.h"

namespace dv::test {

// A copier disk the flows run on, made afresh (sparse) for every run.
struct FlowDisk {
  std::string name;
  bool small = false;  // one of the small disks: part of the default fault campaign
  std::function<bool(const std::string& path, std::string& error)> make;
};
// The builder's sample disks, then the small CD copier and the small Simple FS disk filled
// with an image of each kind and an LSI partition.
const std::vector<FlowDisk>& flowDisks();

// The row a flow works on, as the list showed it when the flow was chosen.
struct FlowTarget {
  int row = -1;
  uint32_t entry = 0;
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
  catalogue::ImageKind kind = catalogue::ImageKind::None;
  // LSI partitions, worked out when the row is chosen so that the flow's own commands are
  // all the disk sees while it runs: the largest room a deleted slot keeps (sectors), and
  // the position in the file list of the smallest present file (-1 without one).
  uint32_t largestFreeSlot = 0;
  int smallestFile = -1;
};

struct WriteFlow {
  const char* name;
  const char* button;   // offered (visible and enabled) on the target row
  const char* prepare;  // a flow run first on the same row (an export of a loaded image)
  // A run torn part way may leave the row listed as an empty partition (a load writes a
  // blank header first, a delete destroys the header before it gives the units back);
  // otherwise it lists as before or as after a clean run.
  bool tornMayEmpty;
  const char* output;  // exports: the file written (DVM volumes go beside it)
  // Whether the (selected) row suits the flow.
  bool (*wantsRow)(OpenedManager& m, const FlowTarget& t);
  // Runs the flow on the selected row with its files in `dir`; true when it reported success.
  bool (*run)(OpenedManager& m, const FlowTarget& t, const std::string& dir);
};
const std::vector<WriteFlow>& writeFlows();
const WriteFlow* findWriteFlow(const std::string& name);

// The first row of the opened disk that suits `flow` and offers its button; it stays selected.
std::optional<FlowTarget> findFlowTarget(OpenedManager& m, const WriteFlow& flow);
// Selects the row of `entry` again (after a refresh) and gives it as a target.
std::optional<FlowTarget> targetOfEntry(OpenedManager& m, uint32_t entry);

// The sectors a flow may write on the target, worked out from the layout as the copier
// keeps it, not from the program's own fence: the row's extent (on Simple FS disks the units
// of its run), the table area where the disk kind keeps runs in it, and the 4 header sectors
// of every LSI partition when the flow may touch the LSI chain.
std::vector<SectorRange> flowMayTouch(OpenedManager& m, const WriteFlow& flow, const FlowTarget& t);

// A disk made and prepared for one flow, with the target found. `applies` is false when the
// disk has no row that suits the flow.
struct PreparedFlow {
  std::string error;  // empty when the disk was made and prepared
  bool applies = false;
  FlowTarget target;
};
PreparedFlow prepareFlow(const FlowDisk& disk, const WriteFlow& flow, const std::string& diskPath,
                         const std::string& dir);

// The sectors of an image file that hold data (holes left out, zero sectors dropped).
using DiskSnapshot = std::map<uint64_t, Sector>;
DiskSnapshot snapshotDisk(const std::string& path);
// Sectors outside `allowed` whose bytes differ between the two snapshots, as lines.
std::vector<std::string> changesOutside(const DiskSnapshot& before, const DiskSnapshot& after,
                                        const std::vector<SectorRange>& allowed);

// What the list shows of one entry: the row's columns, and for an LSI partition its file
// listing. "(no row)" when the list has no row for the entry.
std::string entryListing(OpenedManager& m, uint32_t entry);
// Whether the list shows `entry` as a row of a partition without an image.
bool listsEmpty(OpenedManager& m, uint32_t entry);
// Every row but the one of `entry`, one line each.
std::vector<std::string> otherRows(OpenedManager& m, uint32_t entry);
// The LSI chain as the headers of the LSI partitions give it (the listed ones and those
// heading a run on a page not listed): links that point at something other than an LSI
// partition, links not returned, chain lengths that differ from the number of members.
std::vector<std::string> lsiChainProblems(OpenedManager& m);
// Files in `dir` whose names start with `output` (an export and its volumes).
std::vector<std::string> outputsLeft(const std::string& dir, const std::string& output);

}  // namespace dv::test
