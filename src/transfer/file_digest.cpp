#include "transfer/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace dv::transfer {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct FileCloser {
  void operator()(int* fd) const {
    if (*fd >= 0) ::close(*fd);
  }
};

std::string hexOf(const unsigned char* digest, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size_t{length} * 2);
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

DigestResult fileSha256(const std::string& path, uint8_t* buffer, size_t bufferBytes,
                        std::string& hex, uint64_t& bytes, const DigestProgress& progress) {
  hex.clear();
  bytes = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DigestResult::FileError;
  std::unique_ptr<int, FileCloser> closer(&fd);
  DigestContext ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return DigestResult::FileError;
  }
  for (;;) {
    const ssize_t got = ::read(fd, buffer, bufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DigestResult::FileError;
    if (got == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(got)) != 1) {
      return DigestResult::FileError;
    }
    bytes += static_cast<uint64_t>(got);
    if (progress && progress(bytes)) return DigestResult::Stopped;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return DigestResult::FileError;
  hex = hexOf(digest, length);
  return DigestResult::Ok;
}

struct FollowingDigest::State {
  std::string path;
  std::atomic<bool> complete{false};
  DigestResult result = DigestResult::FileError;
  std::string hex;
  uint64_t bytes = 0;
  std::thread worker;

  void run() {
    using namespace std::chrono_literals;
    // The writer creates the file; until then there is nothing to read.
    int fd = -1;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
      if (complete.load()) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    std::unique_ptr<int, FileCloser> closer(&fd);
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return;
    std::vector<uint8_t> buffer(size_t{1} << 16);
    for (;;) {
      // Read the flag before the file: after the writer finished, one more pass to the end.
      const bool last = complete.load();
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(bytes));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;
      if (got > 0) {
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(got)) != 1) return;
        bytes += static_cast<uint64_t>(got);
        continue;
      }
      if (last) break;
      std::this_thread::sleep_for(1ms);  // caught up with the writer
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return;
    hex = hexOf(digest, length);
    result = DigestResult::Ok;
  }
};

FollowingDigest::FollowingDigest(std::string path) : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  state_->worker = std::thread([state = state_.get()] { state->run(); });
}

FollowingDigest::~FollowingDigest() {
  if (state_->worker.joinable()) {
    state_->complete = true;
    state_->worker.join();
  }
}

DigestResult FollowingDigest::finish(std::string& hex, uint64_t& bytes) {
  if (state_->worker.joinable()) {
    state_->complete = true;
    state_->worker.join();
  }
  hex = state_->hex;
  bytes = state_->bytes;
  return state_->result;
}

std::string sha256Hex(const uint8_t* data, size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return hexOf(digest, size);
}

}  // namespace dv::transfer
