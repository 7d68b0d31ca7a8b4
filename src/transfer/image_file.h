// An image file on the PC, open for one transfer. Reads and writes loop until every byte
// moved or the file said no, so a short count always means end of file or a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dv::transfer {

// Where the copy loops read image data from and write it to: one file, or a set of volume
// files that continue one another.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read (fewer only at the end of the data or on an error).
  virtual size_t read(uint8_t* buffer, size_t length) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // True when all `length` bytes were written.
  virtual bool write(const uint8_t* buffer, size_t length) = 0;
};

class ImageFile : public ByteSource, public ByteSink {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // An existing file, read-only and shared with other readers and writers.
  bool openForLoad(const std::string& path);
  // Created or truncated, read-write.
  bool createForExport(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Bytes read (fewer only at the end of the file or on an error).
  size_t read(uint8_t* buffer, size_t length) override;
  // True when all `length` bytes were written.
  bool write(const uint8_t* buffer, size_t length) override;
  bool seek(uint64_t offset);
  int64_t size() const;
  // True when the read position stands at the end of the file.
  bool atEnd() const;

  void close();
  // Closes and deletes the file (a partial export).
  void discard();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace dv::transfer
