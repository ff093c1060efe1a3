#!/usr/bin/env bash
# Runs the kernel test's sessions on the simulated host and compares them with what the
# guest recorded: exit code, every event but the replug notice (reports, dialog boxes,
# status texts), the end state without the simulation's own part, SERIAL.TXT and the flash.
# Usage: compare_sessions.sh KESTRIX_CLI GUEST_RESULTS_DIR WORK_DIR START_SECONDS
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cli=$1
guest=$2
work=$3
started=$4
differences=0

rm -rf "$work" && mkdir -p "$work"

differ() {
    echo "DIFFERENT: $1"
    differences=$((differences + 1))
}
same() { echo "same: $1"; }

# A world with the reader of READER_FILE as its only drive, C: as on the guest.
world_of() { printf '{"os": "winxp", "drives": [], "devices": [%s]}\n' "$(cat "$1")"; }
# The events, without the notice that asks a person to replug.
events() { grep -v '"event":"notice"' "$1"; }
# The end state without the simulated machine's own report, and without the USB device a
# record belongs to (only a real host names one).
state() { sed -e '/^  "simulation": {/,/^  },\{0,1\}$/d' -e '/^ *"container": /d' "$1"; }
json_value() { sed -n "s/^ *\"$2\": \"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$1" | head -1; }

run_simulated() { # name reader actions...
    local name=$1 reader=$2
    shift 2
    mkdir -p "$work/$name"
    cp "$root"/demo/DEVICE.TXT "$root"/demo/SERIAL.TXT "$root"/demo/FW2044.* "$work/$name/"
    world_of "$reader" >"$work/$name.world.json"
    "$cli" --world "$work/$name.world.json" --workdir "$work/$name" --json \
        --state "$work/$name-state.json" "$@" </dev/null >"$work/$name.jsonl" 2>"$work/$name.err"
    echo $? >"$work/$name.rc"
}

compare_common() { # name
    local name=$1
    if [ "$(cat "$guest/$name.rc")" = "$(cat "$work/$name.rc")" ]; then
        same "$name: exit code $(cat "$work/$name.rc")"
    else
        differ "$name: exit code $(cat "$guest/$name.rc") on the kernel, $(cat "$work/$name.rc") simulated"
        sed 's/^/  kernel stderr: /' "$guest/$name.err" | head -20
    fi
    if diff -u <(events "$work/$name.jsonl") <(events "$guest/$name.jsonl") >"$work/$name.events.diff"; then
        same "$name: $(events "$work/$name.jsonl" | wc -l) events (reports, boxes, status)"
    else
        differ "$name: events (simulated -, kernel +)"
        head -60 "$work/$name.events.diff"
    fi
    if diff -u <(state "$work/$name-state.json") <(state "$guest/$name-state.json") >"$work/$name.state.diff"; then
        same "$name: end state"
    else
        differ "$name: end state (simulated -, kernel +)"
        head -60 "$work/$name.state.diff"
    fi
}

compare_flash() { # name flash-file
    local name=$1 flash=$2
    local expected actual
    expected=$(json_value "$work/$name-state.json" firmwareSha256)
    actual=$(sha256sum <"$flash" | cut -d' ' -f1)
    if [ -n "$expected" ] && [ "$expected" = "$actual" ]; then
        same "$name: flash ($(stat -c %s "$flash") bytes, sha256 ${actual:0:16}...)"
    else
        differ "$name: flash sha256 $actual on the kernel, ${expected:-none} simulated"
    fi
}

run_simulated session "$here/reader.json" isp-ena isp replug getinfo verify
compare_common session
if grep -q '"container": "1-1"' "$guest/session-state.json"; then
    same "session: the end state names the reader's USB device, 1-1"
else
    differ "session: the end state does not name the reader's USB device 1-1"
fi
compare_flash session "$guest/flash.bin"
if cmp -s "$guest/flash-after-isp.bin" "$guest/flash.bin"; then
    same "session: the flash after ISP is the flash the replugged reader kept"
else
    differ "session: the flash changed after the replug"
fi
if cmp -s "$work/session/SERIAL.TXT" "$guest/session-SERIAL.TXT"; then
    same "session: SERIAL.TXT ($(tr -d '\r\n' <"$guest/session-SERIAL.TXT"))"
else
    differ "session: SERIAL.TXT"
fi
# The replugged reader reports the serial number its new firmware carries.
serials=$(grep -o 'Str Serial Number    :[0-9A-F ]*' "$guest/session.jsonl" | sort -u | wc -l)
if [ "$serials" -ge 2 ]; then
    same "session: GetInfo after the replug shows the new serial number"
else
    differ "session: GetInfo after the replug shows no new serial number"
fi

run_simulated failure "$here/reader-verify-fails.json" isp-ena isp
compare_common failure
if grep -q 'Error   Number Of ISP: 1' "$guest/failure.jsonl"; then
    same "failure: the ISP run is counted as an error"
else
    differ "failure: the ISP run is not counted as an error"
fi

echo "kernel test: $differences difference(s), $(($(date +%s) - started))s in all"
[ "$differences" -eq 0 ]
