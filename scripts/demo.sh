#!/usr/bin/env bash
# Sets up what is missing for the demo, builds kestrix-cli, and runs it on the built-in demo
# world. Only the demo's packages and the one program: scripts/test.sh adds the rest.
# It runs in build/demo-workdir, filled from demo/ with the files it lacks: an ISP run rewrites
# SERIAL.TXT there, so demo/ stays as committed and repeated runs hand out the next serials; the
# runs are recorded in the ledger kestrix.db beside it (kestrix-ledger --ledger FILE list).
# Without arguments it runs a whole session: start-up (with its GetInfo), tick ISP_Ena, ISP,
# unplug and plug the reader in again, GetInfo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --demo
# A first build here leaves the tests and benchmarks out, whose libraries the demo does not
# install; a tree configured with them (by scripts/test.sh) keeps them.
options=()
[ -f "$root/build/CMakeCache.txt" ] || options=(-DKESTRIX_TESTS=OFF -DKESTRIX_BENCH=OFF)
KESTRIX_TARGETS=kestrix-cli "$root/scripts/build.sh" "$root/build" "${options[@]}" >/dev/null
workdir="$root/build/demo-workdir"
mkdir -p "$workdir"
for file in "$root"/demo/*; do
    [ -e "$workdir/$(basename "$file")" ] || cp "$file" "$workdir/"
done
cd "$workdir"
if [ $# -eq 0 ]; then
    set -- isp-ena isp replug getinfo
fi
exec "$root/build/kestrix-cli" "$@"
