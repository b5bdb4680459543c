#!/usr/bin/env bash
# Builds the Debian package sitecase_<version>_<arch>.deb: installs what is missing,
# configures a build folder, builds the two programs and their documents, and has
# CPack make the package. Prints the package's path last.
#   scripts/package.sh                    build in build-package/; the package lands there
#   scripts/package.sh --build-dir DIR    build in DIR instead
#   scripts/package.sh --built DIR        package DIR as it is already built: no
#                                         install, configure or build (the tests use it)
#   --output DIR                          put the package in DIR (default: the build folder)
# Install it with: apt install ./build-package/sitecase_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-package
built=0
output=
usage() { echo "usage: $0 [--build-dir DIR | --built DIR] [--output DIR]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=${2:?$(usage)}; shift ;;
    --built) build=${2:?$(usage)}; built=1; shift ;;
    --output) output=${2:?$(usage)}; shift ;;
    *) usage ;;
  esac
  shift
done
output=${output:-$build}

if [ "$built" -eq 0 ]; then
  bash scripts/install-deps.sh
  # CPack installs the build before packing it; without the "all" dependency that
  # needs only what is built here, not the tests.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target namefold linkfold dist_files
fi

mkdir -p "$output"
output=$(cd "$output" && pwd)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$output" >&2
rm -rf "$output/_CPack_Packages"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
ls "$output"/sitecase_"$version"_*.deb
