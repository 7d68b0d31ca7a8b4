#include "scsi/disk_commands.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "scsi/sense_table.h"

namespace dv::scsi {

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kVitalProductData = 0x01;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kServiceActionIn16 = 0x9E;
constexpr uint8_t kReadCapacity16Action = 0x10;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kWrite16 = 0x8A;

// The bridge boards hide their family and board codes in one of these pages.
constexpr uint8_t kBridgePages[] = {0x83, 0x50, 0xC3};

constexpr const char* kErrorCaption = "Error";

uint32_t addressKey(DeviceAddress address) {
  return (uint32_t{address.adapter} << 16) | (uint32_t{address.target} << 8) | address.lun;
}

// A fixed-width INQUIRY field as the caller's C buffer held it: the raw bytes, trailing
// blanks kept, ending at the first NUL.
std::string fieldText(const uint8_t* field, size_t length) {
  size_t n = 0;
  while (n < length && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

bool hasText(const uint8_t* data, size_t offset, const char* text) {
  return std::memcmp(data + offset, text, std::strlen(text)) == 0;
}

bool hasAny(const uint8_t* data, size_t offset, std::initializer_list<const char*> texts) {
  for (const char* text : texts) {
    if (hasText(data, offset, text)) return true;
  }
  return false;
}

// Which bridge board a vital product data page names and where its model text sits.
struct BoardMatch {
  int rule = 0;  // 0: no board recognised
  size_t modelOffset = 0;
  size_t modelLength = 0;
};

// The rules are tried in order and a later match overrides an earlier one: some boards
// carry more than one family code and the later rule knows the longer model text.
BoardMatch matchBridgeBoard(const uint8_t* d) {
  BoardMatch match;
  auto set = [&](int rule, size_t offset, size_t length) { match = {rule, offset, length}; };
  if (hasText(d, 44, "QM41") && hasAny(d, 49, {"TLVX", "DWKE", "HNRU"})) set(1, 44, 12);
  if (hasText(d, 44, "QM58") && hasText(d, 49, "ZOY")) set(2, 44, 12);
  if (hasText(d, 44, "QM43") && hasAny(d, 49, {"TLVX", "PF2J"})) set(3, 44, 14);
  if (hasText(d, 44, "QM44") && hasAny(d, 49, {"TLVX", "YKTA"})) set(4, 44, 14);
  if (hasText(d, 44, "QM46") && (hasAny(d, 48, {"E5NL", "VB8 "}) || hasText(d, 49, "9V3K"))) {
    set(5, 44, 14);
  }
  if (!hasText(d, 44, "QM46")) {
    if (hasText(d, 56, "QM46")) {
      if (hasAny(d, 60, {"GX3P", "E5NL", "VB8 "})) set(6, 24, 12);
    } else if (hasText(d, 24, "QM46")) {
      if (hasAny(d, 28, {"GX3P", "E5NL", "VB8 "})) set(6, 24, 12);
      if (hasText(d, 29, "9V3K")) set(6, 24, 13);
    }
  }
  return match;
}

// Sense data of our own for a command refused before it was sent, in the fixed format a
// device would use, so the error box has something true to say.
void refuse(ExecRequest& request, uint8_t code) {
  request.status = kStatusError;
  request.sense.fill(0);
  request.sense[0] = 0x70;
  request.sense[2] = 0x05;  // illegal request
  request.sense[7] = 10;
  request.sense[12] = code;
}

constexpr uint8_t kLbaOutOfRange = 0x21;
constexpr uint8_t kInvalidFieldInCdb = 0x24;

}  // namespace

DiskCommands::DiskCommands(Transport& transport, MessagePort& messages)
    : transport_(transport), messages_(messages) {}

int DiskCommands::scsiVersion(DeviceAddress address) const {
  auto found = scsiVersions_.find(addressKey(address));
  return found == scsiVersions_.end() ? -1 : found->second;
}

uint8_t DiskCommands::lunBits(DeviceAddress address) const {
  if (address.lun == 0) return 0;
  // Before its own inquiry a LUN is taken to speak the version of LUN 0 of its target.
  int version = scsiVersion(address);
  if (version < 0) version = scsiVersion({address.adapter, address.target, 0});
  // Bits 5-7 of byte 1 carried the LUN up to SCSI-2; today they are RDPROTECT / WRPROTECT
  // and current targets refuse the command. Like Linux, send them only to versions 1 and 2
  // (0 claims no standard at all).
  if (version != 1 && version != 2) return 0;
  return static_cast<uint8_t>((address.lun & 0x07) << 5);
}

void DiskCommands::prepare(ExecRequest& request, DeviceAddress address, uint8_t flags,
                           uint8_t* buffer, uint32_t length, uint8_t cdbLength) {
  request = ExecRequest{};
  request.commandCode = kRequestExecute;
  request.hostAdapter = address.adapter;
  request.target = address.target;
  request.lun = address.lun;
  request.flags = flags;
  request.buffer = buffer;
  request.bufferLength = length;
  request.senseLength = kSenseLength;
  request.cdbLength = cdbLength;
}

bool DiskCommands::execute(ExecRequest& request, Wait wait) {
  transport_.sendRequest(request);
  return finished(request, wait);
}

bool DiskCommands::finished(ExecRequest& request, Wait wait) {
  // A transport may hand the block back still pending; the status byte or the first sense
  // byte tells when it is done. Only a pending request is waited on: one that has completed
  // (ours always has) costs no sleep at all.
  while (request.status == kStatusPending && request.sense[0] == 0) {
    if (wait == Wait::Sleep) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
  return request.status == kStatusCompleted;
}

int DiskCommands::adapterCount() {
  adapterBlock_ = AdapterInquiryRequest{};
  adapterBlock_.hostAdapter = 0;
  transport_.sendRequest(adapterBlock_);
  while (adapterBlock_.status == kStatusPending) std::this_thread::yield();
  return adapterBlock_.status == kStatusCompleted ? adapterBlock_.adapterCount : 0;
}

std::string DiskCommands::adapterName(int adapter) {
  if (adapter < 0 || adapter > 0xFF) return {};
  adapterBlock_ = AdapterInquiryRequest{};
  adapterBlock_.hostAdapter = static_cast<uint8_t>(adapter);
  transport_.sendRequest(adapterBlock_);
  while (adapterBlock_.status == kStatusPending) std::this_thread::yield();
  // The identifier is a fixed 16-byte field; drivers pad it with NULs, blanks or junk.
  std::string name;
  for (uint8_t c : adapterBlock_.adapterId) {
    if (c < 0x20 || c >= 0x80) break;
    name.push_back(static_cast<char>(c));
  }
  return name;
}

void DiskCommands::inquiryDevice(DeviceAddress address, DeviceIdentity& identity) {
  identity.bridgeKind = 0;
  ExecRequest& request = inquiryBlock_;
  inquiryData_.fill(0);
  prepare(request, address, kFlagDataIn, inquiryData_.data(), kInquiryLength, 6);
  request.cdb[0] = kInquiry;
  request.cdb[1] = lunBits(address);
  request.cdb[4] = kInquiryLength;
  if (!execute(request, Wait::Sleep)) {
    identity.vendor.clear();
    identity.deviceType = -1;
    identity.scsiVersion = 0;
    scsiVersions_.erase(addressKey(address));
    return;
  }
  const uint8_t* d = inquiryData_.data();
  identity.deviceType = d[0] & 0x1F;
  identity.scsiVersion = d[2] & 0x07;
  scsiVersions_[addressKey(address)] = identity.scsiVersion;

  if (hasText(d, 44, "QM41")) {
    if (hasText(d, 49, "TLVX")) identity.bridgeKind = 1;
    if (hasText(d, 49, "DWKE")) identity.bridgeKind = 2;
    if (hasText(d, 49, "HNRU")) identity.bridgeKind = 3;
  }
  if (identity.bridgeKind > 0) {
    // The bridge puts the identity of the disk behind it in a second record from byte 48.
    identity.vendor = fieldText(d + 56, 8);
    identity.product = fieldText(d + 64, 16);
    identity.revision = fieldText(d + 80, 4);
    identity.model = fieldText(d + 44, 12);
  } else {
    identity.vendor = fieldText(d + 8, 8);
    identity.product = fieldText(d + 16, 16);
    identity.revision = fieldText(d + 32, 4);
  }
}

void DiskCommands::inquiryBridge(DeviceAddress address, int& bridgeKind, std::string& model) {
  BoardMatch match;
  for (uint8_t page : kBridgePages) {
    ExecRequest& request = bridgeBlock_;
    bridgeData_.fill(0);
    prepare(request, address, kFlagDataIn, bridgeData_.data(), kInquiryLength, 6);
    request.cdb[0] = kInquiry;
    request.cdb[1] = static_cast<uint8_t>(lunBits(address) | kVitalProductData);
    request.cdb[2] = page;
    request.cdb[4] = kInquiryLength;
    // A refused page says nothing about the board, whatever the buffer holds.
    match = execute(request, Wait::Sleep) ? matchBridgeBoard(bridgeData_.data()) : BoardMatch{};
    if (match.rule > 0) break;
  }
  bridgeKind = match.rule;
  if (match.modelLength > 0) {
    model = fieldText(bridgeData_.data() + match.modelOffset, match.modelLength);
  }
}

void DiskCommands::readCapacity10(DeviceAddress address, uint32_t* sectorCount,
                                  uint32_t* sectorSize) {
  ExecRequest& request = capacity10Block_;
  capacity10Data_.fill(0);
  prepare(request, address, kFlagDataIn, capacity10Data_.data(), capacity10Data_.size(), 10);
  request.cdb[0] = kReadCapacity10;
  request.cdb[1] = lunBits(address);
  uint32_t count = 0;
  uint32_t size = 0;
  if (execute(request, Wait::Sleep)) {
    uint32_t lastLba = getBe32(&capacity10Data_[0]);
    // 32-bit on purpose: a disk above 2 TiB answers 0xFFFFFFFF, which makes the count 0,
    // the sign to ask READ CAPACITY(16).
    if (lastLba != 0) count = lastLba + 1;
    size = getBe32(&capacity10Data_[4]);
  }
  if (sectorCount != nullptr) *sectorCount = count;
  if (sectorSize != nullptr) *sectorSize = size;
}

void DiskCommands::readCapacity16(DeviceAddress address, uint64_t* sectorCount,
                                  uint32_t* sectorSize) {
  ExecRequest& request = capacity16Block_;
  capacity16Data_.fill(0);
  prepare(request, address, kFlagDataIn, capacity16Data_.data(), capacity16Data_.size(), 16);
  request.cdb[0] = kServiceActionIn16;
  // Without the service action and the allocation length real targets refuse the command.
  request.cdb[1] = kReadCapacity16Action;
  putBe32(&request.cdb[10], static_cast<uint32_t>(capacity16Data_.size()));
  uint64_t count = 0;
  uint32_t size = 0;
  if (execute(request, Wait::Sleep)) {
    uint64_t lastLba = getBe64(&capacity16Data_[0]);
    if (lastLba != 0) count = lastLba + 1;
    size = uint32_t{capacity16Data_[10]} * 256 + capacity16Data_[11];
  }
  if (sectorCount != nullptr) *sectorCount = count;
  if (sectorSize != nullptr) *sectorSize = size;
}

bool DiskCommands::buildTransfer(ExecRequest& request, DeviceAddress address, bool write,
                                 uint32_t sectorSize, uint64_t lba, uint32_t count, uint8_t* buffer,
                                 bool longForm) const {
  uint64_t bytes = uint64_t{count} * sectorSize;
  prepare(request, address, write ? kFlagDataOut : kFlagDataIn, buffer,
          static_cast<uint32_t>(bytes), longForm ? 16 : 10);
  // The CDBs carry 16 bits of count (and the 10-byte ones 32 bits of LBA); sending the low
  // bits alone would read or write other sectors than asked, so such a call fails instead.
  uint8_t refusal = 0;
  if (count > 0xFFFF || bytes > 0xFFFFFFFFu) refusal = kInvalidFieldInCdb;
  if (!longForm && lba > 0xFFFFFFFFu) refusal = kLbaOutOfRange;
  if (refusal != 0) {
    refuse(request, refusal);
    return false;
  }
  if (longForm) {
    request.cdb[0] = write ? kWrite16 : kRead16;
    request.cdb[1] = lunBits(address);
    putBe64(&request.cdb[2], lba);
    putBe16(&request.cdb[12], static_cast<uint16_t>(count));
  } else {
    request.cdb[0] = write ? kWrite10 : kRead10;
    request.cdb[1] = lunBits(address);
    putBe32(&request.cdb[2], static_cast<uint32_t>(lba));
    putBe16(&request.cdb[7], static_cast<uint16_t>(count));
  }
  return true;
}

int DiskCommands::transfer(ExecRequest& request, DeviceAddress address, bool write,
                           uint32_t sectorSize, uint64_t lba, uint32_t count, uint8_t* buffer,
                           bool longForm, bool report) {
  uint64_t bytes = uint64_t{count} * sectorSize;
  // Clear first, so that every way out of a failed read leaves zeros.
  if (!write && buffer != nullptr) std::memset(buffer, 0, bytes);
  const char* operation = write ? kWriteOperation : kReadOperation;
  bool showError = write || report;
  if (!buildTransfer(request, address, write, sectorSize, lba, count, buffer, longForm)) {
    if (showError) reportCommandError(request, operation);
    return -1;
  }
  if (execute(request, Wait::Yield)) return 0;
  // A device may have moved part of the data before it failed.
  if (!write && buffer != nullptr) std::memset(buffer, 0, bytes);
  if (showError) reportCommandError(request, operation);
  return -1;
}

void DiskCommands::readBatch(DeviceAddress address, uint32_t sectorSize, std::span<BatchRead> reads,
                             bool shortCommand) {
  // A block per read, all in flight together; the single reads' blocks are left alone.
  std::vector<ExecRequest> blocks;
  std::vector<BatchRead*> sent;
  blocks.reserve(reads.size());
  for (BatchRead& read : reads) {
    const uint64_t bytes = uint64_t{read.count} * sectorSize;
    if (read.buffer != nullptr) std::memset(read.buffer, 0, bytes);
    ExecRequest request;
    read.result = -1;
    if (!buildTransfer(request, address, false, sectorSize, read.lba, read.count, read.buffer,
                       !shortCommand)) {
      continue;  // refused, as the single read refuses it; nothing sent
    }
    blocks.push_back(request);
    sent.push_back(&read);
  }
  if (blocks.empty()) return;
  transport_.sendRequests(blocks);
  for (size_t i = 0; i < blocks.size(); ++i) {
    BatchRead& read = *sent[i];
    if (finished(blocks[i], Wait::Yield)) {
      read.result = 0;
    } else if (read.buffer != nullptr) {
      std::memset(read.buffer, 0, uint64_t{read.count} * sectorSize);
    }
  }
}

int DiskCommands::readSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba,
                                uint16_t count, uint8_t* buffer, bool report) {
  return transfer(read10Block_, address, false, sectorSize, lba, count, buffer, false, report);
}

int DiskCommands::writeSectors10(DeviceAddress address, uint32_t sectorSize, uint32_t lba,
                                 uint16_t count, const uint8_t* buffer) {
  // The block's buffer pointer serves both directions; an out transfer only reads it.
  return transfer(write10Block_, address, true, sectorSize, lba, count,
                  const_cast<uint8_t*>(buffer), false, true);
}

int DiskCommands::readSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                              uint32_t count, uint8_t* buffer, bool report, bool shortCommand) {
  return transfer(readBlock_, address, false, sectorSize, lba, count, buffer, !shortCommand,
                  report);
}

int DiskCommands::writeSectors(DeviceAddress address, uint32_t sectorSize, uint64_t lba,
                               uint32_t count, const uint8_t* buffer, bool shortCommand) {
  return transfer(writeBlock_, address, true, sectorSize, lba, count, const_cast<uint8_t*>(buffer),
                  !shortCommand, true);
}

std::string DiskCommands::commandErrorText(uint8_t key, uint8_t code, uint8_t qualifier,
                                           const char* operation) {
  std::string text;
  if (operation != nullptr) {
    text += operation;
    text += "\n\n";
  }
  char codes[64];
  std::snprintf(codes, sizeof codes, "Error Code = %02xh / %02xh / %02xh\n\n", key, code,
                qualifier);
  text += codes;
  text += senseText(key, code, qualifier);
  return text;
}

void DiskCommands::reportCommandError(const ExecRequest& request, const char* operation) {
  ++reportedFailures_;
  uint8_t key = request.sense[2] & 0x0F;
  uint8_t code = request.sense[12];
  uint8_t qualifier = request.sense[13];
  messages_.showMessage(commandErrorText(key, code, qualifier, operation), kErrorCaption,
                        kBoxError);
}

}  // namespace dv::scsi
