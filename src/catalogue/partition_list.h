// The manager window's partition list: building one row per partition or run of units,
// and the buttons that suit the selected row (the window's handlers that open, refresh and
// page it are in manager_handlers.h). Plain C++ over ManagerView; the Qt window and the CLI supply
// the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/layout.h"
#include "catalogue/manager_view.h"
#include "catalogue/records.h"
#include "catalogue/title_editor.h"

namespace dv::catalogue {

inline constexpr uint32_t kRowLimitDl = 217;
inline constexpr uint32_t kRowLimit = 223;
inline constexpr uint32_t kPageEntries = 100;
inline constexpr size_t kMaxSimpleFsRows = 8192;
inline constexpr int32_t kBluRayDlSectors = 12800000;

enum class PartitionKindCode : int {
  SimpleFs = 0,
  DlPartitions = 1,
  DvdPartitions = 2,
  CdPartitionsOnDvdCopier = 3,
  AutoPartitions = 4,
};

// The manager window's own state, one object for the life of the program.
struct ManagerState {
  bool managerShown = false;   // the main window waits while it is set
  bool firstLoad = false;      // set by the main window before it opens the manager
  bool firstShowDone = false;  // the first showing ran (later showings do nothing)
  PartitionKindCode partitionKindCode = PartitionKindCode::SimpleFs;
  uint8_t currentPage = 0;  // Simple FS: 0 while the list is first built, then 1..pageCount
  uint8_t pageCount = 0;
  uint32_t capturedPartitionCount = 0;  // taken during the first Simple FS load
  uint32_t selectedSimpleFsIndex = 0;
  bool paging = false;    // a page change is rebuilding the list
  bool fullPage = false;  // the last page check found no room on the page
  bool autoSizeMode = false;
  // List builds running: a build lets the window handle clicks between rows, and a second
  // build started from one of them would interleave its rows with the first one's. A count,
  // so that a build inside another (a load finishing) does not clear the outer one's mark.
  int listBuilding = 0;
  // A transfer is running / the user asked to abort it (set by the transfer flows).
  bool transferRunning = false;
  bool abortRequested = false;
  // Per entry index: "11" CD, "12" ISO, "13" DVD, "14" LSI, "00" anything else; empty for
  // an entry no list build has made a row of (another page, a continuation unit).
  std::vector<std::string> rowTypeCodes;
  uint32_t rowTypeEntryCount = 0;  // partitionCount of the last list build
};

struct ManagerContext {
  LayoutContext& layout;  // commands, device (address, useShortCommands, largeDisk), texts
  LayoutState& state;
  ManagerState& manager;
  TitleEditorState& titles;
  ManagerView& view;
};

// "%d-%s": bijective base 26 (1 A, 27 AA), or on auto-partition disks A0, A1 .. B2 ...
std::string rowCaption(uint32_t index, bool autoPartition);
// rowTypeCode of the entry; "00" for entries the last build did not reach.
std::string rowTypeCode(const ManagerState& manager, uint32_t index);
// Whether a list build made a row of the entry (and so its rowTypeCode says what it holds);
// false for the entries of pages never listed and for the units inside a run.
bool rowTypeBuilt(const ManagerState& manager, uint32_t index);

// Rebuilds the list and selects `rowToSelect`. False when no layout was recognised.
bool refreshPartitionList(ManagerContext& ctx, int rowToSelect);
// The row of entry `index` (data 0: the entry gets no row).
ListRow buildRow(ManagerContext& ctx, uint32_t index);
// What a list build does before its first row: the disk's capacity and layout, the labels,
// the buttons and the manager's flags (partition kind, auto-size mode, page count). False
// when no layout was recognised.
bool readListLayout(ManagerContext& ctx);
// The row a list build would make for entry `index`, on whichever page holds it, reading
// only what that row needs (and, where an image may spread over the entries after it, the
// headers of the rows in front of it that could reach it). None when no row of the list
// starts at that entry. The layout must have been read (readListLayout or a list build).
std::optional<ListRow> rowAt(ManagerContext& ctx, uint32_t index);
// The buttons that suit the row just selected.
void selectPartitionRow(ManagerContext& ctx, int row);
// Brings entry `index` into the list: on a Simple FS disk the page that holds it is listed
// when another page shows. The list row that shows it, or -1.
int showEntryRow(ManagerContext& ctx, uint32_t index);
// The same, then selects that row as a click would. False when no row shows the entry.
bool selectEntryRow(ManagerContext& ctx, uint32_t index);

// Shows or hides the Simple FS paging controls (BACK_PAGE, PAGE_DOWN, the page box ...).
void showPagingControls(ManagerView& view, bool visible);

}  // namespace dv::catalogue
