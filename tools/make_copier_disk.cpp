// make-copier-disk KIND OUTPUT: writes a sparse image file of a copier disk of the chosen
// kind, for trying the program without a copier (discvault --demo shows the "demo" disk).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "builder/copier_disk_builder.h"

namespace {

using dv::builder::ImageKind;

// Gives the short label for the kind column of the placement table. ImageKind::None, and any value
// not listed, falls through to "-".
const char* kindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Cd:
      return "CD";
    case ImageKind::Dvd:
      return "DVD";
    case ImageKind::Iso:
      return "ISO";
    case ImageKind::Lsi:
      return "LSI";
    case ImageKind::BluRay:
      return "BD";
    case ImageKind::None:
      break;
  }
  return "-";
}

// Prints each name and summary from sampleDisks(), so the help text always matches the samples the
// builder offers.
void usage(FILE* out) {
  std::fprintf(out, "usage: make-copier-disk KIND OUTPUT\n\nKIND is one of:\n");
  for (const auto& sample : dv::builder::sampleDisks()) {
    std::fprintf(out, "  %-15s %s\n", sample.name, sample.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Help counts only when it is the sole argument. It goes to stdout and exits 0, while misuse
  // goes to stderr.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    usage(stdout);
    return 0;
  }
  // Exit status 2 marks a usage error (wrong argument count or unknown kind). Status 1, below,
  // marks a failed build.
  if (argc != 3) {
    usage(stderr);
    return 2;
  }
  const dv::builder::SampleDisk* sample = dv::builder::findSampleDisk(argv[1]);
  if (sample == nullptr) {
    std::fprintf(stderr, "make-copier-disk: unknown kind '%s'\n\n", argv[1]);
    usage(stderr);
    return 2;
  }
  dv::builder::BuiltDisk built;
  std::string error;
  // On failure only the builder's error text is printed, and no table follows.
  if (!dv::builder::buildCopierDisk(sample->describe(), argv[2], built, error)) {
    std::fprintf(stderr, "make-copier-disk: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %s\n", argv[2], sample->summary);
  // The GiB figure is the sector count divided by kGigabyteSectors.
  std::printf("%" PRIu64 " sectors of 512 bytes (%.1f GiB, sparse), layout at sector %" PRIu64 "\n",
              built.sectors, static_cast<double>(built.sectors) / dv::catalogue::kGigabyteSectors,
              built.layoutBase);
  std::printf("%7s  %-4s %10s %14s %14s %7s\n", "entry", "kind", "sectors", "first", "last",
              "entries");
  for (const auto& p : built.placements) {
    std::printf("%7u  %-4s %10u %14" PRIu64 " %14" PRIu64 " %7u", p.index, kindName(p.kind),
                p.imageSectors, p.firstSector, p.lastSector, p.entries);
    // The LSI slot count is added only for placements that have LSI file LBAs.
    if (!p.lsiFileLbas.empty()) std::printf("  %zu LSI slots", p.lsiFileLbas.size());
    std::printf("\n");
  }
  return 0;
}
