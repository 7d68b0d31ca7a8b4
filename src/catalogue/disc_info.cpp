/*
 * Builds the disc information report as text. discInfoTextOfHeader converts an image header into a
 * CD/ISO or DVD/BD file record through headerToFileRecord and decodes it. It then hands the record
 * to the matching discInfoText overload. Each overload writes a kind line, then headings and one
 * line per session, track or extent, taking every format and mode word from the text table and
 * filling the lines through appendFormatted. Kinds without a report, or a header that fails to
 * convert, give an empty string.
 */
#include "catalogue/disc_info.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace dv::catalogue {

namespace {

// Text ids of the report pieces.
constexpr int kSessionsHeading = 124;
constexpr int kSessionLine = 125;
constexpr int kTracksHeading = 126;
constexpr int kTrackLine = 127;
constexpr int kModeAudio = 128;
constexpr int kModeData = 129;
constexpr int kModeCdxa = 130;
constexpr int kModeUnknown = 131;

// The session and track lines are printf formats of the text table (%02d, %06ld), so the
// widths are minimums and longer numbers print whole.
void appendFormatted(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf call consumes `args` to measure the length, so a copy is kept for the
  // second call that writes.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A format error (negative) or an empty result appends nothing.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    out.append(buffer.data(), static_cast<size_t>(length));
  }
  va_end(again);
}

void appendTrackLine(std::string& out, app::TextTable& texts, int track, long start, long length) {
  appendFormatted(out, texts.messageText(kTrackLine).c_str(), track, start, length);
}

// Any other mode, such as a negative value from a damaged record, gets the unknown-mode text.
int modeTextId(int32_t mode) {
  switch (mode) {
    case 0:
      return kModeAudio;
    case 1:
      return kModeData;
    case 2:
      return kModeCdxa;
    default:
      return kModeUnknown;
  }
}

}  // namespace

std::string discInfoText(ImageKind kind, const CpmFileRecord& record, app::TextTable& texts) {
  std::string out = kind == ImageKind::Iso ? "ISO\n" : "CD\n";
  // Clamping keeps every session index inside the header arrays; a zero or negative count prints
  // the heading with no session lines.
  const int32_t sessions = std::min<int32_t>(record.sessionCount, kHeaderArray);

  out += texts.messageText(kSessionsHeading);
  for (int32_t s = 1; s <= sessions; ++s) {
    const size_t i = static_cast<size_t>(s - 1);
    appendFormatted(out, texts.messageText(kSessionLine).c_str(), static_cast<int>(s),
                    static_cast<int>(record.sessionFirstTrack[i]),
                    static_cast<int>(record.sessionLastTrack[i]),
                    static_cast<long>(record.sessionLeadOut[i]));
  }
  out += "\n\n";

  out += texts.messageText(kTracksHeading);
  for (int32_t s = 1; s <= sessions; ++s) {
    const size_t i = static_cast<size_t>(s - 1);
    // Only tracks 1..101 have entries: a damaged range is cut to them before the loop, so a
    // last track near 2^31 neither overflows the counter nor spins for billions of steps.
    const int32_t firstTrack = std::max<int32_t>(record.sessionFirstTrack[i], 1);
    const int32_t lastTrack =
        std::min<int32_t>(record.sessionLastTrack[i], static_cast<int32_t>(kHeaderArray));
    for (int32_t t = firstTrack; t <= lastTrack; ++t) {
      const size_t k = static_cast<size_t>(t - 1);
      const int64_t start = record.trackStart[k];
      // The length counts both ends: start 150 and end 299 give 150 sectors. Widening to 64 bits
      // keeps end minus start from overflowing.
      appendTrackLine(out, texts, static_cast<int>(t), static_cast<long>(start),
                      static_cast<long>(int64_t{record.trackEnd[k]} - start + 1));
      out += texts.messageText(modeTextId(record.trackMode[k]));
    }
  }
  return out;
}

std::string discInfoText(ImageKind kind, const DvmFileRecord& record, app::TextTable& texts) {
  std::string out = kind == ImageKind::BluRay ? "Bule Ray\n" : "DVD\n";
  out += texts.messageText(kTracksHeading);
  // With 0 or 1 extents the image is reported as a single data track from sector 0 spanning
  // sectorCount.
  if (record.extentCount < 2) {
    appendTrackLine(out, texts, 1, 0, static_cast<long>(record.sectorCount));
    out += texts.messageText(kModeData);
    return out;
  }
  // Only the first kDvmMaxExtents extents have entries, so a larger count is cut to them.
  const uint32_t extents = std::min<uint32_t>(record.extentCount, kDvmMaxExtents);
  for (uint32_t i = 0; i < extents; ++i) {
    const int64_t start = record.extentStart[i];
    appendTrackLine(out, texts, static_cast<int>(i + 1), static_cast<long>(start),
                    static_cast<long>(int64_t{record.extentEnd[i]} - start + 1));
    out += texts.messageText(kModeData);
  }
  return out;
}

std::string discInfoTextOfHeader(ImageKind kind, std::span<const uint8_t> header,
                                 app::TextTable& texts) {
  switch (kind) {
    case ImageKind::Cd:
    case ImageKind::Iso: {
      // The buffer is sized for the kind's record. If headerToFileRecord fails, for example on a
      // short header, the report is empty.
      std::vector<uint8_t> record(kCpmRecordBytes);
      if (!headerToFileRecord(kind, header, record)) return {};
      return discInfoText(kind, decodeCpmFileRecord(record.data()), texts);
    }
    case ImageKind::Dvd:
    case ImageKind::BluRay: {
      std::vector<uint8_t> record(kDvmRecordBytes);
      if (!headerToFileRecord(kind, header, record)) return {};
      return discInfoText(kind, decodeDvmFileRecord(record.data()), texts);
    }
    default:
      return {};
  }
}

}  // namespace dv::catalogue
