/*
 * Stands between a flow and a SectorCommands device and holds each sector it has read in a map
 * keyed by disk address, sector size and LBA. Reads copy held sectors and fetch each missing
 * stretch with one command, keeping what came back. Writes go to the device first and then replace
 * or drop held sectors through written. Capacity answers are remembered per address and form, but
 * only when the answer is nonzero. The bytes held stay within limitBytes_ because keep empties the
 * whole map when a new stretch would pass the limit.
 */
#include "scsi/read_cache.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace dv::scsi {

namespace {

// Adapter sits above target, and target above lun; for example, adapter 1, target 2, lun 0 gives
// 0x10200. Key compares this first, so every sector of one disk sits together in held_, and
// written relies on that.
uint32_t addressKey(DeviceAddress address) {
  return (uint32_t{address.adapter} << 16) | (uint32_t{address.target} << 8) | address.lun;
}

// One past the last LBA a 10-byte command can carry. lba 0xFFFFFFFF with count 1 sums to exactly
// this and passes; count 2 does not.
constexpr uint64_t kLimit10 = uint64_t{1} << 32;

}  // namespace

ReadCache::ReadCache(SectorCommands& device, uint64_t limitBytes)
    : device_(device), limitBytes_(limitBytes) {}

void ReadCache::clear() {
  held_.clear();
  bytesHeld_ = 0;
  capacity10_.clear();
  capacity16_.clear();
}

void ReadCache::readCapacity10(DeviceAddress address, uint32_t* sectorCount, uint32_t* sectorSize) {
  // operator[] adds an unknown entry here, so a zero answer must be erased again.
  Capacity& known = capacity10_[addressKey(address)];
  if (!known.known) {
    uint32_t count = 0, size = 0;
    device_.readCapacity10(address, &count, &size);
    // Either field being nonzero counts as an answer.
    known = {count != 0 || size != 0, count, size};
    if (!known.known) capacity10_.erase(addressKey(address));  // no answer: ask again
    if (sectorCount != nullptr) *sectorCount = count;
    if (sectorSize != nullptr) *sectorSize = size;
    return;
  }
  if (sectorCount != nullptr) *sectorCount = static_cast<uint32_t>(known.count);
  if (sectorSize != nullptr) *sectorSize = known.size;
}

void ReadCache::readCapacity16(DeviceAddress address, uint64_t* sectorCount, uint32_t* sectorSize) {
  Capacity& known = capacity16_[addressKey(address)];
  if (!known.known) {
    uint64_t count = 0;
    uint32_t size = 0;
    device_.readCapacity16(address, &count, &size);
    known = {count != 0 || size != 0, count, size};
    if (!known.known) capacity16_.erase(addressKey(address));
    if (sectorCount != nullptr) *sectorCount = count;
    if (sectorSize != nullptr) *sectorSize = size;
    return;
  }
  if (sectorCount != nullptr) *sectorCount = known.count;
  if (sectorSize != nullptr) *sectorSize = known.size;
}

void ReadCache::keep(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                     const uint8_t* data) {
  // The product is taken in 64 bits so that a large count times the sector size cannot wrap.
  const uint64_t bytes = uint64_t{count} * sectorSize;
  // A stretch bigger than the whole limit is not kept, and what is held stays.
  if (bytes > limitBytes_) return;
  // Everything is dropped at once, not the oldest entries; this is why read copies held sectors
  // out before it keeps anything.
  if (bytesHeld_ + bytes > limitBytes_) {
    held_.clear();
    bytesHeld_ = 0;
  }
  const uint32_t key = addressKey(address);
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t>& sector = held_[Key{key, sectorSize, lba + i}];
    // Only a new entry adds bytes; a replaced one has the same size, because the size is part of
    // the key.
    if (sector.empty()) bytesHeld_ += sectorSize;
    sector.assign(data + size_t{i} * sectorSize, data + size_t{i + 1} * sectorSize);
  }
}

void ReadCache::written(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                        const uint8_t* data, bool worked) {
  const uint32_t key = addressKey(address);
  auto drop = [&](Key from, Key to) {  // [from, to)
    auto first = held_.lower_bound(from);
    auto last = held_.lower_bound(to);
    for (auto it = first; it != last; ++it) bytesHeld_ -= it->second.size();
    held_.erase(first, last);
  };
  drop(Key{key, sectorSize, lba}, Key{key, sectorSize, lba + count});
  // This call and the next drop every other sector size of this disk: sizes below sectorSize, then
  // sizes above it up to the next address key. Only the other LBAs in this sector size survive.
  drop(Key{key, 0, 0}, Key{key, sectorSize, 0});
  drop(Key{key, sectorSize + 1, 0}, Key{key + 1, 0, 0});
  // What a failed write left on the disk is not known: the next read asks the disk.
  if (worked && data != nullptr) keep(address, sectorSize, lba, count, data);
}

int ReadCache::read(Form form, DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                    uint32_t count, uint8_t* buffer, bool report, bool shortCommand,
                    bool fromDevice) {
  auto send = [&](uint64_t from, uint32_t n, uint8_t* into) {
    if (form == Form::Ten) {
      return device_.readSectors10(address, sectorSize, static_cast<uint32_t>(from),
                                   static_cast<uint16_t>(n), into, report);
    }
    return fromDevice
               ? device_.readSectorsFromDevice(address, sectorSize, from, n, into, report,
                                               shortCommand)
               : device_.readSectors(address, sectorSize, from, n, into, report, shortCommand);
  };
  // The wide form with shortCommand also obeys the 10-byte LBA limit.
  const bool tenByte = form == Form::Ten || shortCommand;
  const uint64_t bytes = uint64_t{count} * sectorSize;
  // What the disk would refuse, or a read cut into pieces would not ask the same way, goes
  // to the disk as it is and is not kept.
  if (buffer == nullptr || count == 0 || sectorSize == 0 || count > 0xFFFF || bytes > 0xFFFFFFFFu ||
      (tenByte && lba + count > kLimit10)) {
    // Nothing is kept here, so a refused or unkeepable request goes to the device unchanged every
    // time.
    return send(lba, count, buffer);
  }
  // Held copies are skipped, but a successful answer still replaces them.
  if (fromDevice) {
    const int result = send(lba, count, buffer);
    if (result == 0) keep(address, sectorSize, lba, count, buffer);
    return result;
  }

  const uint32_t key = addressKey(address);
  // The pointer stays valid only until the next keep, which may empty the map.
  auto heldAt = [&](uint32_t i) {
    auto it = held_.find(Key{key, sectorSize, lba + i});
    return it == held_.end() ? nullptr : it->second.data();
  };
  // Held sectors are copied out first (keeping a stretch may drop them at the limit); the
  // missing stretches are each read with one command.
  for (uint32_t i = 0; i < count;) {
    if (const uint8_t* sector = heldAt(i)) {
      std::memcpy(buffer + size_t{i} * sectorSize, sector, sectorSize);
      ++i;
      continue;
    }
    // Grows the run of missing sectors. With count 5 and sectors 1 and 3 held, the loop reads 0,
    // copies 1, reads 2, copies 3 and reads 4, which makes three commands.
    uint32_t n = 1;
    while (i + n < count && heldAt(i + n) == nullptr) ++n;
    uint8_t* into = buffer + size_t{i} * sectorSize;
    // On failure the whole buffer is zeroed, held sectors too, as a failed device read would leave
    // it; stretches kept earlier stay held.
    if (send(lba + i, n, into) != 0) {
      std::memset(buffer, 0, bytes);
      return -1;
    }
    keep(address, sectorSize, lba + i, n, into);
    i += n;
  }
  return 0;
}

int ReadCache::readSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba,
                             uint16_t count, uint8_t* buffer, bool report) {
  // The 10-byte form always checks the short LBA limit.
  return read(Form::Ten, address, sectorSize, lba, count, buffer, report, true, false);
}

int ReadCache::readSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                           uint8_t* buffer, bool report, bool shortCommand) {
  return read(Form::Wide, address, sectorSize, lba, count, buffer, report, shortCommand, false);
}

int ReadCache::readSectorsFromDevice(DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                                     uint32_t count, uint8_t* buffer, bool report,
                                     bool shortCommand) {
  return read(Form::Wide, address, sectorSize, lba, count, buffer, report, shortCommand, true);
}

void ReadCache::prefetch(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                         bool shortCommand) {
  // The data lands in a buffer that is thrown away, with report off, and the result is ignored;
  // only what keep stores matters.
  std::vector<uint8_t> scratch(size_t{count} * sectorSize);
  read(Form::Wide, address, sectorSize, lba, count, scratch.data(), false, shortCommand, false);
}

bool ReadCache::readHeld(DeviceAddress address, uint32_t sectorSize, uint64_t lba, uint32_t count,
                         uint8_t* buffer) {
  // Every sector is checked before anything is copied, so a partial hit leaves the buffer
  // untouched.
  const uint32_t key = addressKey(address);
  for (uint32_t i = 0; i < count; ++i) {
    if (!held_.contains(Key{key, sectorSize, lba + i})) return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t>& sector = held_.find(Key{key, sectorSize, lba + i})->second;
    std::memcpy(buffer + size_t{i} * sectorSize, sector.data(), sectorSize);
  }
  return true;
}

void ReadCache::prefetch(DeviceAddress address, uint32_t sectorSize,
                         std::span<const SectorExtent> extents, bool shortCommand) {
  if (sectorSize == 0) return;
  const uint32_t key = addressKey(address);
  // Each extent's sectors that are neither held nor asked for by an extent before it, in
  // stretches. Extents the disk would refuse, or a read would not keep, are left out, as is
  // whatever would pass the cache's limit.
  std::vector<SectorExtent> stretches;
  // LBAs already put in a stretch, so that overlapping extents ask for a sector only once.
  std::set<uint64_t> asked;
  uint64_t bytes = 0;
  for (const SectorExtent& extent : extents) {
    const uint64_t extentBytes = uint64_t{extent.count} * sectorSize;
    if (extent.count == 0 || extent.count > 0xFFFF || extentBytes > 0xFFFFFFFFu ||
        (shortCommand && extent.lba + extent.count > kLimit10)) {
      continue;
    }
    // The extent's full size is tested, though only its missing sectors add to bytes; hitting the
    // limit stops every later extent too.
    if (bytes + extentBytes > limitBytes_) break;
    auto missing = [&](uint64_t lba) {
      return !held_.contains(Key{key, sectorSize, lba}) && !asked.contains(lba);
    };
    for (uint64_t lba = extent.lba; lba < extent.lba + extent.count;) {
      if (!missing(lba)) {
        ++lba;
        continue;
      }
      // For extents {10,4} and {12,4} with nothing held, the first gives the stretch {10,4}; in
      // the second, 12 and 13 are already asked, so it gives {14,2}.
      uint64_t end = lba + 1;
      while (end < extent.lba + extent.count && missing(end)) ++end;
      for (uint64_t s = lba; s < end; ++s) asked.insert(s);
      stretches.push_back({lba, static_cast<uint32_t>(end - lba)});
      bytes += (end - lba) * sectorSize;
      lba = end;
    }
  }
  if (stretches.empty()) return;

  // One scratch buffer is carved into the stretches in order.
  std::vector<uint8_t> scratch(bytes);
  std::vector<BatchRead> reads;
  reads.reserve(stretches.size());
  size_t at = 0;
  for (const SectorExtent& stretch : stretches) {
    reads.push_back({stretch.lba, stretch.count, scratch.data() + at, -1});
    at += size_t{stretch.count} * sectorSize;
  }
  // The device may send all the reads before it waits for any answer, or run them one by one.
  device_.readBatch(address, sectorSize, reads, shortCommand);
  for (const BatchRead& read : reads) {
    // Only the members that worked are kept.
    if (read.result == 0) keep(address, sectorSize, read.lba, read.count, read.buffer);
  }
}

int ReadCache::writeSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba,
                              uint16_t count, const uint8_t* buffer) {
  // The write goes out before the cache changes, so written knows whether the bytes reached the
  // disk.
  const int result = device_.writeSectors10(address, sectorSize, lba, count, buffer);
  written(address, sectorSize, lba, count, buffer, result == 0);
  return result;
}

int ReadCache::writeSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                            uint32_t count, const uint8_t* buffer, bool shortCommand) {
  const int result = device_.writeSectors(address, sectorSize, lba, count, buffer, shortCommand);
  // A failed write still drops the sectors it covered.
  written(address, sectorSize, lba, count, buffer, result == 0);
  return result;
}

}  // namespace dv::scsi
