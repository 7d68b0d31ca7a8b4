// The LSI table records against byte vectors written out by hand from the table layout, so
// an encoder and a decoder cannot drift together.
#include "lsi/lsi_records.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace dv::lsi {
namespace {

using Bytes = std::vector<uint8_t>;

// A header of partition 7 in a chain of 3 (previous 2, next 9), 5 files present of 6 slots.
const Bytes kHeaderBytes = {
    'K',  'O',  'R',  'V',  'A',  'C',  'O',  'P',  'I',  'E',  'R',  0,     // 0 signature
    '1',  '8',  '6',  0,                                                     // 12 format tag
    'L',  'S',  'I',  0,                                                     // 16 media tag
    0,    0,    0,    3,                                                     // 20 chainLength
    0,    0,    0,    7,                                                     // 24 partitionNumber
    0,    0,    0,    2,                                                     // 28 previous
    0,    0,    0,    7,                                                     // 32 number again
    0,    0,    0,    9,                                                     // 36 next
    0,    0,    0,    5,                                                     // 40 active files
    0,    0,    0,    1,                                                     // 44 tableFlag
    0,    0,    0,    6,                                                     // 48 entryCount
    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC,  // 52 kept as read
};

TEST(LsiRecordsTest, HeaderDecodesEachFieldAndEncodesBackTheSameBytes) {
  ASSERT_EQ(kHeaderBytes.size(), kLsiRecordBytes);
  const LsiHeader h = decodeLsiHeader(kHeaderBytes.data());
  EXPECT_EQ(h.chainLength, 3u);
  EXPECT_EQ(h.partitionNumber, 7u);
  EXPECT_EQ(h.previousPartition, 2u);
  EXPECT_EQ(h.partitionNumberCopy, 7u);
  EXPECT_EQ(h.nextPartition, 9u);
  EXPECT_EQ(h.activeFileCount, 5u);
  EXPECT_EQ(h.tableFlag, 1u);
  EXPECT_EQ(h.entryCount, 6u);
  EXPECT_TRUE(hasLsiSignature(kHeaderBytes.data()));

  Bytes out(kLsiRecordBytes, 0xEE);
  encodeLsiHeader(h, out.data());
  EXPECT_EQ(out, kHeaderBytes);
}

TEST(LsiRecordsTest, NewHeaderCarriesSignatureAndTagsOnly) {
  Bytes out(kLsiRecordBytes, 0xEE);
  encodeLsiHeader(newLsiHeader(), out.data());
  Bytes expected(kLsiRecordBytes, 0);
  std::memcpy(expected.data(), "KORVACOPIER", 11);
  std::memcpy(expected.data() + 12, "186", 3);
  std::memcpy(expected.data() + 16, "LSI", 3);
  EXPECT_EQ(out, expected);
}

TEST(LsiRecordsTest, CounterWritersChangeOnlyTheLastByte) {
  Bytes bytes = kHeaderBytes;
  // Upper bytes a writer must leave alone, whatever they hold.
  bytes[40] = 0x11;
  bytes[44] = 0x22;
  bytes[48] = 0x33;
  const Bytes before = bytes;
  setLsiCounter(bytes.data(), LsiCounter::ActiveFileCount, 6);
  setLsiCounter(bytes.data(), LsiCounter::TableFlag, 1);
  setLsiCounter(bytes.data(), LsiCounter::EntryCount, 7);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 43 || i == 51) continue;
    EXPECT_EQ(bytes[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(bytes[43], 6);
  EXPECT_EQ(bytes[51], 7);
  EXPECT_EQ(lsiCounter(bytes.data(), LsiCounter::EntryCount), 7);
  EXPECT_EQ(lsiCounter(bytes.data(), LsiCounter::ActiveFileCount), 6);
}

TEST(LsiRecordsTest, SignatureNeedsTheNulAndTheLsiTagWithCaseIgnored) {
  struct Case {
    const char* signature;  // 12 bytes are copied
    const char* mediaTag;
    bool lsi;
  };
  const Case cases[] = {
      {"KORVACOPIER", "LSI", true},   {"korvacopier", "lsi", true},
      {"KORVACOPIERX", "LSI", false},  // byte 11 not NUL: no image header at all
      {"KORVACOPIER", "DVD", false},  {"KORVACOPIE", "LSI", false},
  };
  for (const Case& c : cases) {
    Bytes bytes(kLsiRecordBytes, 0);
    std::memcpy(bytes.data(), c.signature, std::strlen(c.signature));
    std::memcpy(bytes.data() + 16, c.mediaTag, 3);
    EXPECT_EQ(hasLsiSignature(bytes.data()), c.lsi) << c.signature << " " << c.mediaTag;
  }
}

// The windows set the C locale from the user's environment; in a Turkish one 'i' has no
// single-byte capital, and the signature must still match whatever its case.
TEST(LsiRecordsTest, SignatureCaseIsIgnoredInATurkishLocaleToo) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "tr_TR.UTF-8") == nullptr &&
      std::setlocale(LC_CTYPE, "tr_TR.utf8") == nullptr) {
    GTEST_SKIP() << "no Turkish locale is installed here";
  }
  Bytes bytes(kLsiRecordBytes, 0);
  std::memcpy(bytes.data(), "korvacopier", 11);
  std::memcpy(bytes.data() + 16, "lsi", 3);
  const bool lsi = hasLsiSignature(bytes.data());
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_TRUE(lsi);
}

// Slot 3: 1,048,576 bytes at sector 0x1_0000_0800 (above 32 bits), a 31-byte name with no
// terminator, deleted once before (reserved length 0x00012345).
const Bytes kEntryBytes = {
    0,    0,    0,    3,                             // 0 entryNumber
    0,    0,    0,    1,    0,    0,    0x08, 0x00,  // 4 fileLba
    0,    0,    0x08, 0x00,                          // 12 fileSectors 2048
    1,                                               // 16 inUse
    'a',  'b',  'c',  'd',  'e',  'f',  'g',  'h',  'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
    'q',  'r',  's',  't',  'u',  'v',  'w',  'x',  'y', 'z', '0', '1', '.', 'l', 's',  // 17
    0xB0, 0xB1, 0xB2, 0xB3,                    // 48 kept as read
    1,                                         // 52 hasCapacity
    0,    0x01, 0x23, 0x45,                    // 53 capacitySectors
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,  // 57 kept as read
};

TEST(LsiRecordsTest, EntryDecodesEachFieldAndEncodesBackTheSameBytes) {
  ASSERT_EQ(kEntryBytes.size(), kLsiRecordBytes);
  const LsiEntry e = decodeLsiEntry(kEntryBytes.data());
  EXPECT_EQ(e.entryNumber, 3u);
  EXPECT_EQ(e.fileLba, 0x100000800ull);
  EXPECT_EQ(e.fileSectors, 2048u);
  EXPECT_TRUE(e.present());
  EXPECT_EQ(e.name(), "abcdefghijklmnopqrstuvwxyz01.ls");  // all 31 bytes, no terminator
  EXPECT_EQ(e.hasCapacity, 1);
  EXPECT_EQ(e.capacitySectors, 0x12345u);
  EXPECT_EQ(e.usedSectors(), 0x12345u);
  EXPECT_EQ(e.occupiedSectors(), 0x12346u);

  Bytes out(kLsiRecordBytes, 0xEE);
  encodeLsiEntry(e, out.data());
  EXPECT_EQ(out, kEntryBytes);
}

TEST(LsiRecordsTest, NamesAreCutTo31BytesAndZeroPadded) {
  LsiEntry e;
  e.setName("a-rather-long-file-name-for-a-slot.lsi");
  EXPECT_EQ(e.name(), "a-rather-long-file-name-for-a-s");
  e.setName("x.lsi");
  EXPECT_EQ(e.name(), "x.lsi");
  for (size_t i = 5; i < e.fileName.size(); ++i) EXPECT_EQ(e.fileName[i], 0) << i;
}

TEST(LsiRecordsTest, AFileOccupiesOneSectorMoreThanItsCount) {
  struct Case {
    uint32_t fileSectors;
    uint8_t hasCapacity;
    uint32_t capacitySectors;
    uint64_t occupied;
    uint32_t used;
  };
  const Case cases[] = {
      {2048, 0, 0, 2049, 2048},  // 1,048,576 bytes
      {0, 0, 0, 1, 0},           // 511 bytes
      {3, 1, 10, 11, 10},        // a reused slot keeps its reserved length
      {3, 2, 10, 4, 3},          // only 1 marks the reserved length valid
  };
  for (const Case& c : cases) {
    LsiEntry e;
    e.inUse = 1;
    e.fileSectors = c.fileSectors;
    e.hasCapacity = c.hasCapacity;
    e.capacitySectors = c.capacitySectors;
    EXPECT_EQ(e.occupiedSectors(), c.occupied) << c.fileSectors;
    EXPECT_EQ(e.usedSectors(), c.used) << c.fileSectors;
  }
}

TEST(LsiRecordsTest, SlotsLieEightToASectorAfterTheHeader) {
  struct Case {
    uint32_t slot, sector, offset;
  };
  for (const Case c : {Case{1, 0, 64}, Case{7, 0, 448}, Case{8, 1, 0}, Case{15, 1, 448},
                       Case{16, 2, 0}, Case{24, 3, 0}, Case{31, 3, 448}}) {
    EXPECT_EQ(lsiSlotSector(c.slot), c.sector) << c.slot;
    EXPECT_EQ(lsiSlotOffset(c.slot), c.offset) << c.slot;
  }
}

}  // namespace
}  // namespace dv::lsi
