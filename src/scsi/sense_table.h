// The sense text table: what the command error box says for a sense key, additional sense
// code and qualifier. Rows are searched in order and the first match wins; 0xFF in a row
// matches any value, and the last row matches everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dv::scsi {

struct SenseTextRow {
  uint8_t key;
  uint8_t code;
  uint8_t qualifier;
  const char* text;
};

constexpr uint8_t kSenseAny = 0xFF;

// Every row, in search order.
std::span<const SenseTextRow> senseTextTable();

// The text of the first row matching the three values; "Unknown error" when only the last
// row does.
const char* senseText(uint8_t key, uint8_t code, uint8_t qualifier);

}  // namespace dv::scsi
