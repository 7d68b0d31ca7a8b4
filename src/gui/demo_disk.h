// The demo copier disk `discvault --demo` opens: made once in the user's cache folder, so
// that a newcomer sees the program working without a duplicator.
#pragma once

#include <string>

namespace dv::gui {

// The demo disk's path inside `folder`, made there first when it is missing. Empty, with
// `error` set, when the folder or the disk cannot be made.
std::string ensureDemoDisk(const std::string& folder, std::string& error);

}  // namespace dv::gui
