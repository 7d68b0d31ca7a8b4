#pragma once

#include <string>

namespace dv {

// The program version in four parts, "major.minor.patch.build".
std::string versionText();

}  // namespace dv
