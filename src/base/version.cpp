/*
 * Builds the version text by joining the four DV_VERSION_* numbers with dots.
 */
#include "base/version.h"

namespace dv {

std::string versionText() {
  return std::to_string(DV_VERSION_MAJOR) + "." + std::to_string(DV_VERSION_MINOR) + "." +
         std::to_string(DV_VERSION_PATCH) + "." + std::to_string(DV_VERSION_TWEAK);
}

}  // namespace dv
