#!/usr/bin/env bash
# Builds the Debian packages lintaro-cli and lintaro in build/deb and checks each with lintian.
# Usage: packaging/build-deb.sh [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for tool in cmake ninja help2man dpkg-shlibdeps file lintian; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "missing: ${missing[*]}" >&2
  echo "install: apt-get install cmake ninja-build help2man dpkg-dev file lintian" >&2
  exit 1
fi

# Debian's own compiler and linker flags (hardening included) and no others, as debhelper builds.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=None -DLINTARO_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@"
cmake --build build/deb -j "$(nproc)"
rm -f build/deb/*.deb
(cd build/deb && cpack -G DEB)

# Every package is checked, even after one has failed.
status=0
for deb in build/deb/*.deb; do
  echo "built $deb"
  lintian --info --display-info --fail-on error,warning "$deb" || status=1
done
exit $status
