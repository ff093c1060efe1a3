#!/usr/bin/env bash
# Installs what building and testing Kestrix needs on a Debian machine. Safe to run again.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev libssl-dev
          qt6-base-dev
          # The Debian package: dpkg-shlibdeps finds its dependencies, file finds its programs.
          dpkg-dev file
          # The kernel test's guest (tests/kernel): QEMU, a static busybox, the initramfs packer
          # and the unpacker of compressed kernel modules.
          qemu-system-x86 busybox-static cpio xz-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The kernel test downloads the guest kernel the package lists name (never installs it).
if ! apt-cache show linux-image-amd64 >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update
fi
