// SHA-256 of a file on the PC, as the backup folder's manifest records it: 64 lower-case
// hexadecimal digits. OpenSSL does the hashing; this only feeds it the file in chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dv::transfer {

// Called after every chunk with the bytes hashed so far; returning true stops the hashing.
using DigestProgress = std::function<bool(uint64_t bytesDone)>;

enum class DigestResult { Ok, FileError, Stopped };

// The digest of `path` in `hex`, and its length in `bytes`. `buffer` (at least 64 KiB is
// sensible) carries the chunks, so nothing is allocated per chunk.
DigestResult fileSha256(const std::string& path, uint8_t* buffer, size_t bufferBytes,
                        std::string& hex, uint64_t& bytes, const DigestProgress& progress = {});

// SHA-256 of a file while another writer on this program's thread still appends to it: a
// worker thread reads what has been written so far (from the page cache, just behind the
// writer) and hashes it, so a copy and its checksum take about the time of the copy alone.
// The writer must only append. finish() says the file is complete and returns its digest.
class FollowingDigest {
 public:
  explicit FollowingDigest(std::string path);
  ~FollowingDigest();
  FollowingDigest(const FollowingDigest&) = delete;
  FollowingDigest& operator=(const FollowingDigest&) = delete;

  // Waits for the worker to hash the complete file; Ok with `hex` and `bytes`, or FileError.
  DigestResult finish(std::string& hex, uint64_t& bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of bytes in memory (manifest tests, small fixtures).
std::string sha256Hex(const uint8_t* data, size_t length);

}  // namespace dv::transfer
