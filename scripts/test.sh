#!/usr/bin/env bash
# Sets up everything building and testing needs, builds every target (tests and benchmarks
# too) and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DKESTRIX_TESTS=ON -DKESTRIX_BENCH=ON
ctest --test-dir "$root/build" -j2 --output-on-failure
