#include "transfer/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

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

std::string sha256Hex(const uint8_t* data, size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return hexOf(digest, size);
}

}  // namespace dv::transfer
