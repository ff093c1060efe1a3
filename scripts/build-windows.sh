#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 (32-bit, static): kestrix-cli.exe,
# kestrix-upgrade.exe where the tree has it, the test ASPI library WNASPI32.DLL and the tests
# that run under wine.
# Usage: scripts/build-windows.sh [DIR]   (default build-windows/)
#   KESTRIX_TARGETS="a b" builds only those targets; the tests then run with
#   ctest --test-dir DIR -L wine (wine is their emulator).
set -euo pipefail
dir=${1:-build-windows}
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
    echo "build-windows.sh: i686-w64-mingw32-g++-posix is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686-posix.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
targets=()
for target in ${KESTRIX_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j2 "${targets[@]}"
