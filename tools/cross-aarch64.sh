#!/usr/bin/env bash
# The aarch64 build, from a fresh clone on a Debian 12 x86-64 machine: installs what is missing
# (the cross compilers, the libraries' arm64 multiarch -dev packages, qemu-user-static, and the
# build machine's programs the tests run), cross-builds the command line, the LV2 bundle (plug-in
# and UI) and the tests into build-aarch64 (cmake/aarch64-linux-gnu.cmake), and runs the tests
# under qemu-user. Left out: the tests labelled lv2-hosts, which load the plug-in or its UI into
# hosts of the build machine (jalv, jalv.gtk3, Ardour): an x86-64 host cannot load an aarch64
# module.
#   tools/cross-aarch64.sh            everything else
#   tools/cross-aarch64.sh --subset   only the sound: the engine's exactness tests, the parameter
#                                     and state tests, and the command line's renders and saved
#                                     states against the x86-64 references (.ci/run runs this)
# Safe to run again. VORLANE_CROSS_DIR chooses the build folder (default: build-aarch64).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VORLANE_CROSS_DIR:-build-aarch64}"
jobs=$(nproc)
subset=false
[ "${1:-}" = "--subset" ] && subset=true

# The build machine's own packages: the compilers' host side, cmake, and the programs the tests
# run (sox, python3, the LV2 tools, Xvfb, D-Bus).
bash tools/install-deps.sh

arch=arm64
packages=(
  crossbuild-essential-$arch qemu-user-static
  pkgconf:$arch
  libfftw3-dev:$arch libpng-dev:$arch zlib1g-dev:$arch libfreetype-dev:$arch libfontconfig-dev:$arch
  libsndfile1-dev:$arch libplist-dev:$arch libcairo2-dev:$arch libebur128-dev:$arch
  libgtest-dev:$arch libgmock-dev:$arch
  lv2-dev:$arch liblilv-dev:$arch libx11-dev:$arch libdbus-1-dev:$arch
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  foreign=true
  dpkg --print-foreign-architectures | grep -qx "$arch" || foreign=false
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages; install them with:" >&2
    $foreign || echo "  sudo dpkg --add-architecture $arch" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  $foreign || dpkg --add-architecture "$arch"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_TESTS=ON
if $subset; then
  # Only the programs the subset runs (the other test programs stay unbuilt, so their tests are
  # not listed under these labels and names).
  cmake --build "$build" -j"$jobs" --target vorlane vorlane_lv2 test_engine test_params test_cli
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 -L '^(engine|params)$'
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 -R '^Reference'
else
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 -LE 'lv2-hosts'
fi
