#!/usr/bin/env bash
# The Windows build under wine (ctest -L wine in the Windows build, see cmake/windows.cmake):
#   1. the Win32 host's own tests (win32_tests.exe), with a registry key written by wine reg;
#   2. the systems kestrix-cli.exe --real accepts (98, ME, 2000, XP, each set in the prefix)
#      and the later one it refuses unless --allow-later-windows;
#   3. an ASPI session (getinfo, isp-ena, isp, verify) on a prefix set to Windows ME through the real
#      LoadLibraryA/GetProcAddress path and the test WNASPI32.DLL, whose drive letters come from
#      registry keys written with wine reg add, compared with the same session on the simulated
#      host: the printed events and report, SERIAL.TXT and the readers' flash.
# A fresh 32-bit wine prefix for every run. Exit 77 (skip) where wine cannot start; every other
# failure fails.
# Usage: run_wine_tests.sh WINDOWS_BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$build/wine-test
cli=$build/kestrix-cli.exe

skip() { echo "run_wine_tests.sh: SKIP: $*"; exit 77; }
command -v wine >/dev/null || skip "wine is not installed (scripts/install-deps.sh)"
command -v wineserver >/dev/null || skip "wineserver is not installed"
for file in "$cli" "$build/WNASPI32.DLL" "$build/win32_tests.exe"; do
    [ -f "$file" ] || { echo "run_wine_tests.sh: $file is not built"; exit 1; }
done

export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko install prompts; the test ASPI library beside the exe rather than wine's own.
export WINEDLLOVERRIDES="mscoree,mshtml=;wnaspi32=n,b"
rm -rf "$work"
mkdir -p "$work"
# Ends the prefix's wineserver (started here) on every way out.
trap 'wineserver -k >/dev/null 2>&1' EXIT

if ! timeout 120 wineboot -i >"$work/wineboot.log" 2>&1; then
    skip "wine cannot make a prefix: $(tail -n 3 "$work/wineboot.log" | tr '\n' ' ')"
fi
# wine's own background processes start now, detached from ctest's output pipe, and the
# server stays for the whole run (without this, ctest waits for them or hangs).
wineserver -p15 >/dev/null 2>&1
timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || skip "wine cannot start a program"
# A 32-bit program without wine32 prints nothing and exits 0: look at what it printed.
if ! timeout 60 wine "$cli" --help 2>/dev/null | grep -q "usage: kestrix-cli"; then
    skip "wine does not run 32-bit programs here (Debian: dpkg --add-architecture i386; apt-get install wine32)"
fi

passed=0
failed=0
check() {  # check NAME COMMAND...: one line per check
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "PASS  $name"
    else
        failed=$((failed + 1))
        echo "FAIL  $name"
    fi
}
set_windows() { wine reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1; }
reg_letter() { wine reg add "HKLM\\$1" /v CurrentDriveLetterAssignment /d "$2" /f >/dev/null 2>&1; }
winpath() { winepath -w "$1" 2>/dev/null; }
unix_text() { tr -d '\r' <"$1"; }
fresh_workdir() {
    rm -rf "$1"
    mkdir -p "$1"
    cp "$source_dir"/demo/* "$1"/
}

# 1. The Win32 host's tests.
set_windows winxp
reg_letter 'Enum\SCSI\KESTRIXTEST\DISK&1' G
(cd "$work" && timeout 120 wine "$build/win32_tests.exe" --gtest_brief=1) >"$work/win32_tests.out" 2>&1
rc=$?
check "win32_tests.exe (exit $rc)" grep -q "PASSED" "$work/win32_tests.out"
[ "$rc" = 0 ] || cat "$work/win32_tests.out"

# 2. Which systems run.
os_line() {  # os_line OUT EXPECTED: the report's system line
    unix_text "$1" | grep -qx "| OS            : $2"
}
refused() { unix_text "$1" | grep -q "This program must run under win9x or WinMe or Win2K or WinXP"; }
for pair in win98:"Windows 98" winme:"Windows ME" win2k:"Windows 2K" winxp:"Windows XP"; do
    version=${pair%%:*}
    set_windows "$version"
    fresh_workdir "$work/os-$version"
    timeout 120 wine "$cli" --real --workdir "$work/os-$version" getinfo >"$work/os-$version.out" 2>&1
    check "$version: runs as ${pair#*:}" os_line "$work/os-$version.out" "${pair#*:}"
done
set_windows win7
fresh_workdir "$work/os-win7"
timeout 120 wine "$cli" --real --workdir "$work/os-win7" getinfo >"$work/os-win7.out" 2>&1
check "win7: refused" refused "$work/os-win7.out"
timeout 120 wine "$cli" --real --allow-later-windows --workdir "$work/os-win7" getinfo \
    >"$work/os-win7-allowed.out" 2>&1
check "win7 with --allow-later-windows: runs as Windows XP" os_line "$work/os-win7-allowed.out" "Windows XP"

# 3. The ASPI session on Windows ME, real host against simulated host.
set_windows winme
world=$source_dir/tests/windows/winme-aspi-session.json
# The drive letters the ME storage driver publishes for the reader's two slots.
aspi_key='Enum\SCSI\________USB_Reader______0\USBSTOR&DISK&VEN_&PROD_USB_Reader&REV_01.A&KX0000000001&'
reg_letter "${aspi_key}000" E
reg_letter "${aspi_key}100" F
actions=(getinfo isp-ena isp verify)
fresh_workdir "$work/real"
KESTRIX_ASPI_WORLD=$(winpath "$world") KESTRIX_ASPI_STATE=$(winpath "$work/real-state.json") \
    timeout 180 wine "$cli" --real --workdir "$work/real" "${actions[@]}" >"$work/real.out" 2>"$work/real.err"
real_rc=$?
fresh_workdir "$work/sim"
timeout 180 wine "$cli" --world "$world" --workdir "$work/sim" --state "$work/sim-state.json" \
    "${actions[@]}" >"$work/sim.out" 2>"$work/sim.err"
sim_rc=$?
check "session: exit codes equal ($real_rc, $sim_rc)" test "$real_rc" = "$sim_rc"
check "session: isp succeeded" grep -q "Success Number Of ISP: 1" "$work/real.out"
# The real run begins with its notice "(real host: …)"; the rest is the session.
same_output() {
    diff <(unix_text "$work/real.out" | sed '1{/^(real host: /d}') <(unix_text "$work/sim.out") \
        >"$work/session.diff"
}
check "session: events and report equal" same_output
[ -s "$work/session.diff" ] && head -n 40 "$work/session.diff"
check "session: drive letters from the registry" grep -q "\[E:\] \[F:\]" "$work/real.out"
check "session: SERIAL.TXT equal" cmp -s "$work/real/SERIAL.TXT" "$work/sim/SERIAL.TXT"
check "session: SERIAL.TXT advanced" bash -c "! cmp -s '$work/real/SERIAL.TXT' '$source_dir/demo/SERIAL.TXT'"
# The library writes its readers as --state writes the simulated machine's ("simulation").
same_flash() {
    diff <(jq -S .readers "$work/real-state.json") <(jq -S .simulation.readers "$work/sim-state.json") \
        >"$work/flash.diff"
}
check "session: readers' flash and commands equal" same_flash
[ -s "$work/flash.diff" ] && head -n 40 "$work/flash.diff"

echo "run_wine_tests.sh: $passed passed, $failed failed"
[ "$failed" = 0 ]
