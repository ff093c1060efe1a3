#!/usr/bin/env bash
# Checks what the kernel test's readers scenario recorded: two readers on two USB buses, once
# with distinct and once with identical serial numbers. Both must be listed as readers and
# counted by GetInfo; ISP without --reader and with a --reader that names nothing must be
# refused (exit 2) before anything is programmed; `--reader 2-1 isp-ena isp` must program the
# reader on bus 2 and leave the other's flash as it was. Then (distinct serials only)
# `batch isp` must program both readers at once with two new serial numbers, write a ledger row
# for each, and leave the flashes the same batch leaves on the simulated host.
# Usage: check_readers.sh GUEST_RESULTS_DIR START_SECONDS [KESTRIX_CLI SIMULATED_WORK_DIR]
set -uo pipefail
guest=$1
started=$2
cli=${3:-}
simulated=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=check_common.sh
. "$(dirname "$0")/check_common.sh"

expect_rc() { # label name code
    local rc
    rc=$(cat "$guest/$1-$2.rc" 2>/dev/null)
    if [ "$rc" = "$3" ]; then
        same "$1: $2 exits with $3"
    else
        differ "$1: $2 exits with ${rc:-nothing}, expected $3"
        show "$guest/$1-$2.err"
    fi
}
expect_text() { # label file text what
    if grep -qF -- "$3" "$guest/$1-$2"; then
        same "$1: $4"
    else
        differ "$1: $4 (no \"$3\" in $2)"
        show "$guest/$1-$2"
    fi
}
same_file() { # label a b what
    if cmp -s "$guest/$1-$2" "$guest/$1-$3"; then same "$1: $4"; else differ "$1: $4"; fi
}

for label in distinct identical; do
    path0=$(cat "$guest/$label-path0" 2>/dev/null)
    path1=$(cat "$guest/$label-path1" 2>/dev/null)
    echo "$label: the readers are on usb $path0 and usb $path1"
    case "$path0 $path1" in
        "1-1 2-1") chosen=1 other=0 ;;
        "2-1 1-1") chosen=0 other=1 ;;
        *)
            differ "$label: the readers are not on buses 1 and 2"
            continue
            ;;
    esac

    expect_rc "$label" list 0
    marked=$(grep -c '  reader$' "$guest/$label-list.out")
    if [ "$marked" = 2 ]; then
        same "$label: --list-drives marks two units as readers"
    else
        differ "$label: --list-drives marks $marked units as readers, expected 2"
        show "$guest/$label-list.out"
    fi
    expect_text "$label" list.out "usb 1-1 " "--list-drives shows usb 1-1"
    expect_text "$label" list.out "usb 2-1 " "--list-drives shows usb 2-1"

    expect_rc "$label" getinfo 0
    expect_text "$label" getinfo.out "Total Device Plug In : 2 " "GetInfo counts two devices"

    expect_rc "$label" unchosen 2
    expect_text "$label" unchosen.err "usb 1-1" "ISP without --reader lists usb 1-1"
    expect_text "$label" unchosen.err "usb 2-1" "ISP without --reader lists usb 2-1"
    expect_rc "$label" absent 2
    expect_text "$label" absent.err "9-9" "--reader 9-9 is named in the refusal"
    for n in 0 1; do
        same_file "$label" "flash$n-before.bin" "flash$n-refused.bin" \
            "the refused runs left the flash of usb $(cat "$guest/$label-path$n") as it was"
    done
    same_file "$label" serial-before.txt serial-refused.txt \
        "the refused runs consumed no serial number"

    expect_rc "$label" chosen 0
    if cmp -s "$guest/$label-flash$chosen-before.bin" "$guest/$label-flash$chosen.bin"; then
        differ "$label: --reader 2-1 isp did not program the reader on usb 2-1"
    else
        same "$label: --reader 2-1 isp programmed the reader on usb 2-1"
    fi
    same_file "$label" "flash$other-before.bin" "flash$other.bin" \
        "the flash of the reader on usb 1-1 is as it was"
done

# The batch over both readers, and the same batch on the simulated host from the same SERIAL.TXT.
check_batch() {
    local label=distinct serials flashes simulated_flashes n serial
    expect_rc "$label" batch 0
    serials=$(grep '"event":"outcome"' "$guest/$label-batch.out" |
        sed -n 's/.*"outcome":"succeeded","serial":"\([0-9A-F]*\)".*/\1/p' | sort -u)
    if [ "$(echo "$serials" | grep -c .)" = 2 ]; then
        same "batch: both readers programmed, with serials $(echo $serials)"
    else
        differ "batch: expected two succeeded readers with distinct serials, got: $(echo $serials)"
        show "$guest/$label-batch.out"
    fi
    for n in 0 1; do
        if cmp -s "$guest/$label-flash$n.bin" "$guest/$label-flash$n-batch.bin"; then
            differ "batch: the flash of usb $(cat "$guest/$label-path$n") did not change"
        fi
    done
    for serial in $serials; do
        if "$(dirname "$cli")/kestrix-ledger" --ledger "$guest/$label-ledger.db" find "$serial" \
            >/dev/null 2>&1; then
            same "batch: the ledger has the row of $serial"
        else
            differ "batch: the ledger has no row for $serial"
        fi
    done
    # The simulated host: the two readers on E: and F:, the demo files, the guest's SERIAL.TXT.
    rm -rf "$simulated" && mkdir -p "$simulated/work"
    cp "$root"/demo/DEVICE.TXT "$root"/demo/FW2044.* "$simulated/work/"
    cp "$guest/$label-serial-batch.txt" "$simulated/work/SERIAL.TXT"
    printf '{"os": "winxp", "drives": [], "devices": [%s, %s]}\n' \
        "$(sed '/"slots"/d' "$root/tests/kernel/reader.json")" \
        "$(sed '/"slots"/d' "$root/tests/kernel/reader-serial2.json")" >"$simulated/world.json"
    "$cli" batch isp --world "$simulated/world.json" --workdir "$simulated/work" --no-ledger \
        --state "$simulated/state.json" >"$simulated/batch.out" 2>&1 ||
        differ "batch: the simulated batch failed: $(tail -3 "$simulated/batch.out")"
    flashes=$(for n in 0 1; do sha256sum <"$guest/$label-flash$n-batch.bin" | cut -d' ' -f1; done | sort)
    simulated_flashes=$(grep '"firmwareSha256"' "$simulated/state.json" | sed 's/.*: "\([0-9a-f]*\)".*/\1/' | sort)
    if [ "$flashes" = "$simulated_flashes" ]; then
        same "batch: the two flashes are those of the same batch on the simulated host"
    else
        differ "batch: flashes $(echo $flashes) on the kernel, $(echo $simulated_flashes) simulated"
    fi
}
[ -n "$cli" ] && check_batch

echo "checked in $(($(date +%s) - started))s"
if [ "$differences" -gt 0 ]; then
    echo "FAILED: $differences difference(s); the guest's files are in $guest"
    exit 1
fi
echo "PASSED"
