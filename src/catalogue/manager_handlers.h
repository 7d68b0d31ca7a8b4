// The manager window's own handlers over the partition list: the first showing (locating the
// layout and probing the command width), Refresh, Close, and the pages of a Simple FS disk.
// Plain C++ over ManagerView, like the list itself.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/partition_list.h"

namespace dv::catalogue {

// The first showing: locate the layout, probe the command width, build the first list and
// the page count. False when no layout was recognised (managerShown is then clear). The
// window shows page 1; the CLI may ask for another page of a Simple FS disk, which is then
// the one built (a page the disk does not have builds page 1), or page 0: no list at all,
// the layout only, for a command that looks at one row (rowAt).
bool openManager(ManagerContext& ctx, uint8_t page = 1);
// BTN_Refresh, BTN_Close, and the Simple FS paging buttons. Refresh and paging do nothing
// while a list build is running.
void refreshClicked(ManagerContext& ctx);
void closeClicked(ManagerContext& ctx);
void backPageClicked(ManagerContext& ctx);
void pageDownClicked(ManagerContext& ctx);
// `pageText` is goto_page's text; anything but a page number 1..pageCount does nothing.
void gotoPageClicked(ManagerContext& ctx, const std::string& pageText);

}  // namespace dv::catalogue
