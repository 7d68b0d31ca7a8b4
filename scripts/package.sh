#!/usr/bin/env bash
# Sets up and builds the Debian package, build/package/discvault_<version>_<arch>.deb
# (a release build without the tests). Fresh Debian 12, as root or with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package

# Debian's hardening flags (fortify, stack protector, relro, bind now), less the debug
# information: the package's binaries are stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags=()
for flag in $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS); do
  [ "$flag" = -g ] || cxxflags+=("$flag")
done
cmake --preset package -DCMAKE_CXX_FLAGS="${cxxflags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset package
rm -f build/package/discvault_*.deb
(cd build/package && cpack)
