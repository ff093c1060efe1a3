#!/usr/bin/env bash
# Runs the pixel check of the dialogs (PixelCheck.* in gui_tests) on an X server of its own.
# Usage: tests/gui/run_pixel_check.sh GUI_TESTS [SCREENSHOT_DIR]
# With SCREENSHOT_DIR the two screenshots are kept there (docs/screenshots is made this way).
# Exit code 77 (skipped) where xvfb-run is not installed.
set -euo pipefail
tests=$1
if ! command -v xvfb-run >/dev/null; then
    echo "gui_pixel_check: xvfb-run is not installed (Debian: xvfb, xauth); skipped"
    exit 77
fi
export KESTRIX_PIXEL_CHECK=1
[ -n "${2:-}" ] && export KESTRIX_SCREENSHOT_DIR=$2
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" env QT_QPA_PLATFORM=xcb \
    "$tests" --gtest_filter='PixelCheck.*'
