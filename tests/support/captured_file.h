// A stream the code under test writes to and the test reads back.
#pragma once

#include <cstdio>
#include <string>

namespace dv::test {

// Everything written to `file` so far.
inline std::string readAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string all;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) all.append(chunk, n);
  return all;
}

class CapturedFile {
 public:
  CapturedFile() : file_(std::tmpfile()) {}
  ~CapturedFile() { std::fclose(file_); }
  CapturedFile(const CapturedFile&) = delete;
  CapturedFile& operator=(const CapturedFile&) = delete;
  std::FILE* file() { return file_; }
  std::string text() { return readAll(file_); }

 private:
  std::FILE* file_;
};

}  // namespace dv::test
