#!/usr/bin/env bash
# Checks what the kernel test's storage scenario recorded: QEMU's USB disk and the kernel's
# mass-storage function (claiming a factory-fresh reader's inquiry identity) are USB storage
# but not card readers. --list-drives must mark both "not a reader"; GetInfo, ISP and Verify
# must be refused with exit code 3 and a message on standard error; the tool's trace must show
# nothing but INQUIRY and, only to the unit that claims a reader's identity, one information
# read per look at it; the disks' backing files and SERIAL.TXT must be unchanged.
# Usage: check_storage.sh GUEST_RESULTS_DIR START_SECONDS
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
guest=$1
started=$2
# shellcheck source=check_common.sh
. "$(dirname "$0")/check_common.sh"

readonly InfoRead="06 05 00 00 00 00 00 00 80 00 00 00"

list=$guest/storage-list.out
if [ "$(cat "$guest/storage-list.rc" 2>/dev/null)" = 0 ]; then
    same "--list-drives exits with 0"
else
    differ "--list-drives exits with $(cat "$guest/storage-list.rc" 2>/dev/null)"
fi
units=$(grep -c ' usb ' "$list")
not_readers=$(grep -c '  not a reader' "$list")
if [ "$units" = 2 ] && [ "$not_readers" = 2 ]; then
    same "--list-drives marks both units \"not a reader\" with their USB path"
else
    differ "--list-drives: $units units with a USB path, $not_readers marked \"not a reader\" (expected 2 and 2)"
fi
show "$list"
disk=$(grep '"QEMU' "$list" | cut -c1)
function=$(grep '"USB Reader' "$list" | cut -c1)
[ -n "$disk" ] || differ "--list-drives shows no QEMU disk"
[ -n "$function" ] || differ "--list-drives shows no unit with a reader's inquiry identity"

for action in getinfo isp verify; do
    rc=$(cat "$guest/storage-$action.rc" 2>/dev/null)
    if [ "$rc" = 3 ] && grep -q 'not a reader' "$guest/storage-$action.err"; then
        same "$action: refused with exit code 3, standard error says what is not a reader"
    else
        differ "$action: exit code ${rc:-none}, expected 3 with a \"not a reader\" message"
    fi
    show "$guest/storage-$action.err"

    # Each command of the trace with the letter it went to and the opening it was sent on.
    trace=$guest/storage-$action.trace
    if [ ! -s "$trace" ]; then
        differ "$action: no trace"
        continue
    fi
    sent=$(awk '
        /"call":"CreateFileA"/ {
            letter = $0; sub(/.*"path":"[^"]*\\\\/, "", letter); letter = substr(letter, 1, 1)
            handle = $0; sub(/.*"result":"/, "", handle); sub(/".*/, "", handle)
            opening++; letter_of[handle] = letter; opening_of[handle] = opening; next
        }
        /"cdb":"/ {
            handle = $0; sub(/.*"handle":"/, "", handle); sub(/".*/, "", handle)
            cdb = $0; sub(/.*"cdb":"/, "", cdb); sub(/".*/, "", cdb)
            print letter_of[handle] "|" opening_of[handle] "|" cdb
        }' "$trace")
    others=$(echo "$sent" | cut -d'|' -f3 | grep -v '^12 ' | grep -vxF "$InfoRead" | sort -u)
    if [ -z "$others" ]; then
        same "$action: nothing but INQUIRY and the information read was sent"
    else
        differ "$action: other commands were sent: $(echo "$others" | tr '\n' ';')"
    fi
    if echo "$sent" | grep -q "^$disk|.*|$InfoRead\$"; then
        differ "$action: the information read went to QEMU's disk, whose identity is no reader's"
    else
        same "$action: QEMU's disk got INQUIRY only"
    fi
    twice=$(echo "$sent" | grep -F "|$InfoRead" | cut -d'|' -f1,2 | sort | uniq -d)
    if [ -z "$twice" ]; then
        same "$action: at most one information read per look at a unit"
    else
        differ "$action: more than one information read on one opening ($twice)"
    fi
    if [ "$action" = getinfo ]; then
        if echo "$sent" | grep -q "^$function|.*|$InfoRead\$"; then
            same "getinfo: the unit with a reader's identity was sent the information read"
        else
            differ "getinfo: the unit with a reader's identity was never sent the information read"
        fi
    fi
done

if cmp -s "$guest/storage-serial-after.txt" "$root/demo/SERIAL.TXT"; then
    same "no serial number was consumed"
else
    differ "SERIAL.TXT changed"
fi
if [ "$(grep -c ' unchanged$' "$guest/backing-files.txt" 2>/dev/null)" = 2 ]; then
    same "both backing files are byte-identical after the guest shut down"
else
    differ "backing files: $(tr '\n' ';' <"$guest/backing-files.txt" 2>/dev/null)"
fi

echo "checked in $(($(date +%s) - started))s"
if [ "$differences" -gt 0 ]; then
    echo "FAILED: $differences difference(s); the guest's files are in $guest"
    exit 1
fi
echo "PASSED"
