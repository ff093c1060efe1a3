#!/usr/bin/env bash
# A private PostgreSQL server for the tests and the stations stress program, in a folder of its
# own, reached on a Unix socket in that folder (and on 127.0.0.1:PORT when a port is given).
# Run as root, the server runs as the unprivileged user "nobody" (PostgreSQL refuses root).
#   pg_server.sh start DIR [PORT]   DIR must not exist yet; prints the libpq connection string
#   pg_server.sh restart DIR        pg_ctl restart -m fast
#   pg_server.sh stop DIR           stops the server and removes DIR
# Exit code 77 when the server's programs are not installed (Debian: postgresql).
# KESTRIX_PG_BIN names their folder; KESTRIX_PG_FSYNC=on keeps fsync (off by default: the tests
# never crash the machine, only the server's clients and a clean restart).
set -euo pipefail
command=${1:?command}
dir=${2:?folder}

bin=${KESTRIX_PG_BIN:-}
if [ -z "$bin" ]; then
    for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        [ -x "$candidate/initdb" ] && { bin=$candidate; break; }
    done
fi
if [ -z "$bin" ] && command -v initdb >/dev/null 2>&1; then bin=$(dirname "$(command -v initdb)"); fi
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "pg_server.sh: the PostgreSQL server's programs (initdb, pg_ctl) are not installed" >&2
    exit 77
fi

as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

case "$command" in
start)
    port=${3:-}
    mkdir "$dir"
    [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U kestrix --auth=trust -E UTF8 --no-locale \
        --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    listen="''"
    [ -z "$port" ] || listen=127.0.0.1
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -p ${port:-5432} -c listen_addresses=$listen -c fsync=${KESTRIX_PG_FSYNC:-off} -c max_connections=100" \
        start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "host=$dir port=${port:-5432} user=kestrix dbname=postgres"
    ;;
restart)
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -m fast restart >/dev/null
    ;;
stop)
    [ ! -d "$dir/data" ] || as_server "$bin/pg_ctl" -D "$dir/data" -w -t 60 -m fast stop >/dev/null || true
    rm -rf "$dir"
    ;;
*)
    echo "pg_server.sh: unknown command $command" >&2
    exit 2
    ;;
esac
