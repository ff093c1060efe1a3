#!/usr/bin/env bash
# Makes the example images again with kestrix-image, each with its string address file, and
# the coded kind-6 images with their BmpMap file; also the demo's image in demo/.
# usage: examples/make-images.sh [KESTRIX_IMAGE]   (default: build/kestrix-image)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/kestrix-image}
if [ ! -x "$tool" ]; then
    echo "usage: $0 [KESTRIX_IMAGE]; build it first (scripts/build.sh build)" >&2
    exit 2
fi
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

# Every image: 2 KiB, string area 0x100 bytes after the header, serial descriptor 3 x 26 = 78
# bytes into it; the coded ones keep 0x100 bytes plain from the string area on and take the
# BmpMap block at payload offset 0x200.
make_image() {
    "$tool" make "$1" "$2" --length 2048 --string-area 0x100 --serial-factors 3,26 \
        --plain 0x100 --bmpmap-offset 0x200 >/dev/null
}

cd "$root/examples"
make_image 1/fe FW1001.BIN  # F1 readers 10 01 47 (1001, 1011)
make_image 0/fe KIND0.BIN   # an unlisted kind: only the serial descriptor is placed
make_image 2/fe FW1006.BIN  # F2 readers 10 06 43, 10 26 43
make_image 3/fe FW2035.BIN  # 2031, 2035: nothing placed, no SERIAL.TXT
make_image 4/fc FW2101.BIN  # F4 readers 2001, 2101, 2131, 2151
make_image 5/fe FW2002.BIN  # F3 readers 2002, 2044
make_image 6/fe FW2044.BIN  # F3 readers 2002, 2044: coded, with FW2044.MAP
make_image 7/fe FW2152.BIN  # 2132, 2152, 2154
make_image 8/fe FW2301.BIN  # 2301
make_image 9/fe FW2153.BIN  # 2153, 2143
"$tool" make ms MS1006.BIN --length 8192 >/dev/null  # the Memory Stick side (MS_ISP_ROMCODE)

cd "$root/demo"
make_image 6/fe FW2044.BIN
