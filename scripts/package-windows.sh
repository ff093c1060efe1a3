#!/usr/bin/env bash
# Makes the Windows package from a cross-built tree (default build-windows/, as
# scripts/build-windows.sh leaves it), unpacks it and runs the programs from the unpacked
# folder under wine: kestrix-cli.exe runs the demo session on the package's demo folder (the
# built-in demo world) and must hand out the demo's serial number; kestrix-upgrade.exe answers
# --version. Where makensis made an installer too, it is installed silently under wine and the
# installed programs answer --help and --version.
# Usage: scripts/package-windows.sh [BUILD_DIR]
# WINEPREFIX, when set, names a prefix to use (a new one is made there when it does not exist);
# otherwise a fresh one is made in BUILD_DIR/package-check. Exit 77 where wine cannot start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
check="$build/package-check"

fail() {
    echo "package-windows: $*" >&2
    exit 1
}

rm -rf "$check" "$build"/kestrix-*-windows-x86.*
mkdir -p "$check"
(cd "$build" && cpack >"$check/cpack.log" 2>&1) || { cat "$check/cpack.log"; fail "cpack failed"; }
zip="$build/kestrix-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-windows-x86.zip"
[ -f "$zip" ] || fail "cpack made no $(basename "$zip")"
echo "package-windows: $(basename "$zip") ($(du -k "$zip" | cut -f1) KiB)"
unzip -q "$zip" -d "$check/unpacked"
top="$check/unpacked/$(basename "$zip" .zip)"
for file in kestrix-upgrade.exe kestrix-cli.exe README.md LICENSE.txt demo/DEVICE.TXT \
    demo/SERIAL.TXT demo/FW2044.BIN; do
    [ -f "$top/$file" ] || fail "the zip holds no $file"
done

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-$check/prefix}
command -v wine >/dev/null || { echo "package-windows: wine is not installed; not run"; exit 77; }
[ -d "$WINEPREFIX" ] || { wineboot -i >"$check/wineboot.log" 2>&1 && wineserver -w; }
wine cmd /c echo wine-ok </dev/null 2>/dev/null | grep -q wine-ok ||
    { echo "package-windows: wine cannot start a 32-bit program (wine32?); not run"; exit 77; }

# The demo session from the unpacked folder, as a technician would start it there.
(cd "$top/demo" && wine ../kestrix-cli.exe isp-ena isp replug getinfo </dev/null \
    >"$check/cli.out" 2>"$check/cli.err") ||
    { cat "$check/cli.out" "$check/cli.err"; fail "kestrix-cli.exe's demo session failed"; }
grep -q "Success Number Of ISP: 1" "$check/cli.out" ||
    { cat "$check/cli.out"; fail "the demo session programmed nothing"; }
cmp -s "$top/demo/SERIAL.TXT" "$root/demo/SERIAL.TXT" &&
    fail "the demo session left SERIAL.TXT as it was"
version=$(wine "$top/kestrix-upgrade.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = "kestrix-upgrade $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
    fail "kestrix-upgrade.exe --version answered \"$version\""
echo "package-windows: the unpacked zip's programs run (demo session: Success Number Of ISP: 1)"

installer="${zip%.zip}.exe"
if [ -f "$installer" ]; then
    wine "$installer" /S '/D=C:\Kestrix' </dev/null >/dev/null 2>&1 || fail "the installer failed"
    installed="$WINEPREFIX/drive_c/Kestrix"
    [ -f "$installed/kestrix-upgrade.exe" ] && [ -f "$installed/demo/DEVICE.TXT" ] ||
        fail "the installer left no programs in C:\\Kestrix"
    wine "$installed/kestrix-cli.exe" --help </dev/null 2>/dev/null | grep -q "usage: kestrix-cli" ||
        fail "the installed kestrix-cli.exe does not answer --help"
    wine "$installed/kestrix-upgrade.exe" --version </dev/null 2>/dev/null | grep -q "kestrix-upgrade" ||
        fail "the installed kestrix-upgrade.exe does not answer --version"
    echo "package-windows: $(basename "$installer") installs and its programs run"
fi
