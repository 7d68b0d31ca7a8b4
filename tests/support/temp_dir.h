// A scratch folder for one test, removed with everything in it when the object goes.
#pragma once

#include <string>

namespace dv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes a sparse file of `bytes` bytes (nothing written but its size).
bool makeSparseFile(const std::string& path, unsigned long long bytes);

}  // namespace dv::test
