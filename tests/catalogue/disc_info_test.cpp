/*
 * Tests how disc details render as text. The CD-style tests fill a CpmFileRecord with sessions and
 * their tracks, and the DVD and Blu-ray tests fill a DvmFileRecord with extents; `discInfoText`
 * then renders either record through a language table. `discInfoTextOfHeader` first decodes a raw
 * image header into such a record, so it can be tested with real encoded bytes. Numbers print
 * zero-padded to six digits and wider values print whole, and each length is end minus start plus
 * one. Damaged session and track counts are clamped to what the record holds, and a kind without
 * disc details, or a header too short to decode, gives an empty string.
 */
#include "catalogue/disc_info.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/scripted_messages.h"

namespace dv::catalogue {
namespace {

// One track's first and last sector and its mode code; the expected texts show 0 as Audio, 1 as
// Data, 2 as CDXA and any other value as UnKnown.
struct Track {
  int32_t start;
  int32_t end;
  int32_t mode;
};

// One session per call, its tracks numbered on from the previous session's.
void addSession(CpmFileRecord& record, int32_t leadOut, const std::vector<Track>& tracks,
                int32_t firstTrack) {
  // The post-increment uses the old count as the new session's slot, so sessions fill slots 0, 1,
  // ... in call order.
  const size_t s = static_cast<size_t>(record.sessionCount++);
  record.sessionFirstTrack[s] = firstTrack;
  // For example, firstTrack 100 with two tracks records tracks 100 to 101.
  record.sessionLastTrack[s] = firstTrack + static_cast<int32_t>(tracks.size()) - 1;
  record.sessionLeadOut[s] = leadOut;
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Track numbers start at 1 and the arrays at 0, so track 100 lands in slot 99; firstTrack must
    // be at least 1, and each call must continue the numbering or it overwrites earlier tracks.
    const size_t k = static_cast<size_t>(firstTrack - 1) + i;
    record.trackStart[k] = tracks[i].start;
    record.trackEnd[k] = tracks[i].end;
    record.trackMode[k] = tracks[i].mode;
    // Counts the tracks of every session together, not per session.
    ++record.trackCount;
  }
}

class DiscInfoTest : public ::testing::Test {
 protected:
  test::ScriptedMessages messages;
  // Built from `messages`, which is declared above it and is therefore constructed first.
  app::TextTable english{messages, app::kEnglish};
};

TEST_F(DiscInfoTest, ThreeTrackCdListsOneSessionAndEachTrackWithItsMode) {
  CpmFileRecord cd;
  // Lengths are end − start + 1: the third track, 5000 to 12194, is 7195 sectors long.
  addSession(cd, 12345, {{0, 999, 0}, {1000, 4999, 1}, {5000, 12194, 2}}, 1);
  EXPECT_EQ(discInfoText(ImageKind::Cd, cd, english),
            "CD\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 03  Lead Out : 012345"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 001000  (Audio)"
            "\n  Track 02 : Start = 001000  Length = 004000  (Data)"
            "\n  Track 03 : Start = 005000  Length = 007195  (CDXA)");
}

TEST_F(DiscInfoTest, IsoImageShowsLeadOutBehindItsOneDataTrack) {
  // How the ISO loader describes a plain image of 3000 sectors: one session, one data track
  // from 0, lead-out 150 sectors after the data.
  CpmFileRecord iso;
  addSession(iso, 3000 + 150, {{0, 2999, 1}}, 1);
  EXPECT_EQ(discInfoText(ImageKind::Iso, iso, english),
            "ISO\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 003150"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 003000  (Data)");
}

TEST_F(DiscInfoTest, LongNumbersPrintWholeAndOddModesAreUnknown) {
  CpmFileRecord cd;
  // A lead-out of seven digits prints in full instead of being cut to six.
  addSession(cd, 1100000, {{0, 1099999, 1}}, 1);
  // Lengths 2345677 − 1234567 + 1 = 1111111 and 12345677 − 2345678 + 1 = 10000000; modes 7 and −1
  // both fall to UnKnown.
  addSession(cd, 12345678, {{1234567, 2345677, 7}, {2345678, 12345677, -1}}, 100);
  EXPECT_EQ(discInfoText(ImageKind::Cd, cd, english),
            "CD\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 1100000"
            "\n  Session 02 : Track 100 - 101  Lead Out : 12345678"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 1100000  (Data)"
            "\n  Track 100 : Start = 1234567  Length = 1111111  (UnKnown)"
            "\n  Track 101 : Start = 2345678  Length = 10000000  (UnKnown)");
}

TEST_F(DiscInfoTest, DamagedCountsShowOnlyWhatTheHeaderHolds) {
  // A session naming tracks past the header's 101 and a negative session count (a byte of
  // 0x80 or more widens with its sign) must not read outside the arrays.
  CpmFileRecord cd;
  // Tracks 100 and 101 take slots 99 and 100, so track 101 starts at sector 10.
  addSession(cd, 500, {{0, 9, 1}, {10, 19, 1}}, 100);
  // Now the session claims tracks 100 to 120, but only tracks up to 101 may be listed.
  cd.sessionLastTrack[0] = 120;
  std::string text = discInfoText(ImageKind::Cd, cd, english);
  EXPECT_NE(text.find("Track 101 : Start = 000010"), std::string::npos) << text;
  EXPECT_EQ(text.find("Track 102"), std::string::npos) << text;

  // The largest last track a header can name: the list still ends at 101 (UBSan reported
  // the counter's overflow before the range was cut).
  cd.sessionFirstTrack[0] = std::numeric_limits<int32_t>::min();
  // With the range running from INT_MIN to INT_MAX, the listing must still be clamped to tracks 1
  // through 101.
  cd.sessionLastTrack[0] = std::numeric_limits<int32_t>::max();
  text = discInfoText(ImageKind::Cd, cd, english);
  EXPECT_NE(text.find("Track 01 : Start"), std::string::npos) << text;
  EXPECT_NE(text.find("Track 101 : Start"), std::string::npos) << text;
  EXPECT_EQ(text.find("Track 102"), std::string::npos) << text;

  // A negative count lists no sessions and no tracks, but both headings still print.
  cd.sessionCount = -1;
  EXPECT_EQ(discInfoText(ImageKind::Cd, cd, english),
            "CD\n[Sessions Information]\n\n[Track Information]");
}

// DVD and Blu-ray records have no session block: each extent prints as one Data track, and with no
// extents a single track covers the whole sectorCount.
TEST_F(DiscInfoTest, DvdAndBdShowOneLinePerExtentOrTheWholeImage) {
  struct Case {
    const char* name;
    ImageKind kind;
    uint32_t sectorCount;
    std::vector<std::pair<uint32_t, uint32_t>> extents;
    std::string expected;
  };
  // Two-extent case: 2086911 − 0 + 1 = 2086912, and 3999999 − 2086912 + 1 = 1913088.
  const Case cases[] = {
      {"single layer",
       ImageKind::Dvd,
       2295104,
       {{0, 2295103}},
       "DVD\n[Track Information]\n  Track 01 : Start = 000000  Length = 2295104  (Data)"},
      {"no extents",
       ImageKind::Dvd,
       4096,
       {},
       "DVD\n[Track Information]\n  Track 01 : Start = 000000  Length = 004096  (Data)"},
      {"two extents",
       ImageKind::Dvd,
       4000000,
       {{0, 2086911}, {2086912, 3999999}},
       "DVD\n[Track Information]"
       "\n  Track 01 : Start = 000000  Length = 2086912  (Data)"
       "\n  Track 02 : Start = 2086912  Length = 1913088  (Data)"},
      {"blu-ray",
       ImageKind::BluRay,
       12219392,
       {{0, 12219391}},
       "Bule Ray\n[Track Information]\n  Track 01 : Start = 000000  Length = 12219392  (Data)"},
  };
  for (const Case& c : cases) {
    DvmFileRecord dvm;
    dvm.sectorCount = c.sectorCount;
    // The extents go into parallel start and end arrays, and extentCount tells how many of them to
    // read.
    dvm.extentCount = static_cast<uint32_t>(c.extents.size());
    for (size_t i = 0; i < c.extents.size(); ++i) {
      dvm.extentStart[i] = c.extents[i].first;
      dvm.extentEnd[i] = c.extents[i].second;
    }
    EXPECT_EQ(discInfoText(c.kind, dvm, english), c.expected) << c.name;
  }
}

TEST_F(DiscInfoTest, ChineseUsesTheChineseLines) {
  // Uses the same scripted messages as the English table but selects the Traditional Chinese
  // lines.
  app::TextTable chinese(messages, app::kTraditionalChinese);
  CpmFileRecord cd;
  // A track from 300 to 300 is one sector long, and mode 5 shows the Chinese word for unknown.
  addSession(cd, 450, {{0, 299, 0}, {300, 300, 5}}, 1);
  EXPECT_EQ(discInfoText(ImageKind::Cd, cd, chinese),
            "CD\n[節區資訊 (Session)]"
            "\n  節區 01 : 碟軌 01 - 02  引出位址 : 000450"
            "\n\n[碟軌資訊 (Track)]"
            "\n  碟軌 01 : 開始 = 000000  長度 = 000300  (Audio)"
            "\n  碟軌 02 : 開始 = 000300  長度 = 000001  (未知)");
}

TEST_F(DiscInfoTest, HeaderGoesThroughItsFileRecord) {
  // One zero-filled buffer is reused: first the CD header is encoded into it, then the DVD header.
  std::vector<uint8_t> header(kImageHeaderBytes, 0);
  CdImageHeader cd;
  cd.sessionCount = 1;
  cd.trackCount = 1;
  cd.sessionFirstTrack[0] = 1;
  cd.sessionLastTrack[0] = 1;
  cd.trackMode[0] = 1;
  cd.sessionLeadOut[0] = 1150;
  cd.trackEnd[0] = 999;
  // trackStart stays at its default, and the expected text shows it as 0; trackEnd 999 gives a
  // length of 1000.
  encodeCdImageHeader(cd, header.data());
  EXPECT_EQ(discInfoTextOfHeader(ImageKind::Iso, header, english),
            "ISO\n[Sessions Information]"
            "\n  Session 01 : Track 01 - 01  Lead Out : 001150"
            "\n\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 001000  (Data)");

  DvdImageHeader dvd;
  dvd.sectorCount = 1000;
  dvd.extentCount = 2;
  dvd.extentEnd[0] = 599;
  dvd.extentStart[1] = 600;
  dvd.extentEnd[1] = 999;
  dvd.bookType = 0xD1;
  // The DVD encoding overwrites the same buffer, and the BluRay kind reads it back as a DVD-style
  // header; bookType shows up nowhere in the text.
  encodeDvdImageHeader(dvd, header.data());
  EXPECT_EQ(discInfoTextOfHeader(ImageKind::BluRay, header, english),
            "Bule Ray\n[Track Information]"
            "\n  Track 01 : Start = 000000  Length = 000600  (Data)"
            "\n  Track 02 : Start = 000600  Length = 000400  (Data)");

  // An LSI kind has no disc details and gives an empty string.
  EXPECT_EQ(discInfoTextOfHeader(ImageKind::Lsi, header, english), "");
  // Only the first 100 bytes are passed, which is too short to decode, so the result is empty.
  EXPECT_EQ(discInfoTextOfHeader(ImageKind::Cd, std::span(header).first(100), english), "");
}

}  // namespace
}  // namespace dv::catalogue
