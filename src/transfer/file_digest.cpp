#include "transfer/file_digest.h"

#include <dlfcn.h>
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

// libcrypto is loaded the first time a checksum is taken, not when the program starts: its
// start-up work would otherwise be paid by every command, a listing as much as a backup. The
// names and types come from OpenSSL's own headers.
constexpr const char* kLibcryptoName = "libcrypto.so.3";

struct Libcrypto {
  decltype(&::EVP_MD_CTX_new) newContext = nullptr;
  decltype(&::EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&::EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) digestFinal = nullptr;
  bool loaded = false;
};

template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

// Loaded once, by whichever thread asks first (a function-local static is initialised once).
const Libcrypto& libcrypto() {
  static const Libcrypto lib = [] {
    Libcrypto l;
    void* handle = ::dlopen(kLibcryptoName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return l;
    // Kept loaded for the life of the program.
    l.loaded = bind(handle, "EVP_MD_CTX_new", l.newContext) &&
               bind(handle, "EVP_MD_CTX_free", l.freeContext) &&
               bind(handle, "EVP_sha256", l.sha256) &&
               bind(handle, "EVP_DigestInit_ex", l.digestInit) &&
               bind(handle, "EVP_DigestUpdate", l.digestUpdate) &&
               bind(handle, "EVP_DigestFinal_ex", l.digestFinal);
    return l;
  }();
  return lib;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { libcrypto().freeContext(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// A SHA-256 context ready for data; null when libcrypto cannot be loaded or refuses.
DigestContext newSha256() {
  const Libcrypto& lib = libcrypto();
  if (!lib.loaded) return nullptr;
  DigestContext ctx(lib.newContext());
  if (!ctx || lib.digestInit(ctx.get(), lib.sha256(), nullptr) != 1) return nullptr;
  return ctx;
}

bool update(EVP_MD_CTX* ctx, const void* data, size_t length) {
  return libcrypto().digestUpdate(ctx, data, length) == 1;
}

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

// The digest in hexadecimal; empty when libcrypto refused.
std::string finalHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (libcrypto().digestFinal(ctx, digest, &length) != 1) return {};
  return hexOf(digest, length);
}

}  // namespace

DigestResult fileSha256(const std::string& path, uint8_t* buffer, size_t bufferBytes,
                        std::string& hex, uint64_t& bytes, const DigestProgress& progress) {
  hex.clear();
  bytes = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DigestResult::FileError;
  std::unique_ptr<int, FileCloser> closer(&fd);
  DigestContext ctx = newSha256();
  if (!ctx) return DigestResult::FileError;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, bufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DigestResult::FileError;
    if (got == 0) break;
    if (!update(ctx.get(), buffer, static_cast<size_t>(got))) return DigestResult::FileError;
    bytes += static_cast<uint64_t>(got);
    if (progress && progress(bytes)) return DigestResult::Stopped;
  }
  hex = finalHex(ctx.get());
  return hex.empty() ? DigestResult::FileError : DigestResult::Ok;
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
    DigestContext ctx = newSha256();
    if (!ctx) return;
    std::vector<uint8_t> buffer(size_t{1} << 16);
    for (;;) {
      // Read the flag before the file: after the writer finished, one more pass to the end.
      const bool last = complete.load();
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(bytes));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;
      if (got > 0) {
        if (!update(ctx.get(), buffer.data(), static_cast<size_t>(got))) return;
        bytes += static_cast<uint64_t>(got);
        continue;
      }
      if (last) break;
      std::this_thread::sleep_for(1ms);  // caught up with the writer
    }
    hex = finalHex(ctx.get());
    if (!hex.empty()) result = DigestResult::Ok;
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
  DigestContext ctx = newSha256();
  if (!ctx || !update(ctx.get(), data, length)) return {};
  return finalHex(ctx.get());
}

}  // namespace dv::transfer
