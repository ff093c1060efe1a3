#!/usr/bin/env bash
# Re-records the expected outputs of the golden scenarios (tests/golden/scenarios/*/scenario)
# with the given kestrix-cli: events.jsonl (--json) and trace.jsonl (--trace) per scenario.
# Each scenario runs twice; a scenario whose two runs differ, or that ends with another exit
# code than its "exit" line names (0 without one), is not recorded. A scenario expected to
# end with 0 must write nothing to standard error; one expected to end otherwise gets its
# standard error recorded as stderr.txt.
#
# usage: scripts/record-golden.sh KESTRIX_CLI [SCENARIO...]
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 KESTRIX_CLI [SCENARIO...]" >&2
    exit 2
fi
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
root=$(cd "$(dirname "$0")/.." && pwd)
scenarios="$root/tests/golden/scenarios"
# Worlds and working directories are named relative to the repository.
cd "$root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for dir in "$scenarios"/*/; do names+=("$(basename "$dir")"); done
fi

# Runs scenario $1 once, writing events and trace to $2.events and $2.trace.
run() {
    local file="$scenarios/$1/scenario" key value
    # Unrecorded: a scenario's working folder is in the source tree.
    local -a arguments=(--json --no-ledger --trace "$2.trace")
    local -a actions=()
    expected=0
    while read -r key value; do
        case "$key" in
            '' | '#'*) ;;
            world) arguments+=(--world "$value") ;;
            workdir) arguments+=(--workdir "$value") ;;
            actions) read -r -a actions <<<"$value" ;;
            exit) expected=$value ;;
            *) echo "$file: unknown key $key" >&2; return 1 ;;
        esac
    done <"$file"
    local status=0
    "$cli" "${arguments[@]}" "${actions[@]}" >"$2.events" 2>"$2.err" || status=$?
    if [ "$status" != "$expected" ]; then
        echo "$1: kestrix-cli ended with $status, not $expected:" >&2
        cat "$2.err" >&2
        return 1
    fi
    if [ "$expected" = 0 ] && [ -s "$2.err" ]; then
        echo "$1: kestrix-cli wrote to standard error:" >&2
        cat "$2.err" >&2
        return 1
    fi
}

for name in "${names[@]}"; do
    [ -f "$scenarios/$name/scenario" ] || { echo "no scenario $name" >&2; exit 1; }
    run "$name" "$scratch/first"
    run "$name" "$scratch/second"
    for kind in events trace; do
        if ! cmp -s "$scratch/first.$kind" "$scratch/second.$kind"; then
            echo "$name: the $kind of two runs differ:" >&2
            diff "$scratch/first.$kind" "$scratch/second.$kind" | head -20 >&2
            exit 1
        fi
    done
    cp "$scratch/first.events" "$scenarios/$name/events.jsonl"
    cp "$scratch/first.trace" "$scenarios/$name/trace.jsonl"
    if [ "$expected" != 0 ]; then
        cmp -s "$scratch/first.err" "$scratch/second.err" ||
            { echo "$name: the standard error of two runs differs" >&2; exit 1; }
        cp "$scratch/first.err" "$scenarios/$name/stderr.txt"
    else
        rm -f "$scenarios/$name/stderr.txt"
    fi
    echo "recorded $name"
done
