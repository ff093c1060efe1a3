#!/usr/bin/env bash
# Re-records the expected outputs of the golden scenarios (tests/golden/scenarios/*/scenario)
# with the given kestrix-cli: events.jsonl (--json) and trace.jsonl (--trace) per scenario.
# Each scenario runs twice; a scenario whose two runs differ, that exits with an error or
# writes to standard error is not recorded.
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
    local -a arguments=(--json --trace "$2.trace")
    local -a actions=()
    while read -r key value; do
        case "$key" in
            '' | '#'*) ;;
            world) arguments+=(--world "$value") ;;
            workdir) arguments+=(--workdir "$value") ;;
            actions) read -r -a actions <<<"$value" ;;
            *) echo "$file: unknown key $key" >&2; return 1 ;;
        esac
    done <"$file"
    if ! "$cli" "${arguments[@]}" "${actions[@]}" >"$2.events" 2>"$2.err"; then
        echo "$1: kestrix-cli failed:" >&2
        cat "$2.err" >&2
        return 1
    fi
    if [ -s "$2.err" ]; then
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
    echo "recorded $name"
done
