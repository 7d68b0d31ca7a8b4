// What the image-file fuzz targets share: a fresh small copier disk for every input (the CD
// copier of support/small_copier_disks.h, or its Simple FS disk with entry 3's run over units
// 3 to 5), opened as the window opens it, a row chosen, and the load's questions answered
// yes. After the load every write the target recorded is checked against the sectors the
// load may touch; a write anywhere else stops the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "catalogue/records.h"
#include "support/opened_manager.h"
#include "support/small_copier_disks.h"
#include "support/temp_dir.h"

namespace dv::fuzz {

enum class Disk { Cd, SimpleFs };

class LoadHarness {
 public:
  // A fresh disk of the given kind with the row of entry `entry` selected.
  test::OpenedManager& open(Disk disk, uint32_t entry) {
    disk_ = disk;
    entry_ = entry;
    manager_.reset();
    if (disk == Disk::Cd) {
      test::ImageFile file(cdPath_, test::kSmallCdCopierSectors);
      if (!file.ok() || !test::writeSmallCdCopier(file)) fail("cannot write the CD copier disk");
      manager_ = std::make_unique<test::OpenedManager>(cdPath_);
    } else {
      test::ImageFile file(sfsPath_, test::unitFirst(8));
      if (!file.ok() || !test::writeSmallSimpleFs(file)) fail("cannot write the Simple FS disk");
      manager_ = std::make_unique<test::OpenedManager>(sfsPath_);
    }
    if (!manager_->opened || !manager_->selectEntry(entry)) fail("the disk did not open");
    manager_->stack.target(0).setRecording(true);
    manager_->view.messages.answers = {kResultOk, kResultYes};
    return *manager_;
  }

  std::string file(const std::string& name) const { return dir_.file(name); }

  // The CD copier: the selected partition only. Simple FS: the header and the table behind
  // it (sectors 0 to 128), and units that no other entry's run holds (entry 3 owns 3 to 5).
  void checkWrites() const {
    for (const test::WriteRecord& w : manager_->stack.target(0).writes()) {
      const uint64_t end = w.lba + w.count;
      bool allowed = false;
      if (disk_ == Disk::Cd) {
        allowed = w.lba >= test::smallPartitionFirst(entry_) &&
                  end <= test::smallPartitionFirst(entry_) + test::kSmallPartitionSectors;
      } else if (end <= 1 + catalogue::kSimpleFsAreaSectors) {
        allowed = true;
      } else {
        allowed = true;
        for (uint32_t unit = 1; unit <= 7 && allowed; ++unit) {
          const bool overlaps = w.lba < test::unitLast(unit) + 1 && end > test::unitFirst(unit);
          const bool others = (unit >= 3 && unit <= 5 && entry_ != 3);
          if (overlaps && others) allowed = false;
        }
        allowed = allowed && w.lba >= test::unitFirst(1) && end <= test::unitFirst(8);
      }
      if (!allowed) {
        std::fprintf(stderr, "write outside what the load may touch: %llu+%u\n",
                     static_cast<unsigned long long>(w.lba), w.count);
        std::abort();
      }
    }
  }

  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
  }

 private:
  test::TempDir dir_;
  std::string cdPath_ = dir_.file("cd.img");
  std::string sfsPath_ = dir_.file("sfs.img");
  std::unique_ptr<test::OpenedManager> manager_;
  Disk disk_ = Disk::Cd;
  uint32_t entry_ = 0;
};

}  // namespace dv::fuzz
