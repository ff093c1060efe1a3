#!/usr/bin/env bash
# The Win32 dialogs of kestrix-upgrade.exe under wine, on a private X server (Xvfb) with a
# window manager (openbox), in a fresh wine prefix:
#   layout  --check-layout on the demo world: every control of dialogs 102 and 131 where its
#           template puts it (the program measures itself); a picture of each dialog.
#   failure a world whose reader fails to enter ISP mode: "isp-ena isp" shows the failure box
#           with the error icon (red in the picture), answered with Enter; then Escape ends.
# Usage: run_dialog_test.sh layout|failure EXE SOURCE_DIR OUT_DIR
# Pictures and logs go to OUT_DIR. Exit 77 (skipped) where wine, Xvfb or openbox cannot start.
set -uo pipefail
mode=$1 exe=$2 source_dir=$3 out=$4

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
for tool in wine wineboot wineserver Xvfb openbox xdotool import convert; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done

rm -rf "$out"
mkdir -p "$out"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$out/prefix" WINEARCH=win32
xvfb_pid= wm_pid= exe_pid=
cleanup() {
    [ -n "$exe_pid" ] && kill "$exe_pid" 2>/dev/null
    wineserver -k >/dev/null 2>&1
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

# A fresh 32-bit prefix. Without wine32 it cannot be made: wine cannot run the program here.
wineboot -i >"$out/wineboot.log" 2>&1 && wineserver -w
wine cmd /c echo wine-ok </dev/null 2>/dev/null | grep -q wine-ok ||
    skip "wine cannot start a 32-bit program (is wine32 installed?); see $out/wineboot.log"
# The templates' fonts, as wine offers them: only its own replacement key changes a font.
for face in "MS Gothic" "BatangChe"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d IPAGothic /f \
        >/dev/null 2>&1 || fail "cannot set the font replacement for $face"
done
# wine's background processes start now, apart from the test's output, and the wineserver
# stays up between the program's starts.
wineserver -p15 >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

exec 3<> "$out/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || skip "Xvfb did not start; see $out/xvfb.log"
export DISPLAY=":$(head -1 "$out/display")"
openbox >"$out/openbox.log" 2>&1 &
wm_pid=$!
sleep 1
kill -0 "$wm_pid" 2>/dev/null || skip "openbox did not start; see $out/openbox.log"

# wait_for PATTERN SECONDS: until the program's output holds the pattern.
wait_for() {
    for _ in $(seq $(($2 * 10))); do
        grep -q -- "$1" "$out/upgrade.out" && return 0
        kill -0 "$exe_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q -- "$1" "$out/upgrade.out"
}
# answer_boxes_until PATTERN SECONDS: answers each message box the program announces (with
# --trace-boxes) with Enter, as a person would, until its output holds the pattern.
pressed=0
answer_boxes_until() {
    local announced caption id
    for _ in $(seq $(($2 * 10))); do
        grep -q -- "$1" "$out/upgrade.out" && return 0
        kill -0 "$exe_pid" 2>/dev/null || break
        announced=$(grep -c '^MESSAGEBOX icon=' "$out/upgrade.out")
        if [ "$announced" -gt "$pressed" ]; then
            caption=$(sed -n 's/^MESSAGEBOX icon=[a-z]* caption="\([^"]*\)".*/\1/p' "$out/upgrade.out" |
                sed -n "${announced}p" | sed 's/[][\.*^$()+?{}|]/\\&/g')
            # Once the window manager shows it; a key sent earlier is lost.
            id=$(xdotool search --onlyvisible --name "^$caption\$" | head -1)
            if [ -n "$id" ] && sleep 0.3 &&
                xdotool windowactivate --sync "$id" key --clearmodifiers Return 2>/dev/null; then
                pressed=$announced
            fi
        fi
        sleep 0.1
    done
    grep -q -- "$1" "$out/upgrade.out"
}
# shoot TITLE FILE: a picture of the top-level window with that title, with its frame.
shoot() {
    local id
    id=$(xdotool search --name "$1" | head -1)
    [ -n "$id" ] || return 1
    import -window "$id" -frame "$2"
}

cp -r "$source_dir/demo" "$out/work"
work=$(winepath -w "$out/work")
: >"$out/upgrade.out"
case "$mode" in
layout)
    wine "$exe" --check-layout --trace-boxes --workdir "$work" \
        >"$out/upgrade.out" 2>"$out/upgrade.err" &
    exe_pid=$!
    # DEVICE.TXT's box comes first, as at every start.
    answer_boxes_until "READY main" 60 || fail "the main dialog did not come up; see $out/upgrade.*"
    sleep 0.5
    shoot '^\[ Kestrix \] USB Device upgrade' "$out/main-dialog.png" ||
        fail "no picture of the main dialog"
    wait_for "READY status" 30 || fail "the status dialog did not come up"
    sleep 0.5
    shoot '^PROCESS STATUS DIALOG$' "$out/status-dialog.png" ||
        fail "no picture of the status dialog"
    wait "$exe_pid"
    code=$?
    exe_pid=
    grep -E "MISMATCH|layout-check" "$out/upgrade.out"
    [ "$code" = 0 ] || fail "kestrix-upgrade.exe --check-layout ended with $code"
    # 30 controls of 102, 3 of 131 and the working progress bar over its placeholder.
    grep -q "layout-check: 34 controls checked, 0 mismatches" "$out/upgrade.out" ||
        fail "not every control was checked"
    ;;
failure)
    cat >"$out/isp-fails.json" <<'WORLD'
{
  "os": "winxp",
  "drives": ["C", "D"],
  "devices": [
    {
      "hardwareCode": "204441",
      "stringAddress": {"stringAreaOffset": 256, "serialFactorA": 3, "serialFactorB": 26},
      "slots": ["E"],
      "faults": {"fail": ["JumpToIsp"]}
    }
  ]
}
WORLD
    world=$(winepath -w "$out/isp-fails.json")
    wine "$exe" --trace-boxes --world "$world" \
        --workdir "$work" isp-ena isp escape \
        >"$out/upgrade.out" 2>"$out/upgrade.err" &
    exe_pid=$!
    answer_boxes_until "MESSAGEBOX icon=error" 60 || fail "no error box; see $out/upgrade.*"
    caption=$(sed -n 's/^MESSAGEBOX icon=error caption="\([^"]*\)".*/\1/p' "$out/upgrade.out" |
        head -1 | sed 's/[][\.*^$()+?{}|]/\\&/g')
    box=$(timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1)
    [ -n "$box" ] || fail "the box \"$caption\" is not on the screen"
    sleep 0.5
    import -window "$box" -frame "$out/failure-box.png"
    # The error icon is a red disc: a good number of strongly red pixels in the box.
    red=$(convert "$out/failure-box.png" -fx 'r>0.7 && g<0.3 && b<0.3 ? 1 : 0' -format '%[fx:mean*w*h]' info:)
    echo "red pixels in the box: $red"
    awk -v red="$red" 'BEGIN { exit !(red >= 50) }' || fail "the box shows no error icon"
    xdotool windowactivate --sync "$box" key --clearmodifiers Return
    pressed=$(grep -c '^MESSAGEBOX icon=' "$out/upgrade.out")
    # Any later box is answered too, until Escape has ended the program.
    answer_boxes_until "^no such line$" 30
    wait "$exe_pid"
    code=$?
    exe_pid=
    cat "$out/upgrade.out"
    [ "$code" = 0 ] || fail "kestrix-upgrade.exe ended with $code"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASSED: $mode"
