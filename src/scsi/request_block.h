// ASPI-style request blocks: everything above the transport speaks these. They are plain
// in-memory records (never cast over bytes that travel anywhere).
#pragma once

#include <array>
#include <cstdint>

namespace dv::scsi {

enum RequestCode : uint8_t {
  kRequestAdapterInquiry = 0,
  kRequestExecute = 2,
};

enum RequestStatus : uint8_t {
  kStatusPending = 0,
  kStatusCompleted = 1,
  kStatusError = 4,
  kStatusNoDevice = 0x82,
  kStatusTooBig = 0xE6,  // the request is larger than the adapter can carry
};

enum RequestFlags : uint8_t {
  kFlagDataIn = 0x08,   // device to host
  kFlagDataOut = 0x10,  // host to device
};

constexpr uint8_t kSenseLength = 14;

// Execute-command block (80 bytes in its published form: 14-byte sense area + 2 spare).
struct ExecRequest {
  uint8_t commandCode = kRequestExecute;
  uint8_t status = kStatusPending;
  uint8_t hostAdapter = 0;
  uint8_t flags = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  uint32_t bufferLength = 0;
  uint8_t* buffer = nullptr;
  uint8_t senseLength = 0;
  uint8_t cdbLength = 0;
  uint8_t hostStatus = 0;
  uint8_t targetStatus = 0;
  std::array<uint8_t, 16> cdb{};
  std::array<uint8_t, 16> sense{};
};

// Host adapter inquiry block (60 bytes in its published form).
struct AdapterInquiryRequest {
  uint8_t commandCode = kRequestAdapterInquiry;
  uint8_t status = kStatusPending;
  uint8_t hostAdapter = 0;
  uint8_t flags = 0;
  uint8_t adapterCount = 0;
  uint8_t scsiId = 0;
  std::array<uint8_t, 16> managerId{};
  std::array<uint8_t, 16> adapterId{};
  std::array<uint8_t, 16> adapterParameters{};
};

}  // namespace dv::scsi
