#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
# Usage: scripts/build.sh DIR [cmake options…]; KESTRIX_TARGETS="a b" builds only those targets.
set -euo pipefail
dir=${1:-build}
shift || true
# Warnings are errors here (the tests, the demo and CI build through this script); a user's own
# cmake build only shows them.
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_WERROR=ON "$@" >/dev/null
targets=()
for target in ${KESTRIX_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j2 "${targets[@]}"
