#!/usr/bin/env bash
# Makes the Debian package from a built tree (default build/, as scripts/test.sh leaves it),
# installs it on this machine (through apt-get, with sudo when not root) and checks what it
# installed: the tools answer --help, the manual pages and the udev rule are in place, and the
# demo session run on a copy of the installed demo files ends with exit code 0 and a report
# showing the reader with the identity of DEVICE.TXT and the serial number SERIAL.TXT handed out.
# Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

fail() {
    echo "package-check: $*" >&2
    exit 1
}

# Runs a command; shows what it printed only when it fails.
quietly() {
    local output status=0
    output=$("$@" 2>&1) || status=$?
    [ "$status" -eq 0 ] || printf '%s\n' "$output" >&2
    return "$status"
}

# The package.
rm -f "$build"/kestrix_*.deb
(cd "$build" && quietly cpack -G DEB) || fail "cpack failed"
debs=("$build"/kestrix_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single kestrix_*.deb in $build"
deb=${debs[0]}
echo "package-check: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends
contents=$(dpkg-deb --contents "$deb")

# Installed; --reinstall so that a package of the same version built again replaces the old one.
quietly $SUDO env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --reinstall --no-install-recommends "$deb" || fail "installing $deb failed"
dpkg-query -W -f='${Status}' kestrix | grep -q "install ok installed" || fail "kestrix is not installed"
# The window's template font has its stand-in with the window tool.
if grep -q '/usr/bin/kestrix-upgrade$' <<<"$contents"; then
    dpkg-deb --field "$deb" Depends | grep -q 'fonts-ipafont-gothic' ||
        fail "the package does not depend on fonts-ipafont-gothic"
fi

# kestrix-cli keeps its ledger with the system's SQLite.
dpkg-deb --field "$deb" Depends | grep -q 'libsqlite3-0' ||
    fail "the package does not depend on libsqlite3-0"
# A ledger on a PostgreSQL server needs libpq, which the tools load only then (dpkg-shlibdeps
# cannot see it).
if grep -q '^PostgreSQL_LIBRARY[A-Z_]*:FILEPATH=.*libpq' "$build/CMakeCache.txt"; then
    dpkg-deb --field "$deb" Depends | grep -q 'libpq5' ||
        fail "the package does not depend on libpq5"
fi

# The tools.
tools=(kestrix-cli kestrix-image)
grep -q '/usr/bin/kestrix-upgrade$' <<<"$contents" && tools+=(kestrix-upgrade)
for tool in "${tools[@]}"; do
    [ -x "/usr/bin/$tool" ] || fail "/usr/bin/$tool is missing"
    # --help needs no display, the window tool's included.
    quietly env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$tool" --help ||
        fail "$tool --help failed"
done

# The manual pages (a machine whose dpkg leaves out /usr/share/man only gets a note).
for tool in "${tools[@]}"; do
    grep -q "/usr/share/man/man1/$tool\.1" <<<"$contents" || fail "no manual page for $tool"
    if compgen -G "/usr/share/man/man1/$tool.1*" >/dev/null; then
        if command -v man >/dev/null; then
            man -w "$tool" >/dev/null || fail "man -w $tool finds no page"
        fi
    elif grep -qs '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
        echo "package-check: dpkg here leaves out /usr/share/man; the $tool page is in the package"
    else
        fail "the manual page of $tool was not installed"
    fi
done

# The udev rule.
rules=$(dpkg -L kestrix | grep '/udev/rules\.d/60-kestrix-readers\.rules$') ||
    fail "the package holds no udev rule"
grep -q 'SUBSYSTEM=="scsi_generic"' "$rules" || fail "$rules names no SCSI generic node"

# The demo session on a copy of the installed demo files.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r /usr/share/kestrix/demo "$scratch/kx"
cd "$scratch/kx"
read -r _ pc cnt _ <SERIAL.TXT || true # the file has no line end
# The serial number ends with PC (two digits) and CNT (four), the counter before the run.
expected_end=$(printf '%02X%04X' "$pc" "$cnt")
vid=$(sed -n 's/^VID *= *"\(.*\)";.*/\1/p' DEVICE.TXT)
pid=$(sed -n 's/^PID *= *"\(.*\)";.*/\1/p' DEVICE.TXT)
status=0
/usr/bin/kestrix-cli isp-ena isp replug getinfo >session.txt 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -40 session.txt >&2
    fail "the demo session ended with exit code $status"
fi
serial=$(grep 'Str Serial Number *:' session.txt | tail -1 | sed 's/.*Str Serial Number *://; s/ //g')
identity=$(grep 'Device VID-PID *:' session.txt | tail -1 | sed 's/.*VID-PID *://; s/ //g')
[ "$identity" = "[$vid]-[$pid]" ] ||
    fail "after replug the reader shows VID-PID $identity, not [$vid]-[$pid] of DEVICE.TXT"
[[ ${#serial} -eq 12 && $serial == *"$expected_end" ]] ||
    fail "after replug the reader shows serial number '$serial', not one ending in $expected_end"
read -r _ _ cnt_after _ <SERIAL.TXT || true
[ $((cnt_after)) -eq $((cnt + 1)) ] || fail "SERIAL.TXT holds CNT $cnt_after after the run, not $((cnt + 1))"
# The run is in the ledger beside SERIAL.TXT.
[ -f kestrix.db ] || fail "the demo session left no ledger kestrix.db"
if [ -x /usr/bin/kestrix-ledger ]; then
    /usr/bin/kestrix-ledger --ledger kestrix.db find "$serial" >found.txt 2>&1 ||
        fail "kestrix-ledger finds no row for serial $serial"
    grep -q 'isp passed' found.txt || fail "the ledger's row for $serial is not a passed isp run"
fi
echo "package-check: the installed demo programmed the reader: VID-PID $identity, serial $serial"
