// Small file and number helpers shared by the transfers. Image files run to many GiB, so
// every offset is 64-bit. Files are plain POSIX descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::app {

// openImageFile modes, as the transfers pass them.
constexpr int kOpenCreate = 1;       // create or truncate, then read-write
constexpr int kOpenReadShared = 64;  // existing file, read-only, others may open it too
constexpr int kOpenReadWrite = 2;    // existing file, read-write

// kOpenCreate makes (or empties) the file, closes it and opens it again read-write; any other
// mode opens an existing file, read-write when its low two bits are 2 and read-only otherwise.
// Returns a descriptor the caller closes, or a negative value.
int openImageFile(const std::string& path, int mode);

// Current position, or -1.
int64_t filePosition(int fd);
// Size in bytes with the position left where it was, or -1.
int64_t fileSize(int fd);
// True when the position is at or beyond the size, and when either cannot be read, so that
// a read loop stops rather than spins.
bool atEndOfFile(int fd);

// Hexadecimal digits to a 32-bit value: "" -> 0, more than 8 digits wrap, -1 on any other
// character (so "FFFFFFFF" and a bad text look the same, as callers have always accepted).
int32_t hexToInt(std::string_view text);

// Whole seconds (truncated towards zero) split into hours, minutes and seconds, and the
// fraction into milliseconds. Any output may be null. A value that is not finite, or whose
// hours do not fit an int, gives all zeros.
void splitSeconds(double seconds, int* hours, int* minutes, int* secs, int* milliseconds);

}  // namespace dv::app
