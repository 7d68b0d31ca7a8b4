// The demo disk is the builder's "demo" sample: a Simple FS disk with images of every kind,
// runs of units and LSI files. Only the records and a few data sectors are written; the
// rest stays sparse, so the file takes little room on the disk.
#include "gui/demo_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "builder/copier_disk_builder.h"

namespace dv::gui {

namespace {

constexpr const char* kFileName = "demo-copier-disk.img";

}  // namespace

std::string ensureDemoDisk(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = folder + ": " + ec.message();
    return {};
  }
  const std::string path = folder + "/" + kFileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return path;

  const builder::SampleDisk* demo = builder::findSampleDisk("demo");
  if (demo == nullptr) {
    error = "the builder has no demo disk";
    return {};
  }
  // Built under another name and renamed, so an interrupted run never leaves half a disk.
  const std::string partial = path + ".partial";
  builder::BuiltDisk built;
  if (!builder::buildCopierDisk(demo->describe(), partial, built, error)) {
    ::unlink(partial.c_str());
    return {};
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return {};
  }
  return path;
}

}  // namespace dv::gui
