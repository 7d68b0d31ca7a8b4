/*
 * Opens image files as plain POSIX descriptors, and reads a descriptor's position and size with
 * lseek. It also holds two number helpers: hexToInt parses hexadecimal text, and splitSeconds
 * breaks a duration into clock fields. Every open goes through openRetrying, so each descriptor
 * gets close-on-exec and an open cut short by a signal is tried again. fileSize and atEndOfFile
 * put the position back where it was, so a read loop can call them between reads.
 */
#include "app/file_helpers.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>

namespace dv::app {

// lseek results are returned as int64_t, and image offsets pass 4 GiB, so a 32-bit off_t would
// truncate them.
static_assert(sizeof(off_t) == 8, "image files need 64-bit file offsets");

namespace {

// O_CLOEXEC is added to every caller's flags, so no descriptor leaks into a started program. Only
// EINTR is retried; any other failure returns the negative descriptor at once.
int openRetrying(const char* path, int flags, mode_t permissions = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// The create path opens twice so that the caller gets a plain read-write descriptor of an emptied
// file. Mode 2 gives O_RDWR. Mode 64 gives 64 & 3 = 0, so it opens read-only. Mode 3 also gives
// read-only, because only exactly 2 selects read-write.
int openImageFile(const std::string& path, int mode) {
  if (mode == kOpenCreate) {
    int fd = openRetrying(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return -1;
    ::close(fd);
    return openRetrying(path.c_str(), O_RDWR);
  }
  // The sharing bits of the mode mean nothing here: POSIX opens never lock others out.
  int access = (mode & 3) == 2 ? O_RDWR : O_RDONLY;
  return openRetrying(path.c_str(), access);
}

int64_t filePosition(int fd) {
  return ::lseek(fd, 0, SEEK_CUR);
}

int64_t fileSize(int fd) {
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  // If seeking back fails, -1 is returned even though the size was read, so callers never go on
  // from an unknown position.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (::lseek(fd, position, SEEK_SET) != position) return -1;
  return size;
}

bool atEndOfFile(int fd) {
  int64_t position = filePosition(fd);
  int64_t size = fileSize(fd);
  if (position < 0 || size < 0) return true;
  return position >= size;
}

// "1aF" gives 1*256 + 10*16 + 15 = 431. Nine digits "123456789" keep the low 32 bits, 0x23456789.
int32_t hexToInt(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return -1;
    }
    value = value * 16 + digit;  // unsigned, so the wrap past 8 digits is defined
  }
  return static_cast<int32_t>(value);
}

// With 3725.5 s, whole is 3725, giving 1 h, 62 % 60 = 2 min, 5 s and 500 ms. A negative value
// truncates toward zero: -90.25 gives 0 h, -1 min, -30 s and -250 ms.
void splitSeconds(double seconds, int* hours, int* minutes, int* secs, int* milliseconds) {
  int64_t h = 0, m = 0, s = 0, ms = 0;
  // An estimate divided by a zero rate is infinite; converting that to an integer is undefined.
  constexpr double kLimit = static_cast<double>(INT_MAX) * 3600.0;
  if (std::isfinite(seconds) && std::fabs(seconds) < kLimit) {
    int64_t whole = static_cast<int64_t>(seconds);
    h = whole / 3600;
    m = (whole / 60) % 60;
    s = whole % 60;
    ms = static_cast<int64_t>((seconds - static_cast<double>(whole)) * 1000.0);
  }
  if (hours != nullptr) *hours = static_cast<int>(h);
  if (minutes != nullptr) *minutes = static_cast<int>(m);
  if (secs != nullptr) *secs = static_cast<int>(s);
  if (milliseconds != nullptr) *milliseconds = static_cast<int>(ms);
}

}  // namespace dv::app
