// Every record against bytes written out by hand here, so the encoders (and the disk
// builder that uses them) cannot drift away from the copier's format together.
#include "catalogue/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace dv::catalogue {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes each listed byte in turn from offset `at`, using `at()` so an offset past the end of the
// buffer throws rather than writing beyond it.
void put(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b.at(at++) = v;
}
// Copies the text's characters without its terminating NUL, so the text ends only because the
// buffers here start zero-filled; an empty text copies nothing.
void putText(Bytes& b, size_t at, const char* text) {
  std::memcpy(b.data() + at, text, std::strlen(text));
}

// The header's multi-byte fields are big-endian: bytes 25-26 hold 0x01,0x2C, which is 1*256 + 44 =
// 300 entries, and bytes 27-30 hold the sector count high byte first.
TEST(DiskHeaderRecord, DecodesAndEncodesTheHandWrittenBytes) {
  Bytes bytes(kDiskHeaderBytes, 0);
  putText(bytes, 0, "AUTOPARTKORVACOPIER");  // NUL at 19
  put(bytes, 20, {1, 2, 3, 4, 5});           // kept as is
  put(bytes, 25, {0x01, 0x2C});              // 300 entries
  put(bytes, 27, {0x00, 0x89, 0x99, 0x9A});  // 9017754 sectors

  const DiskHeader h = decodeDiskHeader(bytes.data());
  EXPECT_EQ(fieldText(h.signature.data(), h.signature.size()), "AUTOPARTKORVACOPIER");
  EXPECT_THAT(h.reserved, testing::ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(h.partitionCount, 300);
  EXPECT_EQ(h.partitionSize, 9017754u);
  EXPECT_EQ(diskSignatureOf(h), DiskSignature::AutoPartition);

  // Starting from 0xEE rather than 0 means any byte the encoder fails to write shows up as a
  // mismatch against the hand-written bytes.
  Bytes out(kDiskHeaderBytes, 0xEE);
  encodeDiskHeader(h, out.data());
  EXPECT_EQ(out, bytes);
}

// An exact-length match is needed: a name one letter short or one letter long is Unknown. A field
// of 20 letters with no NUL is Unknown too, even though it starts with valid letters.
TEST(DiskHeaderRecord, SignaturesCompareWithoutCaseUpToTheNul) {
  struct Case {
    std::string text;  // written into the 20-byte field, NUL-padded unless 20 long
    DiskSignature want;
  };
  const Case cases[] = {
      {"KORVACOPIER", DiskSignature::CdCopier},
      {"korvacopier", DiskSignature::CdCopier},
      {"KorvaVizadozod", DiskSignature::DvdCopier},
      {"autopartkorvacopier", DiskSignature::AutoPartition},
      {"KORVACOPIERS", DiskSignature::Unknown},
      {"KORVACOPIE", DiskSignature::Unknown},
      {"", DiskSignature::Unknown},
      {std::string(20, 'K'), DiskSignature::Unknown},  // no NUL inside the field
  };
  for (const Case& c : cases) {
    // Only `c.text.size()` bytes are copied with no NUL, so the rest of the field is whatever a
    // default DiskHeader holds, which these cases read as NUL padding.
    DiskHeader h;
    std::memcpy(h.signature.data(), c.text.data(), c.text.size());
    EXPECT_EQ(diskSignatureOf(h), c.want) << c.text;
  }
}

// Unlike the disk signatures, the Simple FS marker matches only in its exact mixed case.
TEST(DiskHeaderRecord, SimpleFsMarkerIsCaseSensitive) {
  Bytes sector(512, 0);
  putText(sector, 0, "KORVA SimpleFS");
  EXPECT_TRUE(hasSimpleFsMarker(sector.data()));
  putText(sector, 0, "KORVA SIMPLEFS");
  EXPECT_FALSE(hasSimpleFsMarker(sector.data()));
}

// The 16-byte entry: byte 0, size in bytes 1-4 (0x00200000 = 2097152), start in bytes 5-8 (0x1080
// = 4224), six kept bytes, then a signed run length whose 0xFD reads as -3.
TEST(PartitionEntryRecord, RunLengthFormKeepsUninterpretedBytes) {
  const Bytes bytes = {0xAA, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x10,
                       0x80, 1,    2,    3,    4,    5,    6,    0xFD};
  const PartitionEntry e = decodePartitionEntry(bytes.data());
  EXPECT_EQ(e.byte0, 0xAA);
  EXPECT_EQ(e.sizeSectors, 2097152u);
  EXPECT_EQ(e.startLba, 4224u);
  EXPECT_THAT(e.reserved, testing::ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(e.runLength, -3);  // a signed byte

  Bytes out(16, 0xEE);
  encodePartitionEntry(e, out.data());
  EXPECT_EQ(out, bytes);
}

// The Simple FS form reuses bytes 0-4, keeps bytes 5-9, and reads owner 0x0102 = 258, run units 3,
// unit position 2 and next index 0x0FDF = 3840 + 223 = 4063 from bytes 10-15.
TEST(PartitionEntryRecord, SimpleFsFormKeepsUninterpretedBytes) {
  const Bytes bytes = {0x00, 0x00, 0x20, 0x00, 0x00, 9, 8, 7, 6, 5, 0x01, 0x02, 3, 2, 0x0F, 0xDF};
  const SimpleFsEntry e = decodeSimpleFsEntry(bytes.data());
  EXPECT_EQ(e.byte0, 0);
  EXPECT_EQ(e.sizeSectors, 2097152u);
  EXPECT_THAT(e.reserved, testing::ElementsAre(9, 8, 7, 6, 5));
  EXPECT_EQ(e.ownerIndex, 258);
  EXPECT_EQ(e.runUnits, 3);
  EXPECT_EQ(e.unitPosition, 2);
  EXPECT_EQ(e.nextIndex, 4063);

  Bytes out(16, 0xEE);
  encodeSimpleFsEntry(e, out.data());
  EXPECT_EQ(out, bytes);
}

// A two-track CD header with a 0xFF disc type and a 0x80 byte 19, written out by hand.
Bytes handWrittenCdHeader() {
  // The CD header's arrays each hold 101 entries. Three one-byte arrays start at 20, 121 and 222,
  // and four-byte arrays start at 323, 727 and 1131. So trackEnd[100] sits at 1131 + 400 = 1531,
  // the last four bytes used.
  Bytes b(kCdHeaderBytes, 0);
  putText(b, 0, "KORVACOPIER");
  putText(b, 12, "100");
  put(b, 16, {0xFF, 1, 2, 0x80});
  b[20] = 1;                                   // sessionFirstTrack[0]
  b[121] = 2;                                  // sessionLastTrack[0]
  put(b, 222, {1, 0});                         // trackMode[0..1]
  // Big-endian 0x000493E0 is 300000, which is also what imageSectors() returns for this
  // one-session header.
  put(b, 323, {0x00, 0x04, 0x93, 0xE0});       // sessionLeadOut[0] = 300000
  put(b, 727 + 4, {0x00, 0x00, 0x12, 0x34});   // trackStart[1]
  put(b, 1131, {0x00, 0x00, 0x12, 0x33});      // trackEnd[0]
  put(b, 1131 + 4, {0x00, 0x04, 0x93, 0xDF});  // trackEnd[1]
  put(b, 1531, {0xDE, 0xAD, 0xBE, 0xEF});      // trackEnd[100], the last bytes used
  return b;
}

TEST(CdImageHeaderRecord, DecodesAndEncodesTheHandWrittenBytes) {
  const Bytes bytes = handWrittenCdHeader();
  const CdImageHeader h = decodeCdImageHeader(bytes.data());
  EXPECT_EQ(h.discType, 0xFF);
  EXPECT_EQ(h.sessionCount, 1);
  EXPECT_EQ(h.trackCount, 2);
  EXPECT_EQ(h.byte19, 0x80);
  EXPECT_EQ(h.sessionFirstTrack[0], 1);
  EXPECT_EQ(h.sessionLastTrack[0], 2);
  EXPECT_EQ(h.trackMode[0], 1);
  EXPECT_EQ(h.sessionLeadOut[0], 300000u);
  EXPECT_EQ(h.trackStart[1], 0x1234u);
  EXPECT_EQ(h.trackEnd[1], 299999u);
  EXPECT_EQ(h.trackEnd[100], 0xDEADBEEFu);
  EXPECT_EQ(h.imageSectors(), 300000u);

  Bytes out(kCdHeaderBytes, 0xEE);
  encodeCdImageHeader(h, out.data());
  EXPECT_EQ(out, bytes);
}

// imageSectors() reads sessionLeadOut[sessionCount - 1]. With two sessions that is index 1, so
// 5000. A count of 0, or one past the array, gives 0 instead of an index out of range.
TEST(CdImageHeaderRecord, ImageSizeIsTheLastSessionsLeadOut) {
  CdImageHeader h;
  h.sessionLeadOut[0] = 1000;
  h.sessionLeadOut[1] = 5000;
  h.sessionCount = 2;
  EXPECT_EQ(h.imageSectors(), 5000u);
  h.sessionCount = 0;  // no session: nothing to point at
  EXPECT_EQ(h.imageSectors(), 0u);
  h.sessionCount = 200;  // beyond the 101-element array
  EXPECT_EQ(h.imageSectors(), 0u);
}

// The DVD header packs four bytes at 23-26 (extent count, byte24, byte25, a zero) after the
// big-endian sector count at 19. Then come three 101-byte arrays at 27, 128 and 229, and four-byte
// extent starts and ends at 330 and 734. That puts bookType at 734 + 404 = 1138.
Bytes handWrittenDvdHeader() {
  Bytes b(kDvdHeaderBytes, 0);
  putText(b, 0, "KORVACOPIER");
  putText(b, 16, "DVD");
  put(b, 19, {0x00, 0x3A, 0xF1, 0x00});  // 3862784 sectors
  put(b, 23, {2, 2, 1, 0});
  put(b, 27, {1, 2});
  put(b, 128, {1, 2});
  put(b, 229, {1, 1});
  put(b, 330, {0x00, 0x03, 0x00, 0x00});  // extentStart[0] = 0x30000
  put(b, 334, {0x00, 0x20, 0x00, 0x00});  // extentStart[1]
  put(b, 734, {0x00, 0x1F, 0xFF, 0xFF});  // extentEnd[0]
  put(b, 738, {0x00, 0x3D, 0xF0, 0xFF});  // extentEnd[1]
  b[1138] = 0x30;
  return b;
}

TEST(DvdImageHeaderRecord, DecodesAndEncodesTheHandWrittenBytes) {
  const Bytes bytes = handWrittenDvdHeader();
  const DvdImageHeader h = decodeDvdImageHeader(bytes.data());
  EXPECT_EQ(h.sectorCount, 3862784u);
  EXPECT_EQ(h.extentCount, 2);
  EXPECT_EQ(h.byte24, 2);
  EXPECT_EQ(h.byte25, 1);
  EXPECT_EQ(h.extentNumbers[1], 2);
  EXPECT_EQ(h.extentStart[0], 0x30000u);
  EXPECT_EQ(h.extentStart[1], 0x200000u);
  EXPECT_EQ(h.extentEnd[0], 0x1FFFFFu);
  EXPECT_EQ(h.extentEnd[1], 0x3DF0FFu);
  EXPECT_EQ(h.bookType, 0x30);
  EXPECT_FALSE(h.isBluRay());

  Bytes out(kDvdHeaderBytes, 0xEE);
  encodeDvdImageHeader(h, out.data());
  EXPECT_EQ(out, bytes);
}

// Cases pin down precedence between the tags: LSI at 16 beats ISO at 12, and ISO at 12 beats DVD
// at 16 even when the book type would make it Blu-ray. Among the D-range book types, only 0xD0,
// 0xD1 and 0xD4 give BluRay here.
TEST(ImageHeaderRecord, SignatureAndKindTests) {
  struct Case {
    const char* name;
    const char* signature;  // 12 bytes are written: the text, then NULs
    const char* at12;
    const char* at16;
    uint8_t bookType;
    ImageKind want;
  };
  const Case cases[] = {
      {"cd", "KORVACOPIER", "100", "", 0, ImageKind::Cd},
      {"lower-case signature", "korvacopier", "100", "", 0, ImageKind::Cd},
      {"byte 11 not NUL", "KORVACOPIERX", "100", "", 0, ImageKind::None},
      {"short signature", "KORVACOPIE", "100", "", 0, ImageKind::None},
      {"iso", "KORVACOPIER", "ISO", "", 0, ImageKind::Iso},
      {"dvd", "KORVACOPIER", "", "DVD", 0x30, ImageKind::Dvd},
      {"dvd lower-case tag", "KORVACOPIER", "", "dvd", 0x00, ImageKind::Dvd},
      {"bd D0", "KORVACOPIER", "", "DVD", 0xD0, ImageKind::BluRay},
      {"bd D1", "KORVACOPIER", "", "DVD", 0xD1, ImageKind::BluRay},
      {"bd D4", "KORVACOPIER", "", "DVD", 0xD4, ImageKind::BluRay},
      {"D2 is no bd", "KORVACOPIER", "", "DVD", 0xD2, ImageKind::Dvd},
      {"lsi", "KORVACOPIER", "", "LSI", 0, ImageKind::Lsi},
      {"iso then lsi: lsi wins", "KORVACOPIER", "ISO", "LSI", 0, ImageKind::Lsi},
      {"dvd then iso: iso wins", "KORVACOPIER", "ISO", "DVD", 0xD0, ImageKind::Iso},
  };
  for (const Case& c : cases) {
    Bytes h(kImageHeaderBytes, 0);
    // Copying at most 12 bytes lets a 12-character signature fill byte 11, so the case "byte 11
    // not NUL" has no terminator where the check expects one.
    std::memcpy(h.data(), c.signature, std::min<size_t>(12, std::strlen(c.signature)));
    putText(h, 12, c.at12);
    putText(h, 16, c.at16);
    h[1138] = c.bookType;
    EXPECT_EQ(imageKindOf(h.data()), c.want) << c.name;
    EXPECT_EQ(hasImageSignature(h.data()), c.want != ImageKind::None) << c.name;
  }
}

// The windows set the C locale from the user's environment. In a Turkish one 'i' has no
// single-byte capital, yet signatures and tags still compare without regard to case.
TEST(ImageHeaderRecord, CaseIsIgnoredInATurkishLocaleToo) {
  // The name is copied into a std::string because the pointer setlocale returns may be overwritten
  // by the later setlocale calls.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  // The Turkish locale is tried under both common spellings of its UTF-8 name, and the test is
  // skipped when neither exists; in that case the locale was never changed.
  if (std::setlocale(LC_CTYPE, "tr_TR.UTF-8") == nullptr &&
      std::setlocale(LC_CTYPE, "tr_TR.utf8") == nullptr) {
    GTEST_SKIP() << "no Turkish locale is installed here";
  }
  Bytes h(kImageHeaderBytes, 0);
  putText(h, 0, "korvacopier");
  putText(h, 12, "iso");
  const ImageKind iso = imageKindOf(h.data());
  putText(h, 16, "lsi");
  const ImageKind lsi = imageKindOf(h.data());
  DiskHeader d;
  // Fourteen bytes without a NUL, relying on the default DiskHeader field to supply the terminator
  // after them.
  std::memcpy(d.signature.data(), "korvavizadozod", 14);
  const DiskSignature disk = diskSignatureOf(d);
  // All three results are taken before the locale is restored, and the checks come after it. So
  // the tests that follow run in the saved locale whatever these checks find.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(iso, ImageKind::Iso);
  EXPECT_EQ(lsi, ImageKind::Lsi);
  EXPECT_EQ(disk, DiskSignature::DvdCopier);
}

// Title fields lie at 12, 26, 43 and 256. Title1 spans bytes 12-25, 14 bytes, which leaves room
// for 13 characters and a NUL.
TEST(TitleBlockRecord, DecodesAndEncodesTheHandWrittenBytes) {
  Bytes bytes(kTitleBlockBytes, 0);
  putText(bytes, 0, "KORVACOPIER");
  putText(bytes, 12, "Thirteen char");  // 13 characters: the editor's most
  putText(bytes, 26, "Subtitle one");
  putText(bytes, 43, "Subtitle two");
  putText(bytes, 256, "A comment");
  bytes[511] = 0x5A;  // carried through even though no text reaches it

  const TitleBlock b = decodeTitleBlock(bytes.data());
  EXPECT_EQ(fieldText(b.title1.data(), b.title1.size()), "Thirteen char");
  EXPECT_EQ(fieldText(b.title2.data(), b.title2.size()), "Subtitle one");
  EXPECT_EQ(fieldText(b.title3.data(), b.title3.size()), "Subtitle two");
  EXPECT_EQ(fieldText(b.comment.data(), b.comment.size()), "A comment");

  Bytes out(kTitleBlockBytes, 0xEE);
  encodeTitleBlock(b, out.data());
  EXPECT_EQ(out, bytes);
}

// Only the first 11 bytes are compared, and case matters here, unlike the image and disk
// signatures.
TEST(TitleBlockRecord, SignatureIsElevenBytesExactCase) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"KORVACOPIER", true},  {"KORVACOPIERX", true},  // byte 11 is not part of the comparison
      {"korvacopier", false}, {"KorvaCopier", false}, {"KORVACOPIE", false},
  };
  for (const Case& c : cases) {
    Bytes sector(512, 0);
    putText(sector, 0, c.text);
    EXPECT_EQ(isValidTitleBlock(sector.data()), c.valid) << c.text;
  }
}

// setFieldText keeps at most size - 1 characters: 13 of the 25 given for the 14-byte title1. It
// clears every byte after the text, so no tail of an older, longer text survives.
TEST(TitleBlockRecord, SetFieldTextAlwaysLeavesANul) {
  TitleBlock b;
  setFieldText(b.title1.data(), b.title1.size(), "exactly fourteen and more");
  EXPECT_EQ(b.title1[13], 0);
  EXPECT_EQ(fieldText(b.title1.data(), b.title1.size()), "exactly fourt");
  setFieldText(b.title1.data(), b.title1.size(), "ab");
  EXPECT_EQ(fieldText(b.title1.data(), b.title1.size()), "ab");
  EXPECT_EQ(b.title1[5], 0);  // the rest of the longer text is cleared
}

// The .cpm record the hand-written CD header gives: single bytes widened with their sign.
Bytes handWrittenCpmRecord() {
  // Each one-byte header field widens to a signed 32-bit little-endian value: discType at 16,
  // counts at 20 and 24, byte19 at 28. The six arrays follow at 404-byte steps from 32, 436, 840,
  // 1244, 1648 and 2052, each 101 entries of four bytes.
  Bytes r(kCpmRecordBytes, 0);
  putText(r, 0, "CPM Image V1.00 ");
  put(r, 16, {0xFF, 0xFF, 0xFF, 0xFF});  // discType 0xFF -> -1
  put(r, 20, {1, 0, 0, 0});
  put(r, 24, {2, 0, 0, 0});
  put(r, 28, {0x80, 0xFF, 0xFF, 0xFF});  // byte 19 0x80 -> -128
  put(r, 32, {1, 0, 0, 0});
  put(r, 436, {2, 0, 0, 0});
  put(r, 840, {1, 0, 0, 0});
  // The same 300000 lead-out as the header's big-endian 00 04 93 E0, now stored low byte first.
  put(r, 1244, {0xE0, 0x93, 0x04, 0x00});
  put(r, 1648 + 4, {0x34, 0x12, 0x00, 0x00});
  put(r, 2052, {0x33, 0x12, 0x00, 0x00});
  put(r, 2052 + 4, {0xDF, 0x93, 0x04, 0x00});
  put(r, 2052 + 400, {0xEF, 0xBE, 0xAD, 0xDE});
  return r;
}

TEST(CpmFileRecord, HeaderToRecordAndBack) {
  // The header is padded with zeros to the full image-header size that the conversions are handed.
  Bytes header = handWrittenCdHeader();
  header.resize(kImageHeaderBytes, 0);

  Bytes record(kCpmRecordBytes, 0xEE);
  ASSERT_TRUE(headerToFileRecord(ImageKind::Cd, header, record));
  EXPECT_EQ(record, handWrittenCpmRecord());

  const CpmFileRecord decoded = decodeCpmFileRecord(record.data());
  EXPECT_EQ(decoded.discType, -1);
  EXPECT_EQ(decoded.byte19, -128);
  Bytes reencoded(kCpmRecordBytes, 0xEE);
  encodeCpmFileRecord(decoded, reencoded.data());
  EXPECT_EQ(reencoded, record);

  // Back to the disk: the low bytes return, the rest of the 2048 is left alone.
  Bytes back(kImageHeaderBytes, 0xEE);
  // Only the first kCdHeaderBytes may change; the 0xEE fill beyond them proves the rest is left
  // alone.
  ASSERT_TRUE(fileRecordToHeader(ImageKind::Cd, record, back));
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + kCdHeaderBytes, header.begin()));
  EXPECT_TRUE(
      std::all_of(back.begin() + kCdHeaderBytes, back.end(), [](uint8_t v) { return v == 0xEE; }));
}

// Converting back as Iso puts "ISO" at 12 in place of the CD tag, so imageKindOf then classifies
// the header as an ISO image.
TEST(CpmFileRecord, IsoKindWritesTheIsoTag) {
  Bytes back(kImageHeaderBytes, 0);
  ASSERT_TRUE(fileRecordToHeader(ImageKind::Iso, handWrittenCpmRecord(), back));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), 16),
            std::string("KORVACOPIER\0ISO\0", 16));
  EXPECT_EQ(imageKindOf(back.data()), ImageKind::Iso);
}

// Each call is refused for an LSI or None kind, or because a buffer is too small: a .cpm-sized
// record is too short for a DVD conversion, and a header one byte short of kCdHeaderBytes is too
// short for a CD one.
TEST(FileRecordConversions, RefuseOtherKindsAndShortBuffers) {
  Bytes header(kImageHeaderBytes, 0x11);
  Bytes record(kDvmRecordBytes, 0x22);
  EXPECT_FALSE(headerToFileRecord(ImageKind::Lsi, header, record));
  EXPECT_FALSE(headerToFileRecord(ImageKind::None, header, record));
  EXPECT_FALSE(fileRecordToHeader(ImageKind::Lsi, record, header));
  Bytes shortRecord(kCpmRecordBytes, 0x22);
  EXPECT_FALSE(headerToFileRecord(ImageKind::Dvd, header, shortRecord));
  Bytes shortHeader(kCdHeaderBytes - 1, 0x11);
  EXPECT_FALSE(fileRecordToHeader(ImageKind::Cd, shortRecord, shortHeader));
  // Nothing was touched by the refusals.
  EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](uint8_t v) { return v == 0x11; }));
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t v) { return v == 0x22; }));
  EXPECT_TRUE(
      std::all_of(shortRecord.begin(), shortRecord.end(), [](uint8_t v) { return v == 0x22; }));
}

// In the .dvm record the sector count at 24 and the extent values are little-endian, and offset 28
// holds the disc type code (103 for book type 0x30). Extent starts run from 36 to 432, which is 36
// + 99 * 4, so the record has room for exactly 99 extents.
Bytes handWrittenDvmRecord() {
  Bytes r(kDvmRecordBytes, 0);
  putText(r, 0, "VIZADOZOD IMAGE 1.00");
  put(r, 24, {0x00, 0xF1, 0x3A, 0x00});
  put(r, 28, {103, 0, 0, 0});  // book type 0x30
  put(r, 32, {2, 0, 0, 0});
  put(r, 36, {0x00, 0x00, 0x03, 0x00});
  put(r, 40, {0x00, 0x00, 0x20, 0x00});
  put(r, 432, {0xFF, 0xFF, 0x1F, 0x00});
  put(r, 436, {0xFF, 0xF0, 0x3D, 0x00});
  return r;
}

TEST(DvmFileRecord, HeaderToRecordAndBack) {
  Bytes header = handWrittenDvdHeader();
  header.resize(kImageHeaderBytes, 0);

  Bytes record(kDvmRecordBytes, 0xEE);
  ASSERT_TRUE(headerToFileRecord(ImageKind::Dvd, header, record));
  EXPECT_EQ(record, handWrittenDvmRecord());

  Bytes back(kImageHeaderBytes, 0xEE);
  ASSERT_TRUE(fileRecordToHeader(ImageKind::Dvd, record, back));
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + kDvdHeaderBytes, header.begin()));
  EXPECT_TRUE(
      std::all_of(back.begin() + kDvdHeaderBytes, back.end(), [](uint8_t v) { return v == 0xEE; }));
}

// The mapping is not one-to-one. Codes 102 and 106 both give book type 0x20, and 107, 0, -1 all
// give 0xFF, while an unlisted book type gives code 0. So only the listed book types survive a
// round trip.
TEST(DvmFileRecord, BookTypeAndDiscTypeCodeTable) {
  struct Case {
    uint8_t bookType;
    int32_t code;
  };
  const Case toFile[] = {{0x00, 100}, {0x10, 101}, {0x20, 102}, {0x30, 103}, {0xA0, 104},
                         {0x90, 105}, {0xE0, 108}, {0xD0, 0},   {0x40, 0},   {0xFF, 0}};
  for (const Case& c : toFile) {
    EXPECT_EQ(discTypeCodeFromBookType(c.bookType), c.code) << int{c.bookType};
  }
  const Case toDisk[] = {{0x00, 100}, {0x10, 101}, {0x20, 102}, {0x20, 106},
                         {0x30, 103}, {0xA0, 104}, {0x90, 105}, {0xE0, 108},
                         {0xFF, 107}, {0xFF, 0},   {0xFF, -1}};
  for (const Case& c : toDisk) {
    EXPECT_EQ(bookTypeFromDiscTypeCode(c.code), c.bookType) << c.code;
  }
}

// Without the cut to kDvmMaxExtents, a 100th start would land at offset 432 and overwrite
// extentEnd[0]. The checks on extentEnd[0] and extentStart[98] catch that.
TEST(DvmFileRecord, ExtentCountsBeyondTheRecordsRoomAreCut) {
  // A damaged header claiming 0xC8 extents: widened without sign, and only the 99 the
  // record has room for are carried, so no start runs into the end array.
  DvdImageHeader h;
  h.extentCount = 0xC8;
  for (size_t k = 0; k < kHeaderArray; ++k) {
    h.extentStart[k] = static_cast<uint32_t>(1000 + k);
    h.extentEnd[k] = static_cast<uint32_t>(2000 + k);
  }
  const DvmFileRecord r = dvdHeaderToDvmRecord(h);
  EXPECT_EQ(r.extentCount, kDvmMaxExtents);
  Bytes bytes(kDvmRecordBytes, 0);
  encodeDvmFileRecord(r, bytes.data());
  const DvmFileRecord decoded = decodeDvmFileRecord(bytes.data());
  EXPECT_EQ(decoded.extentStart[98], 1098u);
  EXPECT_EQ(decoded.extentEnd[0], 2000u);  // not overwritten by a 100th start
  EXPECT_EQ(decoded.extentEnd[98], 2098u);

  // A file whose count is far too large yields a header of 99 extents.
  put(bytes, 32, {0xFF, 0xFF, 0xFF, 0xFF});
  const DvdImageHeader back = dvmRecordToDvdHeader(decodeDvmFileRecord(bytes.data()));
  EXPECT_EQ(back.extentCount, kDvmMaxExtents);
  EXPECT_EQ(back.extentStart[98], 1098u);
  EXPECT_EQ(back.extentStart[99], 0u);
}

}  // namespace
}  // namespace dv::catalogue
