// SHA-256 of a file on the PC, as the backup folder's manifest records it: 64 lower-case
// hexadecimal digits. OpenSSL does the hashing; this only feeds it the file in chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dv::transfer {

// Called after every chunk with the bytes hashed so far; returning true stops the hashing.
using DigestProgress = std::function<bool(uint64_t bytesDone)>;

enum class DigestResult { Ok, FileError, Stopped };

// The digest of `path` in `hex`, and its length in `bytes`. `buffer` (at least 64 KiB is
// sensible) carries the chunks, so nothing is allocated per chunk.
DigestResult fileSha256(const std::string& path, uint8_t* buffer, size_t bufferBytes,
                        std::string& hex, uint64_t& bytes, const DigestProgress& progress = {});

// The digest of bytes in memory (manifest tests, small fixtures).
std::string sha256Hex(const uint8_t* data, size_t length);

}  // namespace dv::transfer
