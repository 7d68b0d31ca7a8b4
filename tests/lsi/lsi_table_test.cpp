// The LSI table readers through the whole device stack on an image file.
#include "lsi/lsi_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "support/disk_stack.h"
#include "support/temp_dir.h"

namespace dv::lsi {
namespace {

// Sector where the table starts; the table takes kLsiTableSectors sectors and writeTable() puts it
// here.
constexpr uint64_t kStart = 1000;  // the LSI partition's first sector
// First sector of file data, kLsiDataOffsetSectors past the table start; the test of the collected
// texts shows it as 3048, so the offset is 2048 sectors.
constexpr uint64_t kData = kStart + kLsiDataOffsetSectors;

// Builds an in-use slot with its name, first sector and length in sectors; the capacity fields
// keep LsiEntry's defaults, so the slot carries no reserved length.
LsiEntry present(uint32_t slot, const std::string& name, uint64_t lba, uint32_t sectors) {
  LsiEntry e;
  e.entryNumber = slot;
  e.fileLba = lba;
  e.fileSectors = sectors;
  e.inUse = 1;
  e.setName(name);
  return e;
}

// Builds a slot that is not in use but still carries a reserved capacity; its name and file length
// keep LsiEntry's defaults.
LsiEntry deleted(uint32_t slot, uint64_t lba, uint32_t capacity) {
  LsiEntry e;
  e.entryNumber = slot;
  e.fileLba = lba;
  e.inUse = 0;
  e.hasCapacity = 1;
  e.capacitySectors = capacity;
  return e;
}

// An in-use slot that also carries a reserved capacity; the listing shows that capacity as
// "Maximize size" next to the file's own size.
LsiEntry reused(uint32_t slot, const std::string& name, uint64_t lba, uint32_t sectors,
                uint32_t capacity) {
  LsiEntry e = present(slot, name, lba, sectors);
  e.hasCapacity = 1;
  e.capacitySectors = capacity;
  return e;
}

// Each test gets a sparse 8192-sector image; writeTable() or writeAt() put bytes on it with plain
// file writes, and open() then builds the device stack that the readers under test go through.
class LsiTableTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("disk.img");
    // 8192 sectors hold the table at sector 1000 and the chain headers at 100 * p for p up to 80.
    ASSERT_TRUE(test::makeSparseFile(path_, 8192ull * 512));
  }

  // Writes a table with the given slots (slot i of entries[i - 1]) and entryCount.
  void writeTable(const std::vector<LsiEntry>& slots, uint32_t entryCount, bool signature = true) {
    // The table buffer starts zeroed, so bytes of slots that are not given stay zero.
    LsiTable table{};
    // Without the signature the header keeps only the fields set below; readLsiHeader() then
    // treats the whole header as zero.
    LsiHeader h = signature ? newLsiHeader() : LsiHeader{};
    h.chainLength = 1;
    h.partitionNumber = h.partitionNumberCopy = 4;
    h.entryCount = entryCount;
    // Only present slots count as active files; deleted ones do not.
    h.activeFileCount = static_cast<uint32_t>(
        std::count_if(slots.begin(), slots.end(), [](const LsiEntry& e) { return e.present(); }));
    h.tableFlag = 1;
    encodeLsiHeader(h, table.data());
    for (size_t i = 0; i < slots.size(); ++i) {
      // The 64-byte header comes first, so slot n starts 64 * n bytes in: slot 8 at 512, slot 31
      // at 1984.
      encodeLsiEntry(slots[i], table.data() + 64 * (i + 1));
    }
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, table.data(), table.size(), kStart * 512),
              static_cast<ssize_t>(table.size()));
    ::close(fd);
  }

  void writeAt(uint64_t lba, const uint8_t* bytes, size_t count) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, count, static_cast<off_t>(lba * 512)),
              static_cast<ssize_t>(count));
    ::close(fd);
  }

  // Each call replaces the stack, the text table and the context, so a DiskContext from an earlier
  // call must not be used after it. The fault plan of the new stack starts empty, so faults are
  // set after this call.
  DiskContext& open() {
    stack_ = std::make_unique<test::DiskStack>(std::vector<std::string>{path_});
    EXPECT_TRUE(stack_->ok()) << stack_->error();
    // device_ lives in the fixture and the command-width test changes it after open(), relying on
    // the context seeing the change.
    device_.address = stack_->address(0);
    texts_ = std::make_unique<app::TextTable>(stack_->messages(), app::kEnglish);
    ctx_ = std::make_unique<DiskContext>(
        DiskContext{stack_->commands(), device_, *texts_, stack_->messages()});
    return *ctx_;
  }

  std::vector<test::ShownMessage>& shown() { return stack_->messages().shown; }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<test::DiskStack> stack_;
  std::unique_ptr<app::TextTable> texts_;
  scsi::DeviceSelection device_;
  std::unique_ptr<DiskContext> ctx_;
};

// The 70-dash line that frames the listing above the slots, below them and after the count.
const std::string kLine = std::string(70, '-') + "\n";

TEST_F(LsiTableTest, ListingShowsPresentDeletedAndReusedSlots) {
  writeTable({present(1, "game.lsi", kData, 2048),           // 1,048,576 bytes
              deleted(2, kData + 2049, 4096),                // reserved 2 MB, now free
              reused(3, "small.lsi", kData + 6146, 0, 205),  // 511 bytes in a 102 KB slot
              present(4, "k.lsi", kData + 6352, 3)},
             4);
  DiskContext& ctx = open();
  const LsiHeader h = readLsiHeader(ctx, kStart);
  ASSERT_EQ(lsiEntryCount(h), 4u);
  // Each slot prints as "[No:n]" and a details line. A deleted slot shows its reserved size and
  // "[Deleted]" with no name, and a reused slot adds "Maximize size". The count line counts all
  // four slots, the deleted one included.
  EXPECT_EQ(buildLsiListing(ctx, kStart, lsiEntryCount(h)),
            kLine +
                "[No:1]\nFileName:game.lsi FileSize:1.0 MB\n"
                "[No:2]\nFileSize:2.0 MB [Deleted]\n"
                "[No:3]\nFileName:small.lsi FileSize:0.0 MB Maximize size:0.1 MB\n"
                "[No:4]\nFileName:k.lsi FileSize:0.0 MB\n" +
                kLine + "[File Count:4]\n" + kLine);
  // Building the listing shows nothing; only showLsiListing() puts it into one plain box.
  EXPECT_TRUE(shown().empty());

  showLsiListing(ctx, kStart, 4);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].caption, "LSI file information");
  EXPECT_EQ(shown()[0].kind, kBoxPlain);
  EXPECT_EQ(shown()[0].text, buildLsiListing(ctx, kStart, 4));
}

TEST_F(LsiTableTest, SizeTextCountsWholeKilobytes) {
  struct Case {
    uint64_t sectors;
    const char* text;
  };
  // The cases fit sectors / 2 cut to whole kilobytes, then divided by 1024 and shown with one
  // decimal: 2047 sectors give 1023 KB, 0.999 MB, "1.0 MB"; 205 give 102 KB, "0.1 MB"; 1 sector
  // gives 0 KB, "0.0 MB".
  for (const Case c :
       {Case{2048, "1.0 MB"}, Case{0, "0.0 MB"}, Case{1, "0.0 MB"}, Case{205, "0.1 MB"},
        Case{2047, "1.0 MB"}, Case{2097151, "1024.0 MB"}, Case{0xFFFFFFFFull, "2097152.0 MB"}}) {
    EXPECT_EQ(lsiSizeText(c.sectors), c.text) << c.sectors;
  }
}

// The windows take the C locale from the user's environment (Qt does so on start), where the
// decimal separator may be a comma; the sizes the listing and the list show keep their point.
TEST(LsiSizeText, KeepsItsPointWhereTheLocaleUsesAComma) {
  // The name is copied into a std::string because setlocale's returned pointer may be overwritten
  // by later setlocale calls.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
      comma = true;
      break;
    }
  }
  if (!comma) {
    // The old locale is put back before skipping, so the tests that follow run as before.
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed here";
  }
  // 3072 sectors are 1536 KB, which is 1.5 MB; the text is taken while the comma locale is set and
  // the locale is restored before the check.
  const std::string text = lsiSizeText(3072);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "1.5 MB");
}

TEST_F(LsiTableTest, ThirtyOneSlotsAreReadAcrossAllFourTableSectors) {
  std::vector<LsiEntry> slots;
  uint64_t lba = kData;
  for (uint32_t i = 1; i <= 31; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "file%02u.lsi", i);
    // Every fifth slot (5, 10, ..., 30) is deleted, which leaves 25 present; each slot's length
    // equals its number.
    slots.push_back(i % 5 == 0 ? deleted(i, lba, i) : present(i, name, lba, i));
    // Each file starts where the previous slot's occupied sectors end, so no two slots overlap.
    lba += slots.back().occupiedSectors();
  }
  writeTable(slots, 31);
  DiskContext& ctx = open();
  const std::string text = buildLsiListing(ctx, kStart, 31);
  size_t listed = 0;
  for (size_t at = text.find("[No:"); at != std::string::npos; at = text.find("[No:", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 31u);
  EXPECT_NE(text.find("[No:8]\nFileName:file08.lsi "), std::string::npos);
  EXPECT_NE(text.find("[No:31]\nFileName:file31.lsi "), std::string::npos);
  EXPECT_NE(text.find("[No:30]\nFileSize:0.0 MB [Deleted]\n"), std::string::npos);
  // 31 slots in all, including the six deleted ones.
  EXPECT_NE(text.find("[File Count:31]\n"), std::string::npos);  // deleted slots counted

  const LsiFileList files = collectPresentFiles(ctx, kStart, 31);
  ASSERT_EQ(files.size(), 25u);
  // Slot 5 is deleted and so is skipped, which puts slot 8 at index 6.
  const LsiFileRecord& eighth = files[6];  // slots 1-4, 6, 7, then 8
  EXPECT_EQ(eighth.slot, 8u);
  EXPECT_EQ(eighth.fileName, "file08.lsi");
  // Slot 8 sits at byte 512, the start of the table's second sector: sectorText counts table
  // sectors from 1 and offsetText is the hex offset within that sector.
  EXPECT_EQ(eighth.sectorText, "2");
  EXPECT_EQ(eighth.offsetText, "0");
  EXPECT_EQ(eighth.tableOffset(), 512u);
  EXPECT_EQ(files.back().slot, 31u);
  // Slot 31 at byte 1984 is 3 * 512 + 448, so it is in sector "4" at offset 1C0h.
  EXPECT_EQ(files.back().sectorText, "4");
  EXPECT_EQ(files.back().offsetText, "1C0");
  EXPECT_EQ(files.back().tableOffset(), 1984u);

  const LsiEntry single = readLsiEntry(ctx, kStart, 16);
  EXPECT_EQ(single.entryNumber, 16u);
  EXPECT_EQ(single.name(), "file16.lsi");
  EXPECT_TRUE(shown().empty());
}

TEST_F(LsiTableTest, CollectListsCarryTheirTexts) {
  // Slot 3's start sector lies far beyond the image; the collectors only turn table values into
  // text and never read there.
  writeTable({present(1, "a.lsi", kData, 0x2A), deleted(2, kData + 0x2B, 0x1234),
              reused(3, "c.lsi", 0x123456789Aull, 7, 0x40), deleted(4, kData + 0x1300, 0)},
             4);
  DiskContext& ctx = open();

  const LsiFileList files = collectPresentFiles(ctx, kStart, 4);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].slot, 1u);
  EXPECT_EQ(files[0].sectorText, "1");
  EXPECT_EQ(files[0].offsetText, "40");
  EXPECT_EQ(files[0].fileName, "a.lsi");
  // The LBA is shown as 16 hex digits and the length as 8.
  EXPECT_EQ(files[0].lbaText, "0000000000000BE8");  // kData = 3048
  EXPECT_EQ(files[0].sizeText, "0000002A");
  EXPECT_EQ(files[1].slot, 3u);
  EXPECT_EQ(files[1].offsetText, "C0");
  EXPECT_EQ(files[1].lbaText, "000000123456789A");
  EXPECT_EQ(files[1].sizeText, "00000007");  // a present file lists its own length

  const LsiFileList free = collectFreeSlots(ctx, kStart, 4);
  ASSERT_EQ(free.size(), 2u);
  EXPECT_EQ(free[0].slot, 2u);
  EXPECT_EQ(free[0].offsetText, "80");
  EXPECT_EQ(free[0].fileName, "");
  EXPECT_EQ(free[0].sizeText, "00001234");  // a free slot lists its reserved length
  EXPECT_EQ(free[1].slot, 4u);
  EXPECT_EQ(free[1].sizeText, "00000000");

  // Reserved lengths where a slot has one; deleted slots do not count.
  EXPECT_EQ(lsiUsedSectors(ctx, kStart, 4), 0x2Au + 0x40u);
  // Only slots up to the count are looked at.
  EXPECT_EQ(collectFreeSlots(ctx, kStart, 3).size(), 1u);
  // With a count of 2 only slots 1 and 2 are looked at, and slot 2 is deleted.
  EXPECT_EQ(lsiUsedSectors(ctx, kStart, 2), 0x2Au);
}

TEST_F(LsiTableTest, NamesShowInTheLanguagesCodePage) {
  writeTable({present(1, "caf\xE9.lsi", kData, 4)}, 1);  // Windows-1252 e acute
  DiskContext& ctx = open();
  // The listing turns the stored byte E9h into the UTF-8 pair C3h A9h under the English text
  // table.
  EXPECT_NE(buildLsiListing(ctx, kStart, 1).find("FileName:caf\xC3\xA9.lsi "), std::string::npos);
  const LsiFileList files = collectPresentFiles(ctx, kStart, 1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].fileName, "caf\xE9.lsi");  // as on the disk, for matching and export
  EXPECT_EQ(files[0].displayName, "caf\xC3\xA9.lsi");
}

TEST_F(LsiTableTest, PartitionWithoutTheSignatureHoldsNoFiles) {
  writeTable({present(1, "a.lsi", kData, 10)}, 1, /*signature=*/false);
  DiskContext& ctx = open();
  const LsiHeader h = readLsiHeader(ctx, kStart);
  EXPECT_EQ(h.entryCount, 0u);
  // Without the signature, fields that writeTable() did set, such as the partition number 4, also
  // read as zero.
  EXPECT_EQ(h.partitionNumber, 0u);  // the whole header counts as zero
  const uint32_t count = lsiEntryCount(h);
  EXPECT_EQ(count, 0u);
  // Even with no slots the listing keeps all three frame lines and a count of zero.
  EXPECT_EQ(buildLsiListing(ctx, kStart, count), kLine + kLine + "[File Count:0]\n" + kLine);
  EXPECT_TRUE(collectPresentFiles(ctx, kStart, count).empty());
  EXPECT_TRUE(collectFreeSlots(ctx, kStart, count).empty());
  EXPECT_EQ(lsiUsedSectors(ctx, kStart, count), 0u);
}

TEST_F(LsiTableTest, DamagedEntryCountNeverReadsPastTheTable) {
  // Every count here is above 31. A reader keeping only the low byte or the low 24 bits of
  // 01000005h would see 5, yet 31 slots are expected.
  for (const uint32_t damaged : {32u, 255u, 0x01000005u, 0xFFFFFFFFu}) {
    std::vector<LsiEntry> slots;
    for (uint32_t i = 1; i <= 31; ++i) slots.push_back(present(i, "f.lsi", kData + i, 1));
    writeTable(slots, damaged);
    DiskContext& ctx = open();
    // Any read beyond the four table sectors fails with a box we would see.
    stack_->target(0).faults().failReadFirst = kStart + kLsiTableSectors;
    stack_->target(0).faults().failReadCount = 4096;
    const uint32_t count = lsiEntryCount(readLsiHeader(ctx, kStart));
    EXPECT_EQ(count, 31u) << damaged;
    // The collectors are given the damaged count directly and still stop at slot 31.
    EXPECT_EQ(collectPresentFiles(ctx, kStart, damaged).size(), 31u) << damaged;
    EXPECT_EQ(lsiUsedSectors(ctx, kStart, damaged), 31u) << damaged;
    const std::string text = buildLsiListing(ctx, kStart, damaged);
    EXPECT_EQ(text.find("[No:32]"), std::string::npos) << damaged;
    EXPECT_NE(text.find("[File Count:31]\n"), std::string::npos) << damaged;
    // Slot numbers outside 1..31 give an empty entry whose number is 0.
    EXPECT_EQ(readLsiEntry(ctx, kStart, 32).entryNumber, 0u);
    EXPECT_EQ(readLsiEntry(ctx, kStart, 0).entryNumber, 0u);
    EXPECT_TRUE(shown().empty()) << damaged;
  }
}

TEST_F(LsiTableTest, FailedTableSectorReadsAsDeletedSlotsOfSizeZero) {
  std::vector<LsiEntry> slots;
  for (uint32_t i = 1; i <= 16; ++i) slots.push_back(present(i, "f.lsi", kData + i, 2));
  writeTable(slots, 16);
  DiskContext& ctx = open();
  // Table sector 2 holds bytes 512..1023, which are slots 8 (at 512) through 15 (at 960); slot 16
  // at 1024 is in sector 3 and still reads.
  stack_->target(0).faults().failReadFirst = kStart + 1;  // slots 8..15
  stack_->target(0).faults().failReadCount = 1;

  const LsiFileList files = collectPresentFiles(ctx, kStart, 16);
  // The slots of the failed sector read as zero bytes and so count as not in use.
  ASSERT_EQ(files.size(), 8u);  // 1..7 and 16
  EXPECT_EQ(files[6].slot, 7u);
  EXPECT_EQ(files[7].slot, 16u);
  ASSERT_EQ(shown().size(), 1u);  // the command error box, once for the bad sector
  EXPECT_NE(shown()[0].text.find("ReadDiskSector"), std::string::npos) << shown()[0].text;

  const std::string text = buildLsiListing(ctx, kStart, 16);
  // A zeroed slot is listed as deleted with size 0.0 MB.
  EXPECT_NE(text.find("[No:8]\nFileSize:0.0 MB [Deleted]\n"), std::string::npos);
}

TEST_F(LsiTableTest, ReadsUseTheDisksCommandWidth) {
  writeTable({present(1, "a.lsi", kData, 2048)}, 1);
  DiskContext& ctx = open();
  // The disk refuses 16-byte commands, so reads succeed only while the device asks for 10-byte
  // ones.
  stack_->target(0).faults().refuse16ByteCommands = true;
  device_.useShortCommands = true;
  EXPECT_EQ(collectPresentFiles(ctx, kStart, 1).size(), 1u);
  EXPECT_EQ(readLsiHeader(ctx, kStart).entryCount, 1u);
  EXPECT_TRUE(shown().empty());

  device_.useShortCommands = false;  // this disk refuses the 16-byte form: reads fail
  // The failed header read gives an all-zero header, so the count is 0, and the error box is
  // shown.
  EXPECT_EQ(readLsiHeader(ctx, kStart).entryCount, 0u);
  EXPECT_FALSE(shown().empty());
}

// Partition p of the chain tests starts at sector 100 * p.
uint64_t chainStart(uint32_t p) {
  // Passed to walkLsiChain() to turn a partition number into its start sector: partition 7 starts
  // at 700.
  return uint64_t{p} * 100;
}

TEST_F(LsiTableTest, ChainWalksEndOnZeroLinksAndStopOnDamage) {
  struct Member {
    uint32_t number, previous, next;
  };
  struct Case {
    const char* what;
    std::vector<Member> members;
    uint32_t first;
    LsiLink link;
    std::vector<uint32_t> walked;
    bool complete;
  };
  // A walk is complete only when it ends on a zero link. A loop, a self link, a link above the
  // bound of 50 or a link to a partition without a signed header stops it incomplete, keeping the
  // members walked so far. Partition 0 as the first gives nothing.
  const Case cases[] = {
      {"forwards", {{7, 0, 3}, {3, 7, 9}, {9, 3, 0}}, 7, LsiLink::Next, {7, 3, 9}, true},
      {"backwards", {{7, 0, 3}, {3, 7, 9}, {9, 3, 0}}, 9, LsiLink::Previous, {9, 3, 7}, true},
      {"a single member", {{4, 0, 0}}, 4, LsiLink::Next, {4}, true},
      {"a loop", {{7, 0, 3}, {3, 7, 7}}, 7, LsiLink::Next, {7, 3}, false},
      {"a member linked to itself", {{5, 5, 5}}, 5, LsiLink::Previous, {5}, false},
      {"a link past the table", {{7, 0, 60}}, 7, LsiLink::Next, {7}, false},
      {"a link to a partition without a table", {{7, 0, 8}}, 7, LsiLink::Next, {7}, false},
      {"no first partition", {}, 0, LsiLink::Next, {}, false},
  };
  for (const Case& c : cases) {
    // The image is made again for each case before its members' headers are written.
    ASSERT_TRUE(test::makeSparseFile(path_, 8192ull * 512));
    for (const Member& m : c.members) {
      // Only the 64-byte header of each member is written, with no slots.
      std::array<uint8_t, 64> bytes{};
      LsiHeader h = newLsiHeader();
      h.partitionNumber = h.partitionNumberCopy = m.number;
      h.previousPartition = m.previous;
      h.nextPartition = m.next;
      encodeLsiHeader(h, bytes.data());
      writeAt(chainStart(m.number), bytes.data(), bytes.size());
    }
    DiskContext& ctx = open();
    const LsiChainWalk walk = walkLsiChain(ctx, c.first, c.link, 50, chainStart);
    EXPECT_EQ(walk.members, c.walked) << c.what;
    EXPECT_EQ(walk.complete, c.complete) << c.what;
    // Walking the chain only reads.
    EXPECT_TRUE(stack_->target(0).writes().empty()) << c.what;
  }
}

TEST_F(LsiTableTest, PartitionHelpersTakeTheCountFromTheHeader) {
  writeTable({present(1, "a.lsi", kData, 100), deleted(2, kData + 101, 50),
              reused(3, "c.lsi", kData + 152, 3, 40)},
             2);  // slot 3 lies past the count and is not looked at
  DiskContext& ctx = open();
  // Slot 1 gives 100 sectors and deleted slot 2 adds nothing.
  EXPECT_EQ(lsiPartitionUsedSectors(ctx, kStart), 100u);
  showLsiPartitionListing(ctx, kStart);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].text, buildLsiListing(ctx, kStart, 2));
  EXPECT_EQ(shown()[0].text.find("c.lsi"), std::string::npos);
}

// Random bytes in the table never make a reader look outside it, list more than 31 slots
// or write anything.
TEST_F(LsiTableTest, RandomTableBytesKeepTheReadersInsideTheTable) {
  // The fixed seed makes every run use the same 200 tables.
  std::mt19937 random(20261212);
  DiskContext& ctx = open();
  // As in the damaged-count test, any read past the table would fail and show a box.
  stack_->target(0).faults().failReadFirst = kStart + kLsiTableSectors;
  stack_->target(0).faults().failReadCount = 8192;
  for (int round = 0; round < 200; ++round) {
    LsiTable table{};
    for (uint8_t& b : table) b = static_cast<uint8_t>(random());
    if (round % 2 == 0) {  // half the rounds carry the signature and tags
      std::array<uint8_t, 64> signed_{};
      encodeLsiHeader(newLsiHeader(), signed_.data());
      // Copying only the first 20 bytes of a signed header keeps the signature and tags while the
      // rest of the header stays random.
      std::memcpy(table.data(), signed_.data(), 20);
    }
    writeAt(kStart, table.data(), table.size());

    const LsiHeader h = readLsiHeader(ctx, kStart);
    const uint32_t count = lsiEntryCount(h);
    ASSERT_LE(count, kLsiMaxSlots);
    // The raw entry count is the big-endian word at header byte 48, which can be any value here.
    const uint32_t raw = getBe32(table.data() + 48);
    // Each reader is tried with the clamped count, the raw stored count and the largest possible
    // count.
    for (uint32_t asked : {count, raw, 0xFFFFFFFFu}) {
      const LsiFileList files = collectPresentFiles(ctx, kStart, asked);
      const LsiFileList free = collectFreeSlots(ctx, kStart, asked);
      EXPECT_LE(files.size() + free.size(), kLsiMaxSlots);
      // Names of present files never exceed 31 bytes, and free slots never start past byte 1984,
      // the last slot in the 2048-byte table.
      for (const LsiFileRecord& r : files) EXPECT_LE(r.fileName.size(), 31u);
      for (const LsiFileRecord& r : free) EXPECT_LE(r.tableOffset(), 2048u - 64u);
      // Its result is not checked; the call only has to stay inside the table.
      lsiUsedSectors(ctx, kStart, asked);
      EXPECT_LT(buildLsiListing(ctx, kStart, asked).size(), 9999u);
    }
  }
  EXPECT_TRUE(shown().empty());  // no read past the table was even tried
  EXPECT_TRUE(stack_->target(0).writes().empty());
}

}  // namespace
}  // namespace dv::lsi
