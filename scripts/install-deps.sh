#!/usr/bin/env bash
# Installs what Kestrix needs on a Debian machine and is missing. Safe to run again.
# Usage: scripts/install-deps.sh [--demo]
#   --demo  only what building kestrix-cli and running the demo needs: the compiler, CMake,
#           Ninja, the JSON library, Nettle (SHA-256) and SQLite (the production ledger).
#   (none)  that and what building and running every test needs besides, the Windows cross
#           build and wine among them.
set -euo pipefail
demo_packages=(cmake ninja-build g++ nlohmann-json3-dev nettle-dev libsqlite3-dev)
test_packages=(clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
               qt6-base-dev
               # kestrix-ledger's report is drawn by a headless browser in a test, whose
               # screenshot is read with libpng.
               chromium libpng-dev
               # The ledger on a PostgreSQL server shared by stations (libpq), and the server
               # the tests start privately.
               postgresql libpq-dev
               # The desktop window: the font standing in for its template font, and the X
               # server the pixel check of its dialogs runs on.
               fonts-ipafont-gothic xvfb xauth
               # The Debian package: dpkg-shlibdeps finds its dependencies, file finds its programs.
               dpkg-dev file
               # The kernel test's guest (tests/kernel): QEMU, a static busybox, the initramfs
               # packer and the unpacker of compressed kernel modules.
               qemu-system-x86 busybox-static cpio xz-utils
               # The Windows build and its tests under wine (scripts/build-windows.sh,
               # tests/windows): the cross compiler of the posix thread model, wine with its
               # 32-bit half (i386, added below), a window manager for the dialogs on Xvfb, and
               # jq, which compares the readers' states.
               g++-mingw-w64-i686-posix wine wine64 wine32:i386 openbox jq
               # The Win32 dialogs' tests (keys sent to the boxes, pictures) and the Windows
               # package (zip and installer).
               xdotool imagemagick nsis unzip)
packages=("${demo_packages[@]}")
if [ "${1:-}" != "--demo" ]; then
    packages+=("${test_packages[@]}")
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# wine32 is an i386 package: the architecture must be known before apt can install it.
if [ "${1:-}" != "--demo" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The kernel test downloads the guest kernel the package lists name (never installs it).
if [ "${1:-}" != "--demo" ] && ! apt-cache show linux-image-amd64 >/dev/null 2>&1; then
    $SUDO apt-get update
fi
