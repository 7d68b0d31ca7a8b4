/*
 * Describes a fixed set of small copier disks, one per layout, for the backup tests. Each describe
 * function places image partitions at chosen indices through `image`, and backupDisks pairs those
 * functions with names and with LSI files to load after the build. writeLsiFile makes those LSI
 * files, blankOf strips the images from a description, and buildDisk hands a description to the
 * builder.
 */
#include "support/backup_disks.h"

#include <fstream>
#include <utility>

namespace dv::test {

namespace {

using builder::BuiltPartition;
using builder::BuiltTitles;
using builder::CopierDiskDescription;
using builder::CopierLayout;
using catalogue::ImageKind;

// Fills one partition's image. ISO images also get a single session with one track; DVD and
// Blu-ray images get `layers` as their extent count and a book type; CD images set only kind,
// sectors and titles.
BuiltPartition image(uint32_t index, ImageKind kind, uint32_t sectors, BuiltTitles titles,
                     uint8_t layers = 1) {
  BuiltPartition p;
  p.index = index;
  p.image.kind = kind;
  p.image.sectors = sectors;
  p.image.titles = std::move(titles);
  // For 500 sectors the track covers sectors 0 to 499 and the lead-out sits at 650.
  if (kind == ImageKind::Iso) {
    // As the ISO load records it: the lead-out 150 sectors behind the last data sector.
    p.image.sessions = {{{{1, 0, sectors - 1}}, sectors + 150}};
  }
  // Because `layers` defaults to 1, the double-layer DVD in dvdCopier is the only image with two
  // extents.
  if (kind == ImageKind::Dvd || kind == ImageKind::BluRay) {
    p.image.extentCount = layers;
    p.image.bookType = kind == ImageKind::BluRay ? 0xD0 : 0x00;
  }
  return p;
}

CopierDiskDescription cdCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::CdCopier;
  d.partitionCount = 6;
  d.partitionSize = 8192;
  // Indices 1, 3 and 4 of six hold images and the other partitions stay empty; the last image has
  // all four titles empty.
  d.partitions = {image(1, ImageKind::Cd, 600, {"Holiday", "Summer", "Lake", "Copied twice"}),
                  image(3, ImageKind::Iso, 500, {"Install Disc", "Version 2.1", "", ""}),
                  image(4, ImageKind::Cd, 1200, {"", "", "", ""})};
  return d;
}

CopierDiskDescription dvdCopier() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 6;
  d.partitionSize = 9437184;
  d.partitions = {image(1, ImageKind::Dvd, 900, {"Home Video", "2019", "", ""}),
                  image(2, ImageKind::Dvd, 1400, {"Concert", "Double layer", "", ""}, 2),
                  image(4, ImageKind::BluRay, 700, {"BD Sample", "", "", "Single layer"}),
                  image(5, ImageKind::Iso, 300, {"Data ISO", "", "", ""})};
  return d;
}

CopierDiskDescription autoSize() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 5;
  d.partitionSize = catalogue::kAutoSizeEntry0Sectors;
  d.autoSize = true;
  d.partitions = {image(1, ImageKind::BluRay, 800, {"Big BD", "", "", ""}),
                  image(3, ImageKind::Cd, 400, {"Auto CD", "", "", ""})};
  return d;
}

CopierDiskDescription autoPartition() {
  CopierDiskDescription d;
  d.layout = CopierLayout::AutoPartition;
  d.partitionCount = 8;
  d.partitionSize = catalogue::kSimpleFsUnitSectors;
  BuiltPartition twoUnits = image(0, ImageKind::Dvd, 900, {"Two units", "", "", ""});
  // A run of two units: this image at index 0 takes units 0 and 1, so the next image is placed at
  // index 2.
  twoUnits.runUnits = 2;
  d.partitions = {twoUnits, image(2, ImageKind::Cd, 600, {"One unit", "", "", ""}),
                  image(4, ImageKind::Iso, 400, {"ISO unit", "", "", ""})};
  return d;
}

CopierDiskDescription vizAdozodCd() {
  CopierDiskDescription d;
  d.layout = CopierLayout::DvdCopier;
  d.partitionCount = 4;
  d.partitionSize = 8192;
  d.partitions = {image(1, ImageKind::Cd, 500, {"CD on DVD", "copier", "", ""}),
                  image(2, ImageKind::Iso, 300, {"ISO on DVD", "", "", ""})};
  return d;
}

CopierDiskDescription simpleFs() {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  d.partitionCount = 10;
  d.partitionSize = catalogue::kSimpleFsUnitSectors;
  d.partitions = {image(1, ImageKind::Cd, 700, {"Simple CD", "Unit 1", "", ""}),
                  image(2, ImageKind::Dvd, 900, {"Simple DVD", "", "", "Trailer"}),
                  image(5, ImageKind::Iso, 300, {"Simple ISO", "", "", ""}),
                  image(7, ImageKind::BluRay, 600, {"Simple BD", "", "", ""})};
  return d;
}

// Three pages of 100 units: images on the first and on the last page.
CopierDiskDescription simpleFsPages() {
  CopierDiskDescription d;
  d.layout = CopierLayout::SimpleFs;
  // 250 units leave the third page partial (200 to 249), and index 205 falls on it, while page two
  // holds no image.
  d.partitionCount = 250;
  d.partitionSize = catalogue::kSimpleFsUnitSectors;
  d.partitions = {image(5, ImageKind::Cd, 300, {"Page one", "", "", ""}),
                  image(205, ImageKind::Iso, 200, {"Page three", "", "", ""})};
  return d;
}

}  // namespace

const std::vector<BackupDisk>& backupDisks() {
  // Built on the first call and kept from then on. Each entry holds a describe function rather
  // than a description, so every call to it gives a fresh copy.
  static const std::vector<BackupDisk> disks = {
      {"cd", cdCopier, {}},
      {"dvd", dvdCopier, {}},
      {"autosize", autoSize, {}},
      {"autopart", autoPartition, {}},
      {"vizadozod-cd", vizAdozodCd, {}},
      // Units 6 then 4 become LSI partitions: a chain 6 -> 4 against the entry order.
      {"simplefs",
       simpleFs,
       {{6, "first-boot.lsi", 70000}, {6, "first-data.lsi", 600}, {4, "second.lsi", 3000}}},
      {"simplefs-pages", simpleFsPages, {}},
  };
  return disks;
}

bool writeLsiFile(const std::string& path, const std::string& name, uint32_t bytes) {
  static constexpr char kTrailer[] =
      "\x02"
      "END"
      "\x01"
      "0123456789ABCD";
  const size_t trailer = sizeof kTrailer - 1;
  std::vector<uint8_t> content = builder::builtLsiFileSector(name);
  // Refuses sizes too small for the builder's sector plus the 19-byte trailer, so the resize below
  // only ever grows the content. For 3000 bytes, 'A' pads the content to 2981 bytes and the
  // trailer brings it to 3000.
  if (bytes < content.size() + trailer) return false;
  content.resize(bytes - trailer, 'A');
  content.insert(content.end(), kTrailer, kTrailer + trailer);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

builder::CopierDiskDescription blankOf(builder::CopierDiskDescription description) {
  // The copy taken by value keeps layout, counts, sizes and autoSize; only the images are removed.
  description.partitions.clear();
  return description;
}

bool buildDisk(const builder::CopierDiskDescription& description, const std::string& path,
               builder::BuiltDisk& built, std::string& error) {
  return builder::buildCopierDisk(description, path, built, error);
}

}  // namespace dv::test
