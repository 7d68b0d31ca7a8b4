// The fault campaign: every write flow is run once cleanly to count its disk commands, then
// once more for every one of them with that command failing. After each torn run the disk
// must still be one the copier and this program can trust: nothing outside the action's
// sectors changed, the target lists as before, as after a clean run, or (a load) as empty,
// the layout and the LSI chain hold together, a success is only reported when the disk
// holds the result, and a failed export leaves no file.
//
// By default the small disks are torn at every command. DV_FAULT_CAMPAIGN=all runs the
// same over every disk kind the builder makes (minutes, not part of the default run), and
// DV_FAULT_MODE=gone makes the disk fail every command from the n-th on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/disk_audit.h"
#include "support/cpm_files.h"
#include "support/layout_invariants.h"
#include "support/temp_dir.h"
#include "support/write_flows.h"

namespace dv::test {
namespace {

bool exhaustive() {
  const char* v = std::getenv("DV_FAULT_CAMPAIGN");
  return v != nullptr && std::string(v) == "all";
}

// DV_FAULT_MODE=gone: instead of the n-th command alone, every command from the n-th on
// fails, as when the disk loses power part way through; nothing the flow does afterwards
// (putting back what it changed) reaches the disk.
bool diskGoneMode() {
  const char* v = std::getenv("DV_FAULT_MODE");
  return v != nullptr && std::string(v) == "gone";
}

std::vector<std::string> auditLines(OpenedManager& m) {
  auto state = std::make_unique<catalogue::LayoutState>();
  const catalogue::DiskAudit audit = catalogue::auditDisk(m.layout, *state);
  std::vector<std::string> lines;
  if (!audit.copierDisk) lines.push_back("no copier layout found");
  for (const catalogue::AuditFinding& f : audit.findings) {
    lines.push_back(catalogue::findingLine(f));
  }
  return lines;
}

std::vector<std::string> layoutLines(OpenedManager& m, uint32_t entry) {
  LayoutExercise exercise;
  exercise.indexes = {entry};
  exercise.imageSize = 80;
  exercise.unitSize = m.state->header.partitionSize;
  exercise.writeRuns = false;  // reads only: the disk is checked, not changed
  return exerciseLayout(m.layout, *m.state, m.stack.target(0), exercise);
}

// Lines of `now` that `before` did not have.
std::vector<std::string> added(const std::vector<std::string>& before,
                               const std::vector<std::string>& now) {
  std::vector<std::string> out;
  for (const std::string& line : now) {
    if (std::find(before.begin(), before.end(), line) == before.end()) out.push_back(line);
  }
  return out;
}

// The export's files by name, with their bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> outputs(const std::string& dir,
                                                                  const char* output) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  if (output == nullptr) return out;
  for (const std::string& name : outputsLeft(dir, output)) {
    out.emplace_back(name, readWholeFile(dir + "/" + name));
  }
  return out;
}

// What the disk and the list looked like before the flow ran, and after a clean run.
struct Baseline {
  uint32_t entry = 0;
  DiskSnapshot disk;
  std::string entryBefore, entryAfter;
  // The other rows change only where the target's run gives units back (a load over a longer
  // run): they list as before or as after a clean run.
  std::vector<std::string> others, othersAfter, chain, audit, layout;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> output;
  int commands = 0;
};

struct Tally {
  std::string flow, disk;
  int commands = 0, injected = 0, survived = 0;
  std::vector<std::string> failures;
};

// A fresh disk prepared for the flow, opened, with the flow's target selected.
struct PreparedRun {
  TempDir dir;
  std::string image = dir.file("disk.img");
  PreparedFlow prepared;
  std::unique_ptr<OpenedManager> m;
  FlowTarget target;
  std::string error;

  PreparedRun(const FlowDisk& disk, const WriteFlow& flow) {
    prepared = prepareFlow(disk, flow, image, dir.path());
    if (!prepared.error.empty() || !prepared.applies) {
      error = prepared.error;
      return;
    }
    m = std::make_unique<OpenedManager>(image);
    const std::optional<FlowTarget> t = targetOfEntry(*m, prepared.target.entry);
    if (!m->opened || !t) {
      error = "the prepared disk lost its target";
      return;
    }
    target = *t;
  }
};

// Runs the flow cleanly and records what the campaign compares with.
std::optional<Baseline> cleanRun(const FlowDisk& disk, const WriteFlow& flow, std::string& why) {
  PreparedRun s(disk, flow);
  if (!s.error.empty() || !s.prepared.applies) {
    why = s.error;
    return std::nullopt;
  }
  Baseline b;
  b.entry = s.target.entry;
  b.disk = snapshotDisk(s.image);
  {
    OpenedManager look(s.image);
    b.entryBefore = entryListing(look, b.entry);
    b.others = otherRows(look, b.entry);
    b.chain = lsiChainProblems(look);
    b.audit = auditLines(look);
    b.layout = layoutLines(look, b.entry);
  }
  FaultyDisk& device = s.m->stack.target(0);
  device.resetCommandCount();
  if (!flow.run(*s.m, s.target, s.dir.path())) {
    why = "the clean run did not succeed";
    return std::nullopt;
  }
  b.commands = device.commandCount();
  b.output = outputs(s.dir.path(), flow.output);
  OpenedManager after(s.image);
  b.entryAfter = entryListing(after, b.entry);
  b.othersAfter = otherRows(after, b.entry);
  return b;
}

// Runs the flow with its n-th command failing; returns what went wrong (nothing: survived).
std::vector<std::string> tornRun(const FlowDisk& disk, const WriteFlow& flow, const Baseline& b,
                                 int n) {
  std::vector<std::string> problems;
  PreparedRun s(disk, flow);
  if (!s.error.empty() || !s.prepared.applies || s.target.entry != b.entry) {
    return {"the disk could not be prepared again: " + s.error};
  }
  OpenedManager& m = *s.m;
  FaultyDisk& device = m.stack.target(0);
  const std::vector<SectorRange> allowed = flowMayTouch(m, flow, s.target);
  device.guardWrites(allowed);
  device.resetCommandCount();
  if (diskGoneMode()) {
    device.faults().failFromCommandNumber = n;
  } else {
    device.faults().failCommandNumber = n;
  }
  const bool reportedOk = flow.run(m, s.target, s.dir.path());
  device.faults().failCommandNumber = 0;
  device.faults().failFromCommandNumber = 0;
  device.stopGuarding();

  for (const WriteRecord& w : device.strayWrites()) {
    problems.push_back("wrote " + std::to_string(w.count) + " sectors at " + std::to_string(w.lba) +
                       ", outside the action's sectors");
  }
  for (const std::string& c : changesOutside(b.disk, snapshotDisk(s.image), allowed)) {
    problems.push_back(c);
  }

  OpenedManager r(s.image);
  if (!r.opened) {
    problems.push_back("the disk no longer opens");
    return problems;
  }
  const std::string listed = entryListing(r, b.entry);
  const bool asBefore = listed == b.entryBefore, asAfter = listed == b.entryAfter;
  if (reportedOk && !asAfter) {
    problems.push_back("reported success, but the target lists as:\n" + listed +
                       "\nwhere a clean run lists it as:\n" + b.entryAfter);
  } else if (!asBefore && !asAfter && !(flow.tornMayEmpty && listsEmpty(r, b.entry))) {
    problems.push_back("the target lists as neither before nor after: " + listed);
  }
  const std::vector<std::string> others = otherRows(r, b.entry);
  if (others != b.others && others != b.othersAfter) problems.push_back("another row changed");
  for (const std::string& p : added(b.chain, lsiChainProblems(r))) problems.push_back(p);
  for (const std::string& p : added(b.audit, auditLines(r))) problems.push_back("audit: " + p);
  for (const std::string& p : added(b.layout, layoutLines(r, b.entry))) {
    problems.push_back("layout: " + p);
  }
  if (flow.output != nullptr) {
    const auto left = outputs(s.dir.path(), flow.output);
    if (!reportedOk && !left.empty()) {
      problems.push_back("a failed export left " + left.front().first);
    } else if (reportedOk && left != b.output) {
      problems.push_back("an export reported success with a file unlike the clean one");
    }
  }
  return problems;
}

void printTable(const std::vector<Tally>& tallies) {
  std::printf(
      "\nFault campaign: %s%s\n",
      diskGoneMode() ? "the disk gone from each command of a clean run on"
                     : "each disk command of a clean run failed in turn",
      exhaustive() ? " (every disk kind)" : " (small disks; DV_FAULT_CAMPAIGN=all for all)");
  std::printf("  %-24s %-16s %8s %9s %9s\n", "flow", "disk", "commands", "injected", "survived");
  for (const Tally& t : tallies) {
    std::printf("  %-24s %-16s %8d %9d %9d\n", t.flow.c_str(), t.disk.c_str(), t.commands,
                t.injected, t.survived);
  }
  std::fflush(stdout);
}

TEST(FaultCampaign, EveryWriteFlowSurvivesAFailureAtAnyOfItsCommands) {
  std::vector<Tally> tallies;
  for (const FlowDisk& disk : flowDisks()) {
    if (!disk.small && !exhaustive()) continue;
    for (const WriteFlow& flow : writeFlows()) {
      SCOPED_TRACE(std::string(flow.name) + " on " + disk.name);
      std::string why;
      const std::optional<Baseline> b = cleanRun(disk, flow, why);
      if (!b) {
        EXPECT_EQ(why, "") << "the clean run must work before it can be torn";
        continue;  // not offered on this disk
      }
      EXPECT_EQ(b->chain, std::vector<std::string>{});
      Tally t{flow.name, disk.name, b->commands, 0, 0, {}};
      for (int n = 1; n <= b->commands; ++n) {
        const std::vector<std::string> problems = tornRun(disk, flow, *b, n);
        ++t.injected;
        if (problems.empty()) {
          ++t.survived;
        } else {
          for (const std::string& p : problems) {
            t.failures.push_back("command " + std::to_string(n) + ": " + p);
          }
        }
      }
      EXPECT_EQ(t.survived, t.injected) << [&] {
        std::string all;
        for (size_t i = 0; i < t.failures.size() && i < 20; ++i) all += t.failures[i] + "\n";
        return all;
      }();
      tallies.push_back(std::move(t));
    }
  }
  printTable(tallies);
  EXPECT_FALSE(tallies.empty());
}

// Found by the campaign: an export whose image header could not be read went on with a
// header of zeros, wrote a file without tracks and reported success.
TEST(FaultCampaign, AnExportWhoseHeaderCannotBeReadStopsAndLeavesNoFile) {
  for (const FlowDisk& disk : flowDisks()) {
    if (!disk.small) continue;
    for (const char* name : {"export-cpm", "export-iso", "export-dvm"}) {
      const WriteFlow& flow = *findWriteFlow(name);
      PreparedRun s(disk, flow);
      ASSERT_EQ(s.error, "");
      if (!s.prepared.applies) continue;
      SCOPED_TRACE(std::string(name) + " on " + disk.name);
      FaultPlan& faults = s.m->stack.target(0).faults();
      faults.failReadFirst = s.target.firstSector;
      faults.failReadCount = catalogue::kImageHeaderSectors;
      EXPECT_FALSE(flow.run(*s.m, s.target, s.dir.path()));
      EXPECT_EQ(outputsLeft(s.dir.path(), flow.output), std::vector<std::string>{});
      // The command error box said why; no closing message claims a success.
      EXPECT_FALSE(s.m->stack.messages().shown.empty());
      for (const ShownMessage& box : s.m->view.messages.shown) {
        EXPECT_NE(box.text, "Export file successfully !");
      }
    }
  }
}

// Found by the campaign: an auto-partition load that wrote the complete header before it
// claimed the run left, when the claim failed and the disk was gone, an image in a unit whose
// run mark says free. The claim now comes first and the header last: torn at the claim, the
// header is still blank; torn at the header, the run is given back. Either way the row lists
// as empty and the audit finds nothing new.
TEST(FaultCampaign, AnAutoPartitionLoadTornAtItsClaimOrItsHeaderListsAsEmpty) {
  const FlowDisk& disk = *std::find_if(flowDisks().begin(), flowDisks().end(),
                                       [](const FlowDisk& d) { return d.name == "autopart"; });
  for (const char* name :
       {"load-cpm", "load-iso", "load-dvm", "load-cpm-over-cd", "load-dvm-over-dvd"}) {
    const WriteFlow& load = *findWriteFlow(name);
    std::vector<WriteRecord> clean;
    {
      PreparedRun s(disk, load);
      ASSERT_EQ(s.error, "");
      ASSERT_TRUE(s.prepared.applies);
      FaultyDisk& device = s.m->stack.target(0);
      device.clearWrites();
      ASSERT_TRUE(load.run(*s.m, s.target, s.dir.path()));
      clean = device.writes();
    }
    ASSERT_GE(clean.size(), 2U);
    const WriteRecord claim = clean[clean.size() - 2];
    ASSERT_EQ(claim.count, catalogue::kTableAreaSectors) << "the run claim goes before it";
    ASSERT_EQ(clean.back().count, catalogue::kImageHeaderSectors) << "the header goes last";

    struct Case {
      const char* tornAt;
      size_t writeNumber;                 // of the clean load's writes, from 1
      std::vector<WriteRecord> expected;  // what the torn load writes
    };
    std::vector<WriteRecord> upToClaim(clean.begin(), clean.end() - 1);
    std::vector<WriteRecord> thenFreed = clean;
    thenFreed.push_back(claim);
    for (const Case& c :
         {Case{"claim", clean.size() - 1, upToClaim}, Case{"header", clean.size(), thenFreed}}) {
      SCOPED_TRACE(std::string(name) + " torn at its " + c.tornAt);
      PreparedRun s(disk, load);
      ASSERT_EQ(s.error, "");
      std::vector<std::string> auditBefore;
      {
        OpenedManager look(s.image);
        auditBefore = auditLines(look);
      }
      FaultyDisk& device = s.m->stack.target(0);
      const size_t earlier = device.writes().size();
      device.guardWrites(flowMayTouch(*s.m, load, s.target));
      device.faults().failWriteNumber = static_cast<int>(earlier + c.writeNumber);
      EXPECT_FALSE(load.run(*s.m, s.target, s.dir.path()));
      device.faults().failWriteNumber = 0;
      device.stopGuarding();

      EXPECT_EQ(std::vector<WriteRecord>(device.writes().begin() + static_cast<long>(earlier),
                                         device.writes().end()),
                c.expected);
      EXPECT_EQ(device.strayWrites(), std::vector<WriteRecord>{});
      OpenedManager r(s.image);
      EXPECT_TRUE(listsEmpty(r, s.target.entry));
      EXPECT_EQ(added(auditBefore, auditLines(r)), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace dv::test
