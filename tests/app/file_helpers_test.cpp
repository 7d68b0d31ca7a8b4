/*
 * Exercises the file helpers used for image files on real files in a temporary directory: 64-bit
 * size and position, the end-of-file test, the open modes and behaviour on a bad descriptor. It
 * also covers two pure helpers. hexToInt keeps the low 32 bits of the hex digits it reads and
 * gives -1 for anything else. splitSeconds splits a duration into hours, minutes, seconds and
 * milliseconds.
 */
#include "app/file_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

#include "support/temp_dir.h"

namespace dv::app {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

class FileHelpersTest : public testing::Test {
 protected:
  void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  test::TempDir dir_;
};

// A sparse file reaches 5 GiB + 123 bytes without writing data, and the size and offsets past 4
// GiB catch any helper that narrows to 32 bits.
TEST_F(FileHelpersTest, SizeAndPositionPastFourGiB) {
  const std::string path = dir_.file("big.iso");
  const int64_t size = 5 * kGiB + 123;
  ASSERT_TRUE(test::makeSparseFile(path, static_cast<unsigned long long>(size)));

  int fd = openImageFile(path, kOpenReadShared);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(filePosition(fd), 0);
  EXPECT_EQ(fileSize(fd), size);
  EXPECT_FALSE(atEndOfFile(fd));

  struct Case {
    int64_t position;
    bool atEnd;
  };
  // Each case moves the position with lseek directly. fileSize and atEndOfFile must then report
  // without moving it, and the end test is true from the size onward, offsets beyond it included.
  const Case cases[] = {
      {4 * kGiB + 7, false},  // beyond 32 bits, inside the file
      {size - 1, false},
      {size, true},
      {size + 4 * kGiB, true},  // a seek past the end is still at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_EQ(::lseek(fd, c.position, SEEK_SET), c.position);
    EXPECT_EQ(fileSize(fd), size);
    EXPECT_EQ(filePosition(fd), c.position);  // fileSize left it where it was
    EXPECT_EQ(atEndOfFile(fd), c.atEnd);
    EXPECT_EQ(filePosition(fd), c.position);
  }
  ::close(fd);
}

// kOpenCreate must truncate an existing file to zero and allow writing and reading back through
// the same descriptor. It must also create a file that did not exist.
TEST_F(FileHelpersTest, CreateTruncatesAndOpensReadWrite) {
  const std::string path = dir_.file("out.cpm");
  writeText(path, "old contents");

  int fd = openImageFile(path, kOpenCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fileSize(fd), 0);
  EXPECT_TRUE(atEndOfFile(fd));
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char back[4] = {};
  ASSERT_EQ(::read(fd, back, 3), 3);
  EXPECT_STREQ(back, "abc");
  ::close(fd);

  // A new file is made too.
  fd = openImageFile(dir_.file("new.cpm"), kOpenCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fileSize(fd), 0);
  ::close(fd);
}

// Read-shared opens without write access and read-write keeps existing contents. No mode but
// kOpenCreate makes a missing file, and mode 0 is refused for it too. Create still fails when the
// directory does not exist.
TEST_F(FileHelpersTest, OtherModesOpenOnlyExistingFiles) {
  const std::string path = dir_.file("in.iso");
  writeText(path, "0123456789");

  int fd = openImageFile(path, kOpenReadShared);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fileSize(fd), 10);
  EXPECT_LT(::write(fd, "x", 1), 0) << "read-only shared mode must not write";
  ::close(fd);

  fd = openImageFile(path, kOpenReadWrite);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  EXPECT_EQ(fileSize(fd), 10) << "opening an existing file must not truncate it";
  ::close(fd);

  for (int mode : {kOpenReadShared, kOpenReadWrite, 0}) {
    SCOPED_TRACE(mode);
    EXPECT_LT(openImageFile(dir_.file("missing.iso"), mode), 0);
  }
  EXPECT_LT(openImageFile(dir_.file("no-such-dir/out.cpm"), kOpenCreate), 0);
}

// A bad descriptor gives -1 for position and size, and the end test answers true for it.
TEST_F(FileHelpersTest, BadDescriptorReportsFailureAndEnd) {
  EXPECT_EQ(filePosition(-1), -1);
  EXPECT_EQ(fileSize(-1), -1);
  EXPECT_TRUE(atEndOfFile(-1));
}

TEST(HexToIntTest, Digits) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Letters of either case are read. A 0x prefix, a sign, spaces or another character give -1, and
  // empty text gives 0. Values wrap into int32: "80000000" is INT32_MIN, and with nine digits only
  // the last eight count, so "100000000" gives 0.
  const Case cases[] = {
      {"1aF", 431},
      {"", 0},
      {"0", 0},
      {"7fffffff", 0x7FFFFFFF},
      {"80000000", INT32_MIN},
      {"123456789", 0x23456789},  // the ninth digit pushes the first one out
      {"100000000", 0},
      {"12G", -1},
      {"0x10", -1},
      {"-1", -1},
      {" 1", -1},
      {"1 ", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(SplitSecondsTest, HoursMinutesSecondsMilliseconds) {
  struct Case {
    double seconds;
    int hours, minutes, secs, milliseconds;
  };
  // Each part is truncated toward zero, so a negative input gives all-negative parts. For example,
  // 3725.5 gives 1 h, then 125 s left for 2 min, then 5 s and 500 ms. Infinity, NaN and 1e300 give
  // all zeros.
  const Case cases[] = {
      {3725.5, 1, 2, 5, 500},
      {0.0, 0, 0, 0, 0},
      {59.25, 0, 0, 59, 250},
      {3600.0, 1, 0, 0, 0},
      {172801.0, 48, 0, 1, 0},      // hours are not wrapped at a day
      {-3725.5, -1, -2, -5, -500},  // truncation towards zero
      {std::numeric_limits<double>::infinity(), 0, 0, 0, 0},
      {std::nan(""), 0, 0, 0, 0},
      {1e300, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The outputs start at -99 so that any part the call leaves unwritten shows up.
    int h = -99, m = -99, s = -99, ms = -99;
    splitSeconds(c.seconds, &h, &m, &s, &ms);
    EXPECT_EQ(h, c.hours);
    EXPECT_EQ(m, c.minutes);
    EXPECT_EQ(s, c.secs);
    EXPECT_EQ(ms, c.milliseconds);
  }
}

// A null pointer is allowed for any part, and only the parts given are written.
TEST(SplitSecondsTest, AbsentOutputsAreSkipped) {
  int minutes = -1, milliseconds = -1;
  splitSeconds(3725.5, nullptr, &minutes, nullptr, &milliseconds);
  EXPECT_EQ(minutes, 2);
  EXPECT_EQ(milliseconds, 500);
}

}  // namespace
}  // namespace dv::app
