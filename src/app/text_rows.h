// The numbered texts and device type names as compiled-in rows, and the two searches over
// them. TextTable is the way the program reads them; the row-level functions are here so the
// searches can be checked on small hand-made tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/language.h"

namespace dv::app {

// One numbered text, UTF-8, indexed by Language.
struct TextRow {
  int32_t id;
  const char* text[3];
};

// The last row of a text table: id -1, "?????", the answer for every unknown id.
constexpr int32_t kFallbackTextId = -1;
constexpr size_t kTextRowCount = 101;

std::span<const TextRow> textRows();

// The first id that is not greater than every id before it, walking up to the id -1 row.
std::optional<int32_t> findOutOfOrderId(std::span<const TextRow> rows);

// Binary search over the whole table (the -1 row included, as the copier tools always did);
// an id that is not found gives the last row. `rows` must not be empty.
const TextRow& findTextRow(std::span<const TextRow> rows, int32_t id);

// 255 in either column matches anything; each list ends with a (255, 255) fallback.
constexpr int kAnyDeviceType = 255;

struct DeviceTypeRow {
  int type;
  int subType;
  const char* name;
};

std::span<const DeviceTypeRow> deviceTypeRows(Language language);

// The first row whose type is 255, or equals `type` with a sub-type of 255 or `subType`.
// Empty text when no row matches (a list without its fallback row).
const char* findDeviceTypeName(std::span<const DeviceTypeRow> rows, int type, int subType);

}  // namespace dv::app
