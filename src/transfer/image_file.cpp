/*
 * Wraps one POSIX file descriptor for a single transfer. Opening closes any file held before, so
 * one object can be opened again. The path is kept after close() so that discard() can still
 * remove the file.
 */
#include "transfer/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/file_helpers.h"

namespace dv::transfer {

ImageFile::~ImageFile() {
  close();
}

bool ImageFile::openForLoad(const std::string& path) {
  close();
  const int fd = app::openImageFile(path, app::kOpenReadShared);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  return true;
}

bool ImageFile::createForExport(const std::string& path) {
  close();
  const int fd = app::openImageFile(path, app::kOpenCreate);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  return true;
}

// Retries after EINTR and stops at the first zero (end of file) or error, returning the bytes that
// arrived so far.
size_t ImageFile::read(uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (fd_ >= 0 && done < length) {
    const ssize_t n = ::read(fd_, buffer + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// A write of zero bytes fails just like an error, so the loop cannot spin without making progress.
bool ImageFile::write(const uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (fd_ >= 0 && done < length) {
    const ssize_t n = ::write(fd_, buffer + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return done == length;
}

bool ImageFile::seek(uint64_t offset) {
  return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t ImageFile::size() const {
  return fd_ >= 0 ? app::fileSize(fd_) : -1;
}

// Compares the current offset with size(). A closed file never reports that it is at the end.
bool ImageFile::atEnd() const {
  if (fd_ < 0) return false;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at >= 0 && at >= size();
}

void ImageFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ImageFile::discard() {
  close();
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace dv::transfer
