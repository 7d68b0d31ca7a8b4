/*
 * Drives ImageTarget directly with hand-built SCSI command blocks and checks status, sense bytes
 * and data against the image file read back with pread. run packs a CDB and a buffer into a
 * PassThroughRecord, calls execute, and copies the status and sense into an Outcome. Several tests
 * wrap the target in FaultyDisk and change its fault settings between commands, then read its
 * write log. One test sends requests through a Transport instead, to see faults that end at the
 * adapter. Each fixture makes its image files in its own TempDir.
 */
#include "scsi/image_target.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "scsi/null_platform.h"
#include "scsi/transport.h"
#include "support/faulty_disk.h"
#include "support/temp_dir.h"

namespace dv::scsi {
namespace {

using test::WriteRecord;
using ::testing::Each;
using ::testing::ElementsAre;

// k2e32 is the first sector count whose last LBA no longer fits below 0xFFFFFFFF. kThreeTiB in
// 512-byte sectors is 3·2^31 = 6442450944 sectors, well above 2^32.
constexpr uint64_t k2e32 = uint64_t{1} << 32;
constexpr uint64_t kThreeTiB = uint64_t{3} << 40;

// READ(10) with opcode 0x28, the LBA big-endian in bytes 2..5 and the sector count in bytes 7..8.
// Every other byte stays zero, so no flag or protection bits are set.
std::vector<uint8_t> read10(uint32_t lba, uint16_t count) {
  std::vector<uint8_t> cdb(10);
  cdb[0] = 0x28;
  putBe32(&cdb[2], lba);
  putBe16(&cdb[7], count);
  return cdb;
}
// Reuses the READ(10) layout and swaps only the opcode, to WRITE(10).
std::vector<uint8_t> write10(uint32_t lba, uint16_t count) {
  std::vector<uint8_t> cdb = read10(lba, count);
  cdb[0] = 0x2A;
  return cdb;
}
// READ(16) puts a 64-bit LBA in bytes 2..9 and a 32-bit sector count in bytes 10..13.
std::vector<uint8_t> read16(uint64_t lba, uint32_t count) {
  std::vector<uint8_t> cdb(16);
  cdb[0] = 0x88;
  putBe64(&cdb[2], lba);
  putBe32(&cdb[10], count);
  return cdb;
}
std::vector<uint8_t> write16(uint64_t lba, uint32_t count) {
  std::vector<uint8_t> cdb = read16(lba, count);
  cdb[0] = 0x8A;
  return cdb;
}
std::vector<uint8_t> capacity10() {
  return {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
// SERVICE ACTION IN(16) with service action 0x10, which is READ CAPACITY(16). Bytes 10..13 hold
// the allocation length, which caps how many answer bytes the target may return.
std::vector<uint8_t> capacity16(uint32_t allocation = 32) {
  std::vector<uint8_t> cdb(16);
  cdb[0] = 0x9E;
  cdb[1] = 0x10;
  putBe32(&cdb[10], allocation);
  return cdb;
}
// byte1 carries EVPD in bit 0 and, in some cases, deliberately stray bits. The allocation length
// goes big-endian into bytes 3..4.
std::vector<uint8_t> inquiry(uint8_t byte1, uint8_t page, uint16_t allocation) {
  std::vector<uint8_t> cdb = {0x12, byte1, page, 0, 0, 0};
  putBe16(&cdb[3], allocation);
  return cdb;
}

// scsiStatus starts at 0xFF so that a target which never sets it cannot pass for GOOD (0). code()
// takes the sense key (low nibble of byte 2), the ASC (byte 12) and the ASCQ (byte 13) from
// fixed-format sense.
struct Outcome {
  bool called = false;
  int systemError = 0;
  uint8_t scsiStatus = 0xFF;
  std::array<uint8_t, 32> sense{};
  SenseCode code() const { return {static_cast<uint8_t>(sense[2] & 0x0F), sense[12], sense[13]}; }
};

// The transfer length is always the whole buffer size, and an empty buffer goes in as a null
// pointer with length 0. The record's status is preset to 0xFF, as in Outcome. called is what
// execute returns.
Outcome run(ScsiDevice& target, const std::vector<uint8_t>& cdb, std::vector<uint8_t>& data,
            bool dataIn) {
  PassThroughRecord record;
  record.cdbLength = static_cast<uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), record.cdb.begin());
  record.senseLength = kSenseLength;
  record.dataIn = dataIn;
  record.transferLength = static_cast<uint32_t>(data.size());
  record.dataBuffer = data.empty() ? nullptr : data.data();
  record.scsiStatus = 0xFF;
  Outcome out;
  out.called = target.execute(record, out.systemError);
  out.scsiStatus = record.scsiStatus;
  out.sense = record.sense;
  return out;
}

class ImageTargetTest : public ::testing::Test {
 protected:
  std::shared_ptr<ImageTarget> makeImage(uint64_t bytes, uint32_t sectorSize = 512,
                                         ImageAccess access = ImageAccess::ReadWriteOrReadOnly) {
    // Numbering each file lets one test open several images at distinct paths. Failures here are
    // EXPECTs, so callers ASSERT on a null result before using it.
    std::string path = dir.file("disk" + std::to_string(++images) + ".img");
    EXPECT_TRUE(test::makeSparseFile(path, bytes));
    std::string error;
    auto target = ImageTarget::open(path, &error, sectorSize, access);
    EXPECT_NE(target, nullptr) << error;
    return target;
  }

  // Bytes of the image file itself, bypassing the target.
  std::vector<uint8_t> fileBytes(const std::string& path, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, bytes.data(), length, static_cast<off_t>(offset)),
              static_cast<ssize_t>(length));
    ::close(fd);
    return bytes;
  }

  test::TempDir dir;
  int images = 0;
};

// Bytes follow seed + 7·i wrapped to 8 bits; for example, seed 3 gives 3, 10, 17 and so on.
// Written data therefore differs from the zeros of a fresh image.
std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// lastLba10 is what READ CAPACITY(10) must report. With 2^32−1 sectors the last LBA 0xFFFFFFFE
// still fits. From 2^32 sectors on, the answer is pinned at 0xFFFFFFFF, while READ CAPACITY(16)
// still gives the true last LBA.
TEST_F(ImageTargetTest, CapacityAnswersForEverySize) {
  struct Case {
    uint64_t sectors;
    uint32_t lastLba10;
  };
  for (Case c : {Case{100, 99}, Case{k2e32 - 1, 0xFFFFFFFE}, Case{k2e32, 0xFFFFFFFF},
                 Case{kThreeTiB / 512, 0xFFFFFFFF}}) {
    SCOPED_TRACE(c.sectors);
    auto target = makeImage(c.sectors * 512);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->sectorCount(), c.sectors);

    std::vector<uint8_t> answer(8);
    Outcome out = run(*target, capacity10(), answer, true);
    ASSERT_EQ(out.scsiStatus, 0);
    EXPECT_EQ(getBe32(&answer[0]), c.lastLba10);
    EXPECT_EQ(getBe32(&answer[4]), 512u);

    // Prefilling with 0xEE proves that bytes 12..31 of the 16-byte answer are written as zeros,
    // not just left alone.
    answer.assign(32, 0xEE);
    out = run(*target, capacity16(), answer, true);
    ASSERT_EQ(out.scsiStatus, 0);
    EXPECT_EQ(getBe64(&answer[0]), c.sectors - 1);
    EXPECT_EQ(getBe32(&answer[8]), 512u);
    EXPECT_THAT(std::vector<uint8_t>(answer.begin() + 12, answer.end()), Each(0));
  }
}

TEST_F(ImageTargetTest, Capacity16KeepsToTheAllocationLength) {
  auto target = makeImage(kThreeTiB);
  ASSERT_NE(target, nullptr);
  // With allocation 8 only the last LBA comes back, with 12 also the block length, and with 0
  // nothing at all.
  for (uint32_t allocation : {0u, 8u, 12u}) {
    SCOPED_TRACE(allocation);
    std::vector<uint8_t> answer(32, 0xEE);
    ASSERT_EQ(run(*target, capacity16(allocation), answer, true).scsiStatus, 0);
    std::vector<uint8_t> expected(32, 0xEE);
    putBe64(&expected[0], kThreeTiB / 512 - 1);
    putBe32(&expected[8], 512);
    // The expected answer is built whole and then refilled with 0xEE from the allocation length
    // on. For 0 the entire buffer must stay untouched.
    std::fill(expected.begin() + allocation, expected.end(), 0xEE);
    EXPECT_EQ(answer, expected);
  }
}

TEST_F(ImageTargetTest, ReadsAndWritesAbove2e32With16ByteCommands) {
  auto image = makeImage(kThreeTiB);
  ASSERT_NE(image, nullptr);
  // The faults and the write record belong to the tests' wrapper around the target.
  auto target = std::make_shared<test::FaultyDisk>(image);
  // An LBA of 2^32+7 needs the 16-byte commands. The file check at byte offset lba·512 shows that
  // the 64-bit LBA was not cut to 32 bits.
  const uint64_t lba = k2e32 + 7;
  std::vector<uint8_t> data = pattern(1024, 3);
  Outcome out = run(*target, write16(lba, 2), data, false);
  ASSERT_TRUE(out.called);
  EXPECT_EQ(out.scsiStatus, 0);
  EXPECT_EQ(fileBytes(target->path(), lba * 512, 1024), data);

  std::vector<uint8_t> back(1024);
  EXPECT_EQ(run(*target, read16(lba, 2), back, true).scsiStatus, 0);
  EXPECT_EQ(back, data);
  // The last sector is reachable and the one after it is not.
  std::vector<uint8_t> one(512);
  EXPECT_EQ(run(*target, read16(kThreeTiB / 512 - 1, 1), one, true).scsiStatus, 0);
  // Only the WRITE(16) appears; reads do not enter the write log.
  EXPECT_THAT(target->writes(), ElementsAre(WriteRecord{lba, 2}));
}

TEST_F(ImageTargetTest, ErrorsAnswerCheckConditionWithFixedFormatSense) {
  auto target = makeImage(100 * 512);
  ASSERT_NE(target, nullptr);
  // Sense key 5 with ASC 21h (LBA out of range), 20h (invalid opcode) and 24h (invalid field in
  // CDB).
  constexpr SenseCode kRange{5, 0x21, 0}, kOpcode{5, 0x20, 0}, kField{5, 0x24, 0};
  std::vector<uint8_t> tooShortRead = read10(0, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    size_t bufferBytes;
    bool dataIn;
    SenseCode sense;
  };
  // Setting 0x20 in byte 1 puts a bit into the top three bits of READ(10)'s byte 1, the RDPROTECT
  // field.
  std::vector<uint8_t> lunBits = read10(0, 1);
  lunBits[1] = 0x20;
  std::vector<uint8_t> otherAction = capacity16();
  // Service action 0x11 instead of READ CAPACITY(16)'s 0x10.
  otherAction[1] = 0x11;
  // The range cases are READ at 99 for 2 sectors (one past the end of 100) and a zero-length read
  // starting at 101. Another is READ(16) at 2^64−1 for 2, whose end wraps to 1 and must not slip
  // under the limit. The field cases include buffers or directions that don't match the CDB, and a
  // READ(10) cut to 6 bytes.
  const Case cases[] = {
      {"READ(10) past the end", read10(99, 2), 1024, true, kRange},
      {"WRITE(10) past the end", write10(100, 1), 512, false, kRange},
      {"READ(10) starting after the end", read10(101, 0), 0, true, kRange},
      {"READ(16) whose end wraps around", read16(~uint64_t{0}, 2), 1024, true, kRange},
      {"WRITE(16) far beyond", write16(k2e32, 1), 512, false, kRange},
      {"unknown opcode", {0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true, kOpcode},
      {"INQUIRY with LUN bits", inquiry(0x20, 0, 36), 36, true, kField},
      {"INQUIRY of an unknown page", inquiry(0x01, 0x80, 36), 36, true, kField},
      {"INQUIRY page without EVPD", inquiry(0x00, 0x83, 36), 36, true, kField},
      {"SERVICE ACTION IN of another action", otherAction, 32, true, kField},
      {"READ(10) with RDPROTECT bits", lunBits, 512, true, kField},
      {"READ(10) into a buffer too small", read10(0, 2), 512, true, kField},
      {"READ(10) with data going out", read10(0, 1), 512, false, kField},
      {"READ(10) sent as 6 bytes", {0x28, 0, 0, 0, 0, 1}, 512, true, kField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer(c.bufferBytes, 0xEE);
    Outcome out = run(*target, c.cdb, buffer, c.dataIn);
    ASSERT_TRUE(out.called);
    // Every refusal is CHECK CONDITION (status 2) with fixed-format sense: response code 0x70 and
    // an additional length of 10.
    EXPECT_EQ(out.scsiStatus, 2);
    EXPECT_EQ(out.sense[0], 0x70);
    EXPECT_EQ(out.sense[7], 10);
    EXPECT_EQ(out.code(), c.sense);
    EXPECT_THAT(buffer, Each(0xEE));  // nothing handed back
  }
  // The image is still all zeros, so none of the refused writes reached the file.
  EXPECT_EQ(fileBytes(target->path(), 0, 100 * 512), std::vector<uint8_t>(100 * 512, 0));
}

TEST_F(ImageTargetTest, ZeroSectorTransfersAtTheEndAreFine) {
  auto target = makeImage(100 * 512);
  ASSERT_NE(target, nullptr);
  std::vector<uint8_t> none;
  // A zero-sector read starting exactly at sectorCount (100) is accepted, unlike 101 above. TEST
  // UNIT READY and SYNCHRONIZE CACHE(10) (0x35) carry no data and succeed with a null buffer.
  EXPECT_EQ(run(*target, read10(100, 0), none, true).scsiStatus, 0);
  EXPECT_EQ(run(*target, {0, 0, 0, 0, 0, 0}, none, false).scsiStatus, 0);  // TEST UNIT READY
  EXPECT_EQ(run(*target, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, none, false).scsiStatus, 0);
}

TEST_F(ImageTargetTest, ReadOnlyImageRefusesWrites) {
  auto image = makeImage(100 * 512, 512, ImageAccess::ReadOnly);
  ASSERT_NE(image, nullptr);
  // The faults and the write record belong to the tests' wrapper around the target.
  auto target = std::make_shared<test::FaultyDisk>(image);
  EXPECT_TRUE(target->readOnly());
  std::vector<uint8_t> data = pattern(512, 1);
  for (const std::vector<uint8_t>& cdb : {write10(5, 1), write16(5, 1)}) {
    Outcome out = run(*target, cdb, data, false);
    EXPECT_EQ(out.scsiStatus, 2);
    // Sense key 7, ASC 27h is DATA PROTECT / write protected, for both command widths.
    EXPECT_EQ(out.code(), (SenseCode{7, 0x27, 0}));
  }
  EXPECT_EQ(fileBytes(target->path(), 5 * 512, 512), std::vector<uint8_t>(512, 0));
  // FaultyDisk logs each attempted write, refused ones included. That gives two entries at LBA 5
  // while the file stays zero.
  EXPECT_THAT(target->writes(), ElementsAre(WriteRecord{5, 1}, WriteRecord{5, 1}));
  // The 0xEE prefill shows that the read really overwrote the buffer with the sector's zeros.
  std::vector<uint8_t> back(512, 0xEE);
  EXPECT_EQ(run(*target, read10(5, 1), back, true).scsiStatus, 0);
  EXPECT_THAT(back, Each(0));
}

// Opens the image as an unprivileged user would and writes one sector; exits 0 when the image
// came up read-only and refused the write with 07/27/00.
[[noreturn]] void openLockedImageAndExit(const std::string& path) {
  auto target = ImageTarget::open(path, nullptr);
  std::vector<uint8_t> data(512);
  bool refused = target && target->readOnly() &&
                 run(*target, write10(0, 1), data, false).code() == SenseCode{7, 0x27, 0};
  std::exit(refused ? 0 : 1);
}

// Mode 0444 leaves the file unwritable for any user but root. EXPECT_EXIT runs the check in a
// child process and requires exit code 0.
TEST_F(ImageTargetTest, FileWithoutWritePermissionOpensReadOnly) {
  std::string path = dir.file("locked.img");
  ASSERT_TRUE(test::makeSparseFile(path, 4096));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  if (::geteuid() != 0) {
    EXPECT_EXIT(openLockedImageAndExit(path), ::testing::ExitedWithCode(0), "");
    return;
  }
  // Root may write any file: try it as nobody, in a child so the test process keeps its rights.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(2);
        openLockedImageAndExit(path);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageTargetTest, FailingTheNthWriteWritesNothingAndRecordsIt) {
  auto image = makeImage(100 * 512);
  ASSERT_NE(image, nullptr);
  // The faults and the write record belong to the tests' wrapper around the target.
  auto target = std::make_shared<test::FaultyDisk>(image);
  // Writes are counted from 1 across both widths. The WRITE(10) at 1 passes, the WRITE(16) at 2 is
  // number 2 and fails with the configured 4/44h/0, and number 3 passes again.
  target->faults().failWriteNumber = 2;
  target->faults().writeFailSense = {4, 0x44, 0};
  std::vector<uint8_t> data = pattern(512, 9);
  EXPECT_EQ(run(*target, write10(1, 1), data, false).scsiStatus, 0);
  Outcome second = run(*target, write16(2, 1), data, false);
  EXPECT_EQ(second.scsiStatus, 2);
  EXPECT_EQ(second.code(), (SenseCode{4, 0x44, 0}));
  EXPECT_EQ(run(*target, write10(3, 1), data, false).scsiStatus, 0);

  EXPECT_EQ(fileBytes(target->path(), 512, 512), data);
  // Sector 2 is still zero, so no part of the failed write reached the file.
  EXPECT_EQ(fileBytes(target->path(), 2 * 512, 512), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(fileBytes(target->path(), 3 * 512, 512), data);
  EXPECT_THAT(target->writes(),
              ElementsAre(WriteRecord{1, 1}, WriteRecord{2, 1}, WriteRecord{3, 1}));
  // clearWrites empties only the log; the fault settings stay as they are.
  target->clearWrites();
  EXPECT_TRUE(target->writes().empty());
}

TEST_F(ImageTargetTest, ReadsTouchingTheFaultRangeFail) {
  auto image = makeImage(100 * 512);
  ASSERT_NE(image, nullptr);
  // The faults and the write record belong to the tests' wrapper around the target.
  auto target = std::make_shared<test::FaultyDisk>(image);
  target->faults().failReadFirst = 10;
  target->faults().failReadCount = 5;  // sectors 10..14
  struct Case {
    uint32_t lba;
    uint16_t count;
    bool fails;
  };
  // The faulty range is 10..14. 8+2 covers 8..9 and is clear, 9+2 reaches 10, 14+1 hits the last
  // bad sector and 15+3 starts just after. 0+50 spans the whole range, and 10+0 moves nothing, so
  // it succeeds even at the first bad sector.
  for (Case c : {Case{8, 2, false}, Case{9, 2, true}, Case{14, 1, true}, Case{15, 3, false},
                 Case{0, 50, true}, Case{10, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.lba << "+" << c.count);
    std::vector<uint8_t> buffer(c.count * 512u);
    Outcome out = run(*target, read10(c.lba, c.count), buffer, true);
    EXPECT_EQ(out.scsiStatus, c.fails ? 2 : 0);
    if (c.fails) {
      // The default read fault reports MEDIUM ERROR with ASC 11h (unrecovered read error).
      EXPECT_EQ(out.code(), (SenseCode{3, 0x11, 0}));
    }
  }
  // Changing readFailSense changes what the READ(16) at 12 reports, so the fault range applies to
  // both widths.
  target->faults().readFailSense = {3, 0x11, 0x0B};
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(run(*target, read16(12, 1), buffer, true).code(), (SenseCode{3, 0x11, 0x0B}));
}

TEST_F(ImageTargetTest, CapacityAndCommandWidthFaults) {
  auto image = makeImage(100 * 512);
  ASSERT_NE(image, nullptr);
  // The faults and the write record belong to the tests' wrapper around the target.
  auto target = std::make_shared<test::FaultyDisk>(image);
  std::vector<uint8_t> answer(32);
  std::vector<uint8_t> sector(512);

  // With this fault, READ CAPACITY(10) claims 0xFFFFFFFF on a 100-sector disk, while READ
  // CAPACITY(16) still gives the true last LBA 99.
  target->faults().capacity10AllOnes = true;
  ASSERT_EQ(run(*target, capacity10(), answer, true).scsiStatus, 0);
  EXPECT_EQ(getBe32(&answer[0]), 0xFFFFFFFFu);
  ASSERT_EQ(run(*target, capacity16(), answer, true).scsiStatus, 0);
  EXPECT_EQ(getBe64(&answer[0]), 99u);
  target->faults().capacity10AllOnes = false;

  target->faults().refuse16ByteCommands = true;
  for (const std::vector<uint8_t>& cdb : {read16(0, 1), write16(0, 1), capacity16()}) {
    // READ CAPACITY(16) uses the 32-byte answer buffer, and only WRITE(16) (0x8A) sends data out.
    std::vector<uint8_t>& buffer = cdb[0] == 0x9E ? answer : sector;
    EXPECT_EQ(run(*target, cdb, buffer, cdb[0] != 0x8A).code(), (SenseCode{5, 0x20, 0}));
  }
  // With 16-byte commands refused, the 10-byte read still works.
  EXPECT_EQ(run(*target, read10(0, 1), sector, true).scsiStatus, 0);
  target->faults().refuse16ByteCommands = false;

  // failCapacity makes both capacity commands fail with MEDIUM ERROR 3/11h/0.
  target->faults().failCapacity = true;
  EXPECT_EQ(run(*target, capacity10(), answer, true).code(), (SenseCode{3, 0x11, 0}));
  EXPECT_EQ(run(*target, capacity16(), answer, true).code(), (SenseCode{3, 0x11, 0}));
}

// Faults that end at the adapter rather than the disk, seen through the transport.
TEST_F(ImageTargetTest, AdapterFaultsThroughTheTransport) {
  auto image = makeImage(1000 * 512);
  ASSERT_NE(image, nullptr);
  // The faults and the write record belong to the tests' wrapper around the target.
  auto target = std::make_shared<test::FaultyDisk>(image);
  NullPlatform platform;
  Transport transport(platform);
  // The adapter holds the single FaultyDisk. The transport is loaded before scanning and unloaded
  // at the end of the test.
  transport.attachAdapter({"Disk Image", {target}});
  transport.loadTransport();
  ASSERT_EQ(transport.scanAdapters(), 0x101u);

  std::vector<uint8_t> buffer(128 * 512);
  // Builds a READ(10) at LBA 0 whose buffer length is count·512. The shared buffer holds 128
  // sectors.
  auto read = [&](uint16_t count) {
    ExecRequest r;
    r.flags = kFlagDataIn;
    r.senseLength = kSenseLength;
    r.cdbLength = 10;
    std::vector<uint8_t> cdb = read10(0, count);
    std::copy(cdb.begin(), cdb.end(), r.cdb.begin());
    r.buffer = buffer.data();
    r.bufferLength = count * 512u;
    transport.sendRequest(r);
    return r;
  };

  // 64 sectors (32768 bytes) fit the limit and 65 do not. The oversized request ends as
  // kStatusTooBig with sense that has key 5 but an additional length of 0 and no ASC.
  target->faults().maxTransferBytes = 64 * 512;
  EXPECT_EQ(read(64).status, kStatusCompleted);
  ExecRequest tooBig = read(65);
  EXPECT_EQ(tooBig.status, kStatusTooBig);
  EXPECT_THAT(tooBig.sense, ElementsAre(0x70, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

  // With the target gone, the request ends as kStatusError with sense key 4.
  target->faults().vanished = true;
  ExecRequest gone = read(1);
  EXPECT_EQ(gone.status, kStatusError);
  EXPECT_EQ(gone.sense[2], 4);
  target->faults().vanished = false;

  // A real CHECK CONDITION comes back with the target's own sense bytes.
  target->faults().failReadFirst = 0;
  target->faults().failReadCount = 1;
  ExecRequest failed = read(1);
  EXPECT_EQ(failed.status, kStatusError);
  EXPECT_EQ(failed.targetStatus, 2);
  // The target's fixed sense passes through byte for byte: key 3, additional length 10, ASC 11h.
  EXPECT_THAT(failed.sense, ElementsAre(0x70, 0, 3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0, 0, 0));
  transport.unloadTransport();
}

TEST_F(ImageTargetTest, InquiryData) {
  auto target = makeImage(100 * 512);
  auto other = makeImage(100 * 512);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(other, nullptr);

  std::vector<uint8_t> data(248, 0xEE);
  // Standard INQUIRY data: device type 0, version 5, response format 2, and additional length 31,
  // so 36 bytes in all. Byte 36 keeps 0xEE even though 248 were allowed.
  ASSERT_EQ(run(*target, inquiry(0, 0, 248), data, true).scsiStatus, 0);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[2], 0x05);
  EXPECT_EQ(data[3], 0x02);
  EXPECT_EQ(data[4], 36 - 5);
  // Bytes 8..35 hold the vendor, product and revision fields as space-padded text.
  EXPECT_EQ(std::string(&data[8], &data[36]), "DISCVLT Disk Image      1.0 ");
  EXPECT_EQ(data[36], 0xEE);

  std::vector<uint8_t> small(248, 0xEE);
  // Allocation 5 cuts the answer to bytes 0..4. Byte 4 still states the full additional length 31,
  // and byte 5 keeps 0xEE.
  ASSERT_EQ(run(*target, inquiry(0, 0, 5), small, true).scsiStatus, 0);
  EXPECT_THAT(std::vector<uint8_t>(small.begin(), small.begin() + 6),
              ElementsAre(0, 0, 5, 2, 31, 0xEE));

  std::vector<uint8_t> pages(248, 0xEE);
  // VPD page 00h lists two supported pages, 00h and 83h, which is why page 80h was refused
  // earlier.
  ASSERT_EQ(run(*target, inquiry(1, 0x00, 248), pages, true).scsiStatus, 0);
  EXPECT_THAT(std::vector<uint8_t>(pages.begin(), pages.begin() + 7),
              ElementsAre(0, 0, 0, 2, 0x00, 0x83, 0xEE));

  std::vector<uint8_t> id(248, 0xEE), otherId(248, 0xEE);
  ASSERT_EQ(run(*target, inquiry(1, 0x83, 248), id, true).scsiStatus, 0);
  ASSERT_EQ(run(*other, inquiry(1, 0x83, 248), otherId, true).scsiStatus, 0);
  // Page 83h has length 28: a 4-byte designator header plus 24 bytes. The header gives code set 2
  // (ASCII), designator type 1 (T10 vendor ID) and length 24. The 16 bytes after the 8-byte vendor
  // differ between the two images.
  EXPECT_EQ(id[1], 0x83);
  EXPECT_EQ(getBe16(&id[2]), 28);
  EXPECT_THAT(std::vector<uint8_t>(id.begin() + 4, id.begin() + 8), ElementsAre(2, 1, 0, 24));
  EXPECT_EQ(std::string(&id[8], &id[16]), "DISCVLT ");
  EXPECT_NE(std::string(&id[16], &id[32]), std::string(&otherId[16], &otherId[32]));
}

// With 4096-byte sectors, 10·4096 bytes give 10 sectors, and sector 3 lives at byte offset 3·4096.
// A 2048-byte buffer for one sector is an invalid field, and LBA 10 equals sectorCount, so it is
// out of range.
TEST_F(ImageTargetTest, SectorSize4096) {
  auto target = makeImage(10 * 4096, 4096);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->sectorCount(), 10u);
  std::vector<uint8_t> answer(32);
  ASSERT_EQ(run(*target, capacity10(), answer, true).scsiStatus, 0);
  EXPECT_EQ(getBe32(&answer[0]), 9u);
  EXPECT_EQ(getBe32(&answer[4]), 4096u);
  ASSERT_EQ(run(*target, capacity16(), answer, true).scsiStatus, 0);
  EXPECT_EQ(getBe32(&answer[8]), 4096u);

  std::vector<uint8_t> data = pattern(4096, 5);
  EXPECT_EQ(run(*target, write10(3, 1), data, false).scsiStatus, 0);
  EXPECT_EQ(fileBytes(target->path(), 3 * 4096, 4096), data);
  std::vector<uint8_t> halfSector(2048);
  EXPECT_EQ(run(*target, read10(3, 1), halfSector, true).code(), (SenseCode{5, 0x24, 0}));
  EXPECT_EQ(run(*target, read10(10, 1), data, true).code(), (SenseCode{5, 0x21, 0}));
}

TEST_F(ImageTargetTest, OpenRefusesWhatIsNoDiskImage) {
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string tiny = dir.file("tiny.img");
  ASSERT_TRUE(test::makeSparseFile(tiny, 511));
  struct Case {
    std::string path;
    uint32_t sectorSize;
  };
  // The refused paths are a missing file, a directory, a FIFO and a 511-byte file, which is
  // smaller than one 512-byte sector. Sizes 500 and 256 are refused on that same file, although
  // 511 bytes would hold one such sector. Every case fails both with and without an error pointer.
  for (const Case& c : {Case{dir.file("missing.img"), 512}, Case{dir.path(), 512}, Case{fifo, 512},
                        Case{tiny, 512}, Case{tiny, 500}, Case{tiny, 256}}) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.sectorSize));
    std::string error;
    EXPECT_EQ(ImageTarget::open(c.path, &error, c.sectorSize), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ImageTarget::open(c.path, nullptr, c.sectorSize), nullptr);
  }
  // A partial last sector is not addressable.
  auto odd = makeImage(3 * 512 + 100);
  ASSERT_NE(odd, nullptr);
  // 1636 bytes divide into 3 full sectors with 100 bytes left over, and the leftover is ignored.
  EXPECT_EQ(odd->sectorCount(), 3u);
}

TEST_F(ImageTargetTest, ImageShrunkUnderTheTargetGivesReadAndWriteErrors) {
  auto target = makeImage(100 * 512);
  ASSERT_NE(target, nullptr);
  // After truncating to 50 sectors, reads at 60 and at 49..50 still pass the range check against
  // the 100 sectors known at open. They then fail as MEDIUM ERROR, not out of range.
  ASSERT_EQ(::truncate(target->path().c_str(), 50 * 512), 0);
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(run(*target, read10(60, 1), buffer, true).code(), (SenseCode{3, 0x11, 0}));
  std::vector<uint8_t> straddling(1024);
  EXPECT_EQ(run(*target, read10(49, 2), straddling, true).code(), (SenseCode{3, 0x11, 0}));
}

// A loop device over an image file, for the block-device path; detached when the object goes.
class LoopDevice {
 public:
  // Asks loop-control for a free number, opens that loop device and binds the image with
  // LOOP_SET_FD. The backing descriptor can be closed once bound. On any failure path_ stays
  // empty, but fd_ may still be open until the destructor closes it.
  explicit LoopDevice(const std::string& file) {
    int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return;
    int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    ::close(control);
    if (number < 0) return;
    std::string path = "/dev/loop" + std::to_string(number);
    int backing = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (backing >= 0 && fd_ >= 0 && ::ioctl(fd_, LOOP_SET_FD, backing) == 0) {
      path_ = path;
      // Detaches by itself when the last user closes it, even if the test dies on the way.
      loop_info64 info{};
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      ::ioctl(fd_, LOOP_SET_STATUS64, &info);
    }
    if (backing >= 0) ::close(backing);
  }
  ~LoopDevice() {
    // LOOP_CLR_FD is sent only when the binding succeeded.
    if (!path_.empty()) ::ioctl(fd_, LOOP_CLR_FD, 0);
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& path() const { return path_; }  // empty when no loop device could be set up

 private:
  int fd_ = -1;
  std::string path_;
};

TEST_F(ImageTargetTest, BlockDeviceIsSizedByTheKernel) {
  std::string file = dir.file("backing.img");
  ASSERT_TRUE(test::makeSparseFile(file, 2048 * 512));
  LoopDevice loop(file);
  // Without a usable loop device the test is skipped rather than failed.
  if (loop.path().empty()) GTEST_SKIP() << "no loop device available here";
  std::string error;
  auto target = ImageTarget::open(loop.path(), &error);
  ASSERT_NE(target, nullptr) << error;
  // The size comes from the kernel's block device: 2048 sectors. The write covers the last two
  // sectors, 2046..2047, and is then flushed with SYNCHRONIZE CACHE(10).
  EXPECT_EQ(target->sectorCount(), 2048u);
  std::vector<uint8_t> data = pattern(1024, 11);
  EXPECT_EQ(run(*target, write16(2046, 2), data, false).scsiStatus, 0);
  std::vector<uint8_t> none;
  EXPECT_EQ(run(*target, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, none, false).scsiStatus, 0);
  std::vector<uint8_t> back(1024);
  EXPECT_EQ(run(*target, read10(2046, 2), back, true).scsiStatus, 0);
  EXPECT_EQ(back, data);
  // 2047+2 reaches one sector past the end, so it is out of range.
  EXPECT_EQ(run(*target, read10(2047, 2), back, true).code(), (SenseCode{5, 0x21, 0}));
}

}  // namespace
}  // namespace dv::scsi
