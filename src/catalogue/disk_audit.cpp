// The audit walks the disk the way the partition list does, but keeps reading where the list
// would stop believing: every entry in use, every image header, every run and every LSI table,
// and says in plain words what contradicts what. It reads through one read cache and never
// writes; the same sector questions as the write fence answer whether something overlaps or
// reaches past the disk (sector_spans.h).
#include "catalogue/disk_audit.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "catalogue/copier_format.h"
#include "catalogue/sector_spans.h"
#include "lsi/lsi_records.h"

namespace dv::catalogue {

namespace {

// "1 unit", "3 units".
std::string counted(uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "A to B", for a second span after a first with its word.
std::string rangeText(SectorSpan span) {
  return std::to_string(span.first) + " to " + std::to_string(span.last());
}

std::string sectorsText(SectorSpan span) {
  if (span.count <= 1) return "sector " + std::to_string(span.first);
  return "sectors " + std::to_string(span.first) + " to " + std::to_string(span.last());
}

// Bytes a track keeps per disc sector on the disk, by its mode; an unknown mode keeps the
// size of the track before it, as the export reads it.
uint32_t storedSectorBytes(uint8_t mode, uint32_t previous) {
  const uint32_t bytes = trackSectorBytes(mode);
  return bytes != 0 ? bytes : previous;
}

// An image found at the start of a table entry (or a Simple FS unit).
struct FoundImage {
  uint32_t index = 0;
  ImageKind kind = ImageKind::None;
  SectorSpan extent;  // first sector .. title block (or the LSI partition's last sector)
  SectorSpan used;    // header and data as the header describes them
  std::array<uint8_t, kImageHeaderBytes> header{};
};

class Auditor {
 public:
  Auditor(LayoutContext& ctx, LayoutState& state, DiskAudit& audit)
      : ctx_(ctx), state_(state), audit_(audit) {}

  void run() {
    disk_ = diskSectors(ctx_);
    const DiskHeader header = readLayout(ctx_, state_);
    if (diskSignatureOf(header) == DiskSignature::Unknown) {
      // locateLayout found a header, so the table read in its place is what lacks one.
      sector(state_.tableAreaLba, "the partition table kept here carries no copier signature");
      return;
    }
    simpleFs_ = state_.diskKind == DiskKind::SimpleFs;
    inUse_ = state_.entriesInUse();
    const uint32_t held = simpleFs_ ? kSimpleFsAreaEntries : kTableAreaEntries;
    if (header.partitionCount > held) {
      sector(state_.tableAreaLba, "the disk header counts " +
                                      std::to_string(header.partitionCount) +
                                      " entries, the table has room for " + std::to_string(held));
    }
    if (simpleFs_) {
      checkSimpleFsTable();
      findSimpleFsImages();
    } else {
      checkFixedTable();
      findFixedImages();
    }
    checkImages();
    checkLsiPartitions();
  }

 private:
  void entry(uint32_t index, std::string text) {
    audit_.findings.push_back({AuditFinding::Where::Entry, index, std::move(text)});
  }
  void sector(uint64_t lba, std::string text) {
    audit_.findings.push_back({AuditFinding::Where::Sector, lba, std::move(text)});
  }
  std::string pastDisk() const { return "the disk has " + std::to_string(disk_) + " sectors"; }

  // ---- Disks with a fixed table (CD, DVD, auto-partition copiers) ---------------------------

  // In auto-size mode entry 0 only marks the mode: it has no sectors of its own.
  uint32_t firstEntry() const { return isAutoSizeTable(state_) ? 1 : 0; }
  bool relocated() const { return state_.tableAreaLba != state_.base(); }

  void checkFixedTable() {
    const SectorSpan front = layoutFront(state_);
    const SectorSpan table{state_.tableAreaLba, kTableAreaSectors};
    for (uint32_t i = firstEntry(); i < inUse_; ++i) {
      const SectorSpan span = entrySpan(state_, readPartitionEntry(state_, i));
      if (span.count == 0) continue;
      if (!withinDisk(span, disk_)) {
        entry(i,
              "reaches past the end of the disk (" + sectorsText(span) + "; " + pastDisk() + ")");
      }
      if (overlaps(span, front)) {
        entry(i, "overlaps the disk header and partition table (" + sectorsText(front) + ")");
      }
      // A relocated table lives inside partition 0; inside any other it is overwritten.
      if (relocated() && i != 0 && overlaps(span, table)) {
        entry(i,
              "overlaps the partition table kept at sector " + std::to_string(state_.tableAreaLba));
      }
      for (uint32_t j = i + 1; j < inUse_; ++j) {
        const SectorSpan other = entrySpan(state_, readPartitionEntry(state_, j));
        if (overlaps(span, other)) {
          entry(i, "overlaps entry " + std::to_string(j) + " (" + sectorsText(span) + " against " +
                       rangeText(other) + ")");
        }
      }
    }
    checkTableCopies();
    if (state_.diskKind == DiskKind::AutoPartition) checkRunMarks();
  }

  // The copier keeps a second copy of the table behind the first; a table too long for
  // that (relocated) has none.
  void checkTableCopies() {
    if (relocated() || inUse_ > kLargeTableEntries) return;
    for (uint32_t i = 0; i < inUse_; ++i) {
      const uint8_t* first = state_.tableArea.data() + kTableOffset + kEntryBytes * i;
      const uint8_t* copy = first + kTableCopyOffset;
      if (std::equal(first, first + kEntryBytes, copy)) continue;
      const PartitionEntry a = decodePartitionEntry(first);
      const PartitionEntry b = decodePartitionEntry(copy);
      std::string what;
      auto differ = [&](const char* field, int64_t x, int64_t y) {
        if (x == y) return;
        what += (what.empty() ? "" : ", ") + std::string(field) + " " + std::to_string(x) +
                " against " + std::to_string(y);
      };
      differ("size", a.sizeSectors, b.sizeSectors);
      differ("start", a.startLba, b.startLba);
      differ("run mark", a.runLength, b.runLength);
      if (what.empty()) what = "bytes not interpreted";
      entry(i, "the two copies of the table disagree (" + what + ")");
    }
  }

  // A run of n units carries the marks n, n-1, ... 1 on units that follow one another.
  void checkRunMarks() {
    for (uint32_t i = 0; i < inUse_;) {
      const int8_t mark = readPartitionEntry(state_, i).runLength;
      if (mark == 0) {
        ++i;
        continue;
      }
      if (mark < 0) {
        entry(i, "its run mark " + std::to_string(mark) + " is negative");
        ++i;
        continue;
      }
      const uint32_t units = static_cast<uint32_t>(mark);
      if (uint64_t{i} + units > inUse_) {
        entry(i, "its run of " + std::to_string(units) + " units reaches past the table's " +
                     std::to_string(inUse_) + " entries");
      }
      const uint32_t end = std::min<uint32_t>(i + units, inUse_);
      for (uint32_t j = i + 1; j < end; ++j) {
        const PartitionEntry e = readPartitionEntry(state_, j);
        const int expected = static_cast<int>(units - (j - i));
        if (e.runLength != expected) {
          entry(j, "its run mark is " + std::to_string(e.runLength) + ", the run from entry " +
                       std::to_string(i) + " gives it " + std::to_string(expected));
        }
        const SectorSpan before = entrySpan(state_, readPartitionEntry(state_, j - 1));
        if (entrySpan(state_, e).first != before.end()) {
          entry(j, "does not follow entry " + std::to_string(j - 1) +
                       " directly, but the run "
                       "from entry " +
                       std::to_string(i) + " takes both");
        }
      }
      i = end;
    }
  }

  // Every entry whose first sectors carry an image header: the list's rows, and any header
  // that lies where another row's image runs on.
  void findFixedImages() {
    for (uint32_t i = firstEntry(); i < inUse_; ++i) {
      // An entry without sectors, or one lying over the disk header (said above), holds no
      // image: at sector 0 a CD copier's disk header would pass for an image header.
      const SectorSpan span = entrySpan(state_, readPartitionEntry(state_, i));
      if (span.count == 0 || overlaps(span, layoutFront(state_))) continue;
      const uint64_t first = partitionStart(state_, i);
      const ImageKind kind = readImageKind(ctx_, state_, first);
      if (kind == ImageKind::None) continue;
      FoundImage image;
      image.index = i;
      image.kind = kind;
      image.header = state_.headerBuffer;
      const Extent x = usedExtent(ctx_, state_, i, kind, imageSize(image), false);
      image.extent = {first, x.lastSector >= first ? x.lastSector - first + 1 : 0};
      image.used = {first, kImageHeaderSectors + dataSectors(image)};
      if (state_.diskKind == DiskKind::AutoPartition &&
          readPartitionEntry(state_, i).runLength == 0) {
        entry(i, "holds an image, but its run mark says the unit is free");
      }
      images_.push_back(image);
    }
  }

  static int32_t imageSize(const FoundImage& image) {
    return imageSizeOf(image.kind, image.header.data());
  }

  // Disk sectors of data the header describes, behind the 4 header sectors.
  uint64_t dataSectors(const FoundImage& image) {
    switch (image.kind) {
      case ImageKind::Cd:
      case ImageKind::Iso: {
        const CdImageHeader h = decodeCdImageHeader(image.header.data());
        uint64_t sectors = 0;
        uint32_t bytes = 0;
        const size_t tracks = std::min<size_t>(h.trackCount, kHeaderArray);
        for (size_t t = 0; t < tracks; ++t) {
          bytes = storedSectorBytes(h.trackMode[t], bytes);
          if (h.trackEnd[t] < h.trackStart[t]) {
            entry(image.index, "track " + std::to_string(t + 1) + " of its image ends (" +
                                   std::to_string(h.trackEnd[t]) + ") before it starts (" +
                                   std::to_string(h.trackStart[t]) + ")");
            continue;
          }
          const uint64_t length = uint64_t{h.trackEnd[t]} - h.trackStart[t] + 1;
          sectors += (length * bytes + kSectorBytes - 1) / kSectorBytes;
        }
        return sectors;
      }
      case ImageKind::Dvd:
      case ImageKind::BluRay:
        return uint64_t{decodeDvdImageHeader(image.header.data()).sectorCount} * 4;
      default:
        return 0;  // an LSI partition's files are checked slot by slot
    }
  }

  // ---- Simple FS disks ------------------------------------------------------------------

  void checkSimpleFsTable() {
    owned_.assign(inUse_, 0);
    for (uint32_t j = 1; j < inUse_; ++j) {
      const SimpleFsEntry e = readSimpleFsEntry(state_, j);
      if (e.runUnits != 0 && e.ownerIndex < inUse_) ++owned_[e.ownerIndex];
    }
    for (uint32_t j = 1; j < inUse_; ++j) {
      if (!withinDisk(unitSpan(state_, j), disk_)) {
        entry(j, "this unit and the " + std::to_string(inUse_ - 1 - j) +
                     " after it in the table reach past the end of the disk (" + pastDisk() + ")");
        break;
      }
    }
    for (uint32_t j = 1; j < inUse_; ++j) {
      const SimpleFsEntry e = readSimpleFsEntry(state_, j);
      if (e.runUnits == 0) continue;
      const uint32_t owner = e.ownerIndex;
      if (owner == 0 || owner >= inUse_) {
        entry(j, "belongs to the run of entry " + std::to_string(owner) +
                     ", which lies outside the table");
        continue;
      }
      if (e.unitPosition == 0 || e.unitPosition > e.runUnits) {
        entry(j, "stands at place " + std::to_string(e.unitPosition) + " of a run of " +
                     std::to_string(e.runUnits) + " units");
      }
      if (owner == j) {
        checkRun(j, e);
        continue;
      }
      const SimpleFsEntry head = readSimpleFsEntry(state_, owner);
      if (head.runUnits == 0 || head.ownerIndex != owner) {
        entry(j, "belongs to the run of entry " + std::to_string(owner) + ", which starts no run");
      } else if (head.runUnits != e.runUnits) {
        entry(j, "counts " + std::to_string(e.runUnits) + " units in its run, entry " +
                     std::to_string(owner) + " counts " + std::to_string(head.runUnits));
      }
    }
  }

  // The run that starts at entry `head`: its owned units, and the links from unit to unit.
  void checkRun(uint32_t head, const SimpleFsEntry& e) {
    if (e.unitPosition != 1) {
      entry(head, "starts its own run but stands at place " + std::to_string(e.unitPosition));
    }
    const uint32_t owned = ownedUnits(head);
    if (owned != e.runUnits) {
      entry(head, "its run counts " + std::to_string(e.runUnits) + " units, but " +
                      std::to_string(owned) + " entries belong to it");
    }
    std::set<uint32_t> seen{head};
    uint32_t at = head;
    for (uint32_t place = 2; place <= e.runUnits; ++place) {
      const uint32_t next = readSimpleFsEntry(state_, at).nextIndex;
      if (next == 0 || next >= inUse_) {
        entry(at, "its link to the next unit of its run (" + std::to_string(next) +
                      ") leaves the table");
        return;
      }
      if (!seen.insert(next).second) {
        entry(at,
              "its link to the next unit of its run loops back to entry " + std::to_string(next));
        return;
      }
      const SimpleFsEntry n = readSimpleFsEntry(state_, next);
      if (n.runUnits == 0 || n.ownerIndex != head) {
        entry(at, "its link to the next unit of its run leads to entry " + std::to_string(next) +
                      ", which belongs to " +
                      (n.runUnits == 0 ? std::string("no run")
                                       : "the run of entry " + std::to_string(n.ownerIndex)));
        return;
      }
      if (n.unitPosition != place) {
        entry(next, "stands at place " + std::to_string(n.unitPosition) +
                        " of its run, its links put it at place " + std::to_string(place));
      }
      at = next;
    }
  }

  uint32_t ownedUnits(uint32_t head) const { return head < owned_.size() ? owned_[head] : 0; }

  // The rows of a Simple FS disk: every unit but a run's continuation units.
  void findSimpleFsImages() {
    for (uint32_t i = 1; i < inUse_; ++i) {
      const SimpleFsEntry e = readSimpleFsEntry(state_, i);
      if (e.runUnits != 0 && e.ownerIndex != i) continue;
      if (!withinDisk(unitSpan(state_, i), disk_)) continue;  // said once above
      const uint64_t first = partitionStart(state_, i);
      const ImageKind kind = readImageKind(ctx_, state_, first);
      if (kind == ImageKind::None) continue;
      FoundImage image;
      image.index = i;
      image.kind = kind;
      image.header = state_.headerBuffer;
      if (e.runUnits == 0) {
        entry(i, "holds an image, but its unit is marked free");
        continue;
      }
      const Extent x = usedExtent(ctx_, state_, i, kind, imageSize(image), false);
      image.extent = {first, x.lastSector >= first ? x.lastSector - first + 1 : 0};
      image.used = {first, kImageHeaderSectors + dataSectors(image)};
      if (kind != ImageKind::Lsi) checkRunRoom(image, e);
      images_.push_back(image);
    }
  }

  // The data of a run's image goes into its units one after the other; the title block sits
  // at the run's end, which lies in one of its units.
  void checkRunRoom(const FoundImage& image, const SimpleFsEntry& head) {
    const uint64_t last = image.extent.last();
    const uint64_t unitsStart = state_.base() + kSimpleFsFirstUnitOffset;
    if (image.extent.count == 0 || last < unitsStart) return;
    const uint32_t lastUnit = static_cast<uint32_t>((last - unitsStart) / kSimpleFsUnitSectors + 1);
    const uint64_t tail = unitSpan(state_, lastUnit).last() - last;
    const uint64_t units = std::min<uint64_t>(head.runUnits, ownedUnits(image.index));
    const uint64_t room = units * kSimpleFsUnitSectors;
    const uint64_t needs = image.used.count + 1 + tail;  // header, data, title block
    if (needs > room) {
      entry(image.index, "its image header describes " +
                             std::to_string(image.used.count - kImageHeaderSectors) +
                             " sectors of data, more than its run of " + counted(units, "unit") +
                             " holds before the title block at sector " + std::to_string(last));
    }
  }

  // ---- Every image -------------------------------------------------------------------------

  void checkImages() {
    const SectorSpan table{state_.tableAreaLba, kTableAreaSectors};
    for (const FoundImage& a : images_) {
      // An extent that ends before it starts comes from run marks already found wrong.
      if (a.kind == ImageKind::Lsi || a.extent.count == 0) continue;
      if (!withinDisk(a.extent, disk_)) {
        entry(a.index, "its image's extent (" + sectorsText(a.extent) +
                           ") reaches past the end of the disk (" + pastDisk() + ")");
      }
      if (!simpleFs_ && a.used.end() > a.extent.last()) {
        entry(a.index, "its image header describes " +
                           std::to_string(a.used.count - kImageHeaderSectors) +
                           " sectors of data, which run past its extent (" + sectorsText(a.extent) +
                           ", the title block at sector " + std::to_string(a.extent.last()) + ")");
      }
      if (!simpleFs_ && relocated() &&
          (overlaps(a.used, table) || overlaps({a.extent.last(), 1}, table))) {
        entry(a.index, "its image reaches into the partition table kept at sector " +
                           std::to_string(state_.tableAreaLba));
      }
    }
    if (simpleFs_) return;  // a unit belongs to one run: Simple FS images cannot meet
    for (const FoundImage& a : images_) {
      if (a.extent.count == 0) continue;
      const SectorSpan title{a.extent.last(), 1};
      for (const FoundImage& b : images_) {
        if (&a == &b) continue;
        if (a.kind != ImageKind::Lsi && overlaps(title, b.used)) {
          entry(a.index, "its title block (sector " + std::to_string(title.first) +
                             ") lies inside the image of entry " + std::to_string(b.index));
        } else if (a.index < b.index && overlaps(a.extent, b.extent)) {
          entry(a.index, "its image's extent (" + sectorsText(a.extent) +
                             ") reaches into the image of entry " + std::to_string(b.index));
        }
      }
    }
  }

  // ---- LSI partitions ----------------------------------------------------------------------

  void checkLsiPartitions() {
    std::map<uint32_t, lsi::LsiHeader> members;
    for (const FoundImage& image : images_) {
      if (image.kind != ImageKind::Lsi) continue;
      members[image.index] = lsi::decodeLsiHeader(image.header.data());
      checkLsiTable(image, members[image.index]);
    }
    checkLsiChain(members);
  }

  void checkLsiTable(const FoundImage& image, const lsi::LsiHeader& h) {
    const uint32_t index = image.index;
    if (h.partitionNumber != index || h.partitionNumberCopy != index) {
      entry(index, "its LSI header gives the partition number " +
                       std::to_string(h.partitionNumber) +
                       (h.partitionNumberCopy != h.partitionNumber
                            ? " and " + std::to_string(h.partitionNumberCopy)
                            : std::string()));
    }
    if (h.entryCount > lsi::kLsiMaxSlots) {
      entry(index, "its LSI table counts " + std::to_string(h.entryCount) +
                       " slots, it has room for " + std::to_string(lsi::kLsiMaxSlots));
    }
    const uint32_t slots = std::min(h.entryCount, lsi::kLsiMaxSlots);
    const uint64_t dataStart = image.extent.first + lsi::kLsiDataOffsetSectors;
    std::vector<std::pair<uint32_t, SectorSpan>> spans;
    uint32_t present = 0;
    for (uint32_t s = 1; s <= slots; ++s) {
      const lsi::LsiEntry e = lsi::decodeLsiEntry(image.header.data() + lsi::kLsiRecordBytes * s);
      if (e.present()) ++present;
      const std::string slot =
          "LSI slot " + std::to_string(s) + (e.present() ? " (" + e.name() + ")" : std::string());
      if (e.entryNumber != s) {
        entry(index, slot + " calls itself slot " + std::to_string(e.entryNumber));
      }
      const SectorSpan span{e.fileLba, e.occupiedSectors()};
      if (span.first < dataStart) {
        entry(index, slot + " starts at sector " + std::to_string(span.first) +
                         ", in front of the partition's file area at sector " +
                         std::to_string(dataStart));
      } else if (span.end() < span.first || span.last() > image.extent.last()) {
        entry(index, slot + " (" + sectorsText(span) +
                         ") reaches past its partition, which ends "
                         "at sector " +
                         std::to_string(image.extent.last()));
      }
      for (const auto& [other, before] : spans) {
        if (overlaps(span, before)) {
          entry(index, "LSI slots " + std::to_string(other) + " and " + std::to_string(s) +
                           " overlap (" + sectorsText(before) + " against " + rangeText(span) +
                           ")");
        }
      }
      spans.emplace_back(s, span);
    }
    if (h.activeFileCount != present) {
      entry(index, "its LSI header counts " + std::to_string(h.activeFileCount) +
                       " present files, its slots hold " + std::to_string(present));
    }
  }

  // The chain runs through nextPartition and back through previousPartition; every member
  // carries the chain's length.
  void checkLsiChain(const std::map<uint32_t, lsi::LsiHeader>& members) {
    auto linkText = [](uint32_t n) { return std::to_string(n); };
    for (const auto& [m, h] : members) {
      if (h.nextPartition != 0) {
        auto next = members.find(h.nextPartition);
        if (next == members.end()) {
          entry(m, "its next LSI partition " + linkText(h.nextPartition) + " holds no LSI table");
        } else if (next->second.previousPartition != m) {
          entry(m, "its next LSI partition " + linkText(h.nextPartition) +
                       " does not point back to it (its previous is " +
                       linkText(next->second.previousPartition) + ")");
        }
      }
      if (h.previousPartition != 0) {
        auto previous = members.find(h.previousPartition);
        if (previous == members.end()) {
          entry(m, "its previous LSI partition " + linkText(h.previousPartition) +
                       " holds no LSI table");
        } else if (previous->second.nextPartition != m) {
          entry(m, "its previous LSI partition " + linkText(h.previousPartition) +
                       " does not point on to it (its next is " +
                       linkText(previous->second.nextPartition) + ")");
        }
      }
    }

    std::set<uint32_t> walked;
    uint32_t firstHead = 0;
    auto walk = [&](uint32_t start, bool fromHead) {
      std::vector<uint32_t> chain;
      std::set<uint32_t> seen;
      for (uint32_t at = start;;) {
        seen.insert(at);
        walked.insert(at);
        chain.push_back(at);
        const uint32_t next = members.at(at).nextPartition;
        if (next == 0 || !members.count(next)) break;
        if (seen.count(next)) {
          entry(at, "the LSI chain loops: its next LSI partition " + linkText(next) +
                        " came before it");
          return;
        }
        at = next;
      }
      if (!fromHead) return;
      for (uint32_t m : chain) {
        const uint32_t length = members.at(m).chainLength;
        if (length != chain.size()) {
          entry(m, "its LSI chain length is " + std::to_string(length) + ", but its chain holds " +
                       counted(chain.size(), "partition"));
        }
      }
    };
    for (const auto& [m, h] : members) {
      if (h.previousPartition != 0) continue;
      if (firstHead != 0) {
        entry(m,
              "starts a second LSI chain (the first starts at entry " + linkText(firstHead) + ")");
      } else {
        firstHead = m;
      }
      walk(m, true);
    }
    // Members no chain start reaches: a chain without a start is a loop.
    for (const auto& [m, h] : members) {
      if (!walked.count(m)) walk(m, false);
    }
  }

  LayoutContext& ctx_;
  LayoutState& state_;
  DiskAudit& audit_;
  uint64_t disk_ = 0;
  bool simpleFs_ = false;
  uint32_t inUse_ = 0;
  std::vector<FoundImage> images_;
  std::vector<uint32_t> owned_;  // Simple FS: units that name each entry as their run's owner
};

}  // namespace

DiskAudit auditDisk(LayoutContext& outer, LayoutState& state) {
  DiskAudit audit;
  app::FlowDisk flow(outer);
  LayoutContext& ctx = flow.context();
  // A disk behind a bridge that takes no 16-byte commands is read with the 10-byte forms,
  // as the manager does; the caller's choice is restored afterwards.
  const bool shortCommands = ctx.device.useShortCommands;
  std::array<uint8_t, 16 * kSectorBytes> probe{};
  ctx.device.useShortCommands =
      ctx.commands.readSectorsFromDevice(ctx.device.address, kSectorBytes, 0, 16, probe.data(),
                                         false, false) != 0;
  audit.copierDisk = locateLayout(ctx, state);
  if (audit.copierDisk) Auditor(ctx, state, audit).run();
  ctx.device.useShortCommands = shortCommands;
  std::stable_sort(audit.findings.begin(), audit.findings.end(),
                   [](const AuditFinding& a, const AuditFinding& b) {
                     if (a.where != b.where) return a.where == AuditFinding::Where::Sector;
                     return a.number < b.number;
                   });
  return audit;
}

std::string findingLine(const AuditFinding& finding) {
  return (finding.where == AuditFinding::Where::Entry ? "entry " : "sector ") +
         std::to_string(finding.number) + ": " + finding.text;
}

}  // namespace dv::catalogue
