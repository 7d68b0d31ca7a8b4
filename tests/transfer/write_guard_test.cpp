// The write guard: every write flow of the program, run once on every disk kind, writes
// only the sectors its action may touch (the selected extent or run, the table where runs
// are kept, the LSI chain's headers) and changes no byte anywhere else on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/disk_stack.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"
#include "support/write_flows.h"

namespace dv::test {
namespace {

TEST(WriteGuard, RefusesAndRecordsEveryWriteOutsideItsSpans) {
  TempDir dir;
  ImageFile file(dir.file("d.img"), 64);
  ASSERT_TRUE(file.ok());
  DiskStack stack({file.path()});
  ASSERT_TRUE(stack.ok());
  FaultyDisk& disk = stack.target(0);
  // Two spans that touch make one: a write across their seam is allowed.
  disk.guardWrites({{14, 2}, {10, 4}, {30, 1}});
  struct Case {
    uint64_t lba;
    uint32_t count;
    bool allowed;
  };
  const Case cases[] = {
      {10, 6, true},  {12, 4, true},  {30, 1, true},  {9, 1, false},
      {15, 2, false}, {29, 2, false}, {16, 1, false}, {0, 64, false},
  };
  std::vector<WriteRecord> strays;
  const std::vector<uint8_t> ones(64 * 512, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lba) + "+" + std::to_string(c.count));
    const int rc =
        stack.commands().writeSectors(stack.address(0), 512, c.lba, c.count, ones.data(), true);
    EXPECT_EQ(rc == 0, c.allowed);
    if (!c.allowed) strays.push_back({c.lba, c.count});
  }
  EXPECT_EQ(disk.strayWrites(), strays);
  // A refused write leaves the disk as it was.
  for (uint64_t lba : {0u, 9u, 16u, 17u, 29u, 31u}) EXPECT_EQ(file.read(lba), Sector{}) << lba;
  EXPECT_EQ(file.read(15)[0], 0x11);

  disk.stopGuarding();
  EXPECT_EQ(stack.commands().writeSectors(stack.address(0), 512, 40, 1, ones.data(), true), 0);
}

TEST(WriteGuard, TheNthCommandOfAnyKindFails) {
  TempDir dir;
  ImageFile file(dir.file("d.img"), 64);
  DiskStack stack({file.path()});
  ASSERT_TRUE(stack.ok());
  FaultyDisk& disk = stack.target(0);
  std::vector<uint8_t> buffer(512, 0x22);
  const scsi::DeviceAddress at = stack.address(0);
  // read, write, read, write: the third command (a read) is the one that fails.
  disk.resetCommandCount();
  disk.faults().failCommandNumber = 3;
  EXPECT_EQ(stack.commands().readSectors(at, 512, 1, 1, buffer.data(), false, true), 0);
  EXPECT_EQ(stack.commands().writeSectors(at, 512, 2, 1, buffer.data(), true), 0);
  EXPECT_NE(stack.commands().readSectors(at, 512, 2, 1, buffer.data(), false, true), 0);
  EXPECT_EQ(stack.commands().writeSectors(at, 512, 3, 1, buffer.data(), true), 0);
  EXPECT_EQ(disk.commandCount(), 4);
  // A failing write writes nothing.
  disk.resetCommandCount();
  disk.faults().failCommandNumber = 1;
  std::vector<uint8_t> other(512, 0x33);
  EXPECT_NE(stack.commands().writeSectors(at, 512, 5, 1, other.data(), true), 0);
  EXPECT_EQ(file.read(5), Sector{});
}

TEST(WriteGuard, CatchesAFlowWritingOutsideTheSectorsItWasGiven) {
  // The title editor writes one sector, the title block at the extent's end: a guard that
  // allows the image header alone must refuse that write and leave the old titles.
  const FlowDisk& disk = *std::find_if(flowDisks().begin(), flowDisks().end(),
                                       [](const FlowDisk& d) { return d.name == "small-cd"; });
  const WriteFlow& titles = *findWriteFlow("titles");
  TempDir dir;
  const std::string image = dir.file("disk.img");
  const PreparedFlow prepared = prepareFlow(disk, titles, image, dir.path());
  ASSERT_EQ(prepared.error, "");
  ASSERT_TRUE(prepared.applies);
  OpenedManager m(image);
  const std::optional<FlowTarget> t = targetOfEntry(m, prepared.target.entry);
  ASSERT_TRUE(t.has_value());
  const std::string before = entryListing(m, t->entry);
  const uint64_t last = t->firstSector + t->sectorCount - 1;
  m.stack.target(0).guardWrites({{t->firstSector, catalogue::kImageHeaderSectors}});
  EXPECT_FALSE(titles.run(m, *t, dir.path()));
  EXPECT_EQ(m.stack.target(0).strayWrites(), (std::vector<WriteRecord>{{last, 1}}));
  OpenedManager again(image);
  EXPECT_EQ(entryListing(again, t->entry), before);
}

TEST(WriteGuard, EveryFlowOnEveryDiskStaysInsideItsSectors) {
  const std::vector<FlowDisk>& disks = flowDisks();
  std::vector<std::string> lines;
  for (const WriteFlow& flow : writeFlows()) {
    std::string line = flow.name;
    line.resize(24, ' ');
    std::string skipped;
    int ran = 0;
    for (const FlowDisk& disk : disks) {
      SCOPED_TRACE(std::string(flow.name) + " on " + disk.name);
      TempDir dir;
      const std::string image = dir.file("disk.img");
      const PreparedFlow prepared = prepareFlow(disk, flow, image, dir.path());
      ASSERT_EQ(prepared.error, "");
      if (!prepared.applies) {
        skipped += " " + disk.name;
        continue;
      }
      OpenedManager m(image);
      ASSERT_TRUE(m.opened);
      const std::optional<FlowTarget> t = targetOfEntry(m, prepared.target.entry);
      ASSERT_TRUE(t.has_value());
      const std::vector<SectorRange> allowed = flowMayTouch(m, flow, *t);
      const DiskSnapshot before = snapshotDisk(image);
      m.stack.target(0).clearWrites();
      m.stack.target(0).guardWrites(allowed);

      EXPECT_TRUE(flow.run(m, *t, dir.path()));
      EXPECT_EQ(m.stack.target(0).strayWrites(), std::vector<WriteRecord>{});
      // Exports write to the PC only; every other flow writes to the disk.
      EXPECT_EQ(m.writes().empty(), flow.output != nullptr);
      if (flow.output != nullptr) {
        EXPECT_FALSE(outputsLeft(dir.path(), flow.output).empty());
      }
      EXPECT_EQ(changesOutside(before, snapshotDisk(image), allowed), std::vector<std::string>{});
      line += " " + disk.name;
      ++ran;
    }
    // A flow that runs nowhere guards nothing: every flow has a disk it runs on.
    EXPECT_GT(ran, 0) << flow.name;
    lines.push_back(line + (skipped.empty() ? "" : "  (not offered on" + skipped + ")"));
  }
  std::printf("\nWrite flows and the disks they ran on under the guard:\n");
  for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
}

}  // namespace
}  // namespace dv::test
