// The read cache a flow reads the disk through: what it sends, what it answers, and that a
// write, a failure or the end of the flow leaves no stale bytes behind.
#include "scsi/read_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/disk_context.h"
#include "support/counting_commands.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace dv::scsi {
namespace {

using test::SentCommand;
using ::testing::ElementsAre;

constexpr uint64_t kDiskSectors = 4096;

class ReadCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::makeSparseFile(dir.file("disk.img"), kDiskSectors * 512));
    stack = std::make_unique<test::DiskStack>(std::vector<std::string>{dir.file("disk.img")});
    ASSERT_TRUE(stack->ok()) << stack->error();
    disk = std::make_unique<test::CountingCommands>(stack->commands());
    // Every sector holds its own number in its first byte, so a misplaced answer shows.
    std::vector<uint8_t> data(kDiskSectors * 512);
    for (uint64_t s = 0; s < kDiskSectors; ++s) data[s * 512] = static_cast<uint8_t>(s);
    for (uint64_t s = 0; s < kDiskSectors; s += 128) {
      ASSERT_EQ(stack->commands().writeSectors(address(), 512, s, 128, &data[s * 512], false), 0);
    }
  }

  DeviceAddress address() const { return stack->address(0); }

  std::vector<uint8_t> read(SectorCommands& via, uint64_t lba, uint32_t count, int* result) {
    std::vector<uint8_t> buffer(size_t{count} * 512, 0xAA);
    *result = via.readSectors(address(), 512, lba, count, buffer.data(), true, false);
    return buffer;
  }

  static std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& buffer) {
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < buffer.size(); at += 512) bytes.push_back(buffer[at]);
    return bytes;
  }

  test::TempDir dir;
  std::unique_ptr<test::DiskStack> stack;
  std::unique_ptr<test::CountingCommands> disk;
};

TEST_F(ReadCacheTest, SendsOnlyTheSectorsItLacks) {
  ReadCache cache(*disk);
  int result = -1;
  EXPECT_EQ(firstBytes(read(cache, 10, 4, &result)), (std::vector<uint8_t>{10, 11, 12, 13}));
  EXPECT_EQ(result, 0);
  // Again: nothing sent. Wider on both sides: the two missing stretches, one command each.
  EXPECT_EQ(firstBytes(read(cache, 10, 4, &result)), (std::vector<uint8_t>{10, 11, 12, 13}));
  EXPECT_EQ(firstBytes(read(cache, 8, 8, &result)),
            (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  std::vector<uint8_t> ten(2 * 512);
  EXPECT_EQ(cache.readSectors10(address(), 512, 12, 2, ten.data(), true), 0);
  EXPECT_EQ(firstBytes(ten), (std::vector<uint8_t>{12, 13}));
  EXPECT_THAT(disk->sent, ElementsAre(SentCommand{SentCommand::Read, 10, 4},
                                      SentCommand{SentCommand::Read, 8, 2},
                                      SentCommand{SentCommand::Read, 14, 2}));
  EXPECT_EQ(cache.sectorsHeld(), 8u);
}

TEST_F(ReadCacheTest, CapacityIsAskedOncePerFlow) {
  ReadCache cache(*disk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cache.readCapacity(address()).sectorCount, kDiskSectors);
    uint64_t count16 = 0;
    cache.readCapacity16(address(), &count16, nullptr);
    EXPECT_EQ(count16, kDiskSectors);
  }
  EXPECT_EQ(disk->count(SentCommand::Capacity10), 1u);
  EXPECT_EQ(disk->count(SentCommand::Capacity16), 1u);
}

TEST_F(ReadCacheTest, WriteThroughTheCacheIsWhatTheNextReadAnswers) {
  ReadCache cache(*disk);
  int result = -1;
  read(cache, 0, 16, &result);
  std::vector<uint8_t> fresh(2 * 512, 0x77);
  struct Case {
    const char* name;
    bool tenByte;
  };
  for (const Case& c : {Case{"WRITE(10)", true}, Case{"WRITE(16)", false}}) {
    SCOPED_TRACE(c.name);
    fresh[0] = c.tenByte ? 0x10 : 0x16;
    ASSERT_EQ(c.tenByte ? cache.writeSectors10(address(), 512, 5, 2, fresh.data())
                        : cache.writeSectors(address(), 512, 5, 2, fresh.data(), false),
              0);
    disk->sent.clear();
    const std::vector<uint8_t> after = read(cache, 0, 16, &result);
    EXPECT_TRUE(disk->sent.empty());  // the written sectors came from the write
    EXPECT_EQ(after[5 * 512], fresh[0]);
    EXPECT_EQ(after[6 * 512 + 1], 0x77);
    EXPECT_EQ(after[4 * 512], 4);
    EXPECT_EQ(after[7 * 512], 7);
    // And the disk holds what the cache says.
    const std::vector<uint8_t> direct = read(stack->commands(), 5, 1, &result);
    EXPECT_EQ(direct[0], fresh[0]);
  }
}

TEST_F(ReadCacheTest, FailuresKeepNothing) {
  ReadCache cache(*disk);
  int result = 0;
  read(cache, 100, 4, &result);

  // A failed write: what the disk holds there is unknown, so the next read asks it.
  stack->target(0).faults().failWriteNumber =
      static_cast<int>(stack->target(0).writes().size()) + 1;
  std::vector<uint8_t> fresh(512, 0x55);
  EXPECT_EQ(cache.writeSectors(address(), 512, 101, 1, fresh.data(), false), -1);
  disk->sent.clear();
  EXPECT_EQ(firstBytes(read(cache, 100, 4, &result)), (std::vector<uint8_t>{100, 101, 102, 103}));
  EXPECT_THAT(disk->sent, ElementsAre(SentCommand{SentCommand::Read, 101, 1}));

  // A failed read: zeros and -1 as the disk gives them, one error box, nothing kept.
  stack->target(0).faults().failReadFirst = 200;
  stack->target(0).faults().failReadCount = 1;
  const size_t boxes = stack->messages().shown.size();
  const std::vector<uint8_t> failed = read(cache, 198, 4, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(failed, std::vector<uint8_t>(4 * 512, 0));
  EXPECT_EQ(stack->messages().shown.size(), boxes + 1);
  stack->target(0).faults().failReadCount = 0;
  disk->sent.clear();
  EXPECT_EQ(firstBytes(read(cache, 198, 4, &result)), (std::vector<uint8_t>{198, 199, 200, 201}));
  EXPECT_EQ(result, 0);
  EXPECT_THAT(disk->sent, ElementsAre(SentCommand{SentCommand::Read, 198, 4}));
}

TEST_F(ReadCacheTest, ReadsThatAskTheDiskAreAlwaysSent) {
  ReadCache cache(*disk);
  int result = -1;
  read(cache, 0, 16, &result);
  std::vector<uint8_t> probe(16 * 512);
  EXPECT_EQ(cache.readSectorsFromDevice(address(), 512, 0, 16, probe.data(), false, false), 0);
  EXPECT_EQ(probe[3 * 512], 3);
  // A read the command form cannot carry is refused as the disk's commands refuse it.
  std::vector<uint8_t> far(512);
  EXPECT_EQ(cache.readSectors(address(), 512, uint64_t{1} << 32, 1, far.data(), false, true), -1);
  EXPECT_EQ(disk->reads(), 3u);
}

TEST_F(ReadCacheTest, MemoryStaysWithinTheLimit) {
  ReadCache cache(*disk, 64 * 512);
  int result = -1;
  for (uint64_t lba = 0; lba < 1024; lba += 32) {
    EXPECT_EQ(firstBytes(read(cache, lba, 32, &result))[31], static_cast<uint8_t>(lba + 31));
    EXPECT_LE(cache.sectorsHeld(), 64u);
  }
  // Sectors held when a read begins are answered even if keeping the rest drops them.
  ReadCache small(*disk, 64 * 512);
  read(small, 0, 48, &result);
  const std::vector<uint8_t> across = firstBytes(read(small, 40, 32, &result));
  EXPECT_EQ(result, 0);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(across[i], 40 + i) << i;
  // A read larger than the limit is answered, and not kept.
  EXPECT_EQ(firstBytes(read(cache, 0, 100, &result))[99], 99);
  EXPECT_LE(cache.sectorsHeld(), 64u);
}

TEST_F(ReadCacheTest, EachFlowReadsTheDiskAfresh) {
  test::ScriptedMessages messages;
  app::TextTable texts(messages, app::kEnglish);
  DeviceSelection device;
  device.address = address();
  app::DiskContext session{*disk, device, texts, messages};
  int result = -1;
  {
    app::FlowDisk flow(session);
    read(flow.context().commands, 0, 4, &result);
    {
      // A flow inside another reads through the outer one's cache.
      app::FlowDisk inner(flow.context());
      read(inner.context().commands, 0, 4, &result);
    }
    read(flow.context().commands, 0, 4, &result);
  }
  EXPECT_EQ(disk->reads(), 1u);

  // Someone else changes the disk between flows: the next flow sees the change.
  std::vector<uint8_t> fresh(512, 0x99);
  ASSERT_EQ(stack->commands().writeSectors(address(), 512, 2, 1, fresh.data(), false), 0);
  app::FlowDisk next(session);
  EXPECT_EQ(firstBytes(read(next.context().commands, 0, 4, &result)),
            (std::vector<uint8_t>{0, 1, 0x99, 3}));
  EXPECT_EQ(disk->reads(), 2u);
  // Without a flow, every read goes to the disk as it always did.
  read(session.commands, 0, 4, &result);
  read(session.commands, 0, 4, &result);
  EXPECT_EQ(disk->reads(), 4u);
}

TEST_F(ReadCacheTest, PrefetchOfSeveralExtentsSendsEachMissingStretchOnceInOneBatch) {
  ReadCache cache(*disk);
  int result = -1;
  read(cache, 11, 1, &result);  // held before the batch
  disk->sent.clear();
  // Sector 11 is held; 12 and 13 are in two extents; a stretch beyond the disk's end fails.
  const SectorExtent extents[] = {{10, 4}, {12, 4}, {100, 2}, {kDiskSectors, 1}};
  cache.prefetch(address(), 512, extents, false);
  EXPECT_THAT(
      disk->sent,
      ElementsAre(SentCommand{SentCommand::Read, 10, 1}, SentCommand{SentCommand::Read, 12, 2},
                  SentCommand{SentCommand::Read, 14, 2}, SentCommand{SentCommand::Read, 100, 2},
                  SentCommand{SentCommand::Read, kDiskSectors, 1}));
  // The device got them together, as one batch.
  EXPECT_THAT(stack->target(0).batches(), ElementsAre(5u));
  EXPECT_TRUE(stack->messages().shown.empty());
  disk->sent.clear();
  EXPECT_EQ(firstBytes(read(cache, 10, 6, &result)),
            (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(firstBytes(read(cache, 100, 2, &result)), (std::vector<uint8_t>{100, 101}));
  EXPECT_TRUE(disk->sent.empty());
  // Again: all held, nothing sent.
  cache.prefetch(address(), 512, std::span(extents).first(3), false);
  EXPECT_TRUE(disk->sent.empty());
}

TEST_F(ReadCacheTest, FailedBatchMemberKeepsNothingAndTheFlowsOwnReadStillAsks) {
  stack->target(0).faults().failReadFirst = 20;
  stack->target(0).faults().failReadCount = 4;
  ReadCache cache(*disk);
  const SectorExtent extents[] = {{10, 4}, {20, 4}};
  cache.prefetch(address(), 512, extents, false);
  EXPECT_EQ(disk->sent.size(), 2u);
  EXPECT_TRUE(stack->messages().shown.empty());  // a batch shows no box
  EXPECT_EQ(cache.sectorsHeld(), 4u);
  disk->sent.clear();
  int result = -1;
  read(cache, 10, 4, &result);
  EXPECT_TRUE(disk->sent.empty());
  // The failed stretch goes to the disk again, with its error box, and leaves zeros.
  const std::vector<uint8_t> failed = read(cache, 20, 4, &result);
  EXPECT_EQ(result, -1);
  EXPECT_THAT(disk->sent, ElementsAre(SentCommand{SentCommand::Read, 20, 4}));
  EXPECT_EQ(failed, std::vector<uint8_t>(4 * 512, 0));
  ASSERT_EQ(stack->messages().shown.size(), 1u);
  EXPECT_THAT(stack->messages().shown[0].text, testing::HasSubstr("03h / 11h / 00h"));
}

// A stretch the 10-byte form cannot reach whole is left to the flow's own read, which
// sends it as it is (and keeps nothing): the prefetch sends nothing for it.
TEST_F(ReadCacheTest, PrefetchNeverSendsAShortReadBeyondThirtyTwoBits) {
  struct Case {
    bool shortCommand;
    uint64_t lba;
    size_t sent;
  };
  constexpr uint64_t kLimit = uint64_t{1} << 32;
  for (const Case& c : {Case{true, kLimit - 4, 1}, Case{true, kLimit - 2, 0}, Case{true, kLimit, 0},
                        Case{false, kLimit - 2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.shortCommand << " " << c.lba);
    disk->sent.clear();
    ReadCache cache(*disk);
    const SectorExtent extent{c.lba, 4};
    cache.prefetch(address(), 512, std::span(&extent, 1), c.shortCommand);
    EXPECT_EQ(disk->sent.size(), c.sent);
    EXPECT_EQ(cache.sectorsHeld(), 0u);  // beyond the disk's end: nothing came back
  }
}

TEST_F(ReadCacheTest, TraceShowsOnlyTheCommandsSent) {
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  stack->transport().setTrace(trace);
  ReadCache cache(stack->commands());
  int result = -1;
  for (int i = 0; i < 3; ++i) read(cache, 40, 8, &result);
  read(cache, 36, 8, &result);
  stack->transport().setTrace(nullptr);
  std::rewind(trace);
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, trace) != nullptr) lines.emplace_back(line);
  std::fclose(trace);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[0,0,0] 88 00 00 00 00 00 00 00 00 28 00 00 00 08", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("[0,0,0] 88 00 00 00 00 00 00 00 00 24 00 00 00 04", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace dv::scsi
