#include "ledger/postgres_schema.h"

#include <array>

namespace kestrix::ledger::postgres {

namespace {

// Never edit a step once released: a database made by it is brought forward by the steps after
// it. A new column or table is a new step at the end.
constexpr std::array<Migration, 2> AllMigrations{{
    // The runs as in the SQLite file (the station names which bench wrote each), and one serial
    // counter per CEM and PC range, shared by every station.
    {1,
     "CREATE TABLE kestrix_runs ("
     " id bigserial PRIMARY KEY,"
     " started_at text NOT NULL,"  // UTC, 2026-12-13T08:42:59.123Z
     " station text NOT NULL,"
     " operation text NOT NULL,"  // isp, verify
     " usb_path text NOT NULL,"
     " reader_serial text NOT NULL,"  // the reader's identity before the run
     " reader_vid_pid text NOT NULL,"
     " reader_firmware text NOT NULL,"
     " image_file text NOT NULL,"
     " image_length bigint NOT NULL,"
     " image_sha256 text NOT NULL,"  // the file as read
     " sent_sha256 text NOT NULL,"   // the image as sent, personalised
     " serial text NOT NULL,"
     " serial_origin text NOT NULL,"  // '', reserved, configured, returned
     " outcome text NOT NULL,"        // unfinished, passed, failed
     " failure text NOT NULL,"
     " block_sent boolean NOT NULL,"
     " duration_ms bigint NOT NULL);"
     "CREATE TABLE kestrix_serial_counters ("
     " cem integer NOT NULL,"
     " pc integer NOT NULL,"
     " next_cnt integer NOT NULL CHECK (next_cnt BETWEEN 0 AND 65535),"  // SERIAL.TXT's CNT
     " PRIMARY KEY (cem, pc))"},
    // A reserved number is held by one run at most, whatever writes it; serial numbers and
    // dates looked up without reading every row; who moved each counter last, and when.
    {2,
     "CREATE UNIQUE INDEX kestrix_runs_reserved_serial ON kestrix_runs(serial)"
     " WHERE serial_origin = 'reserved';"
     "CREATE INDEX kestrix_runs_by_serial ON kestrix_runs(serial);"
     "CREATE INDEX kestrix_runs_by_start ON kestrix_runs(started_at);"
     "ALTER TABLE kestrix_serial_counters"
     " ADD COLUMN changed_at text NOT NULL DEFAULT '',"
     " ADD COLUMN changed_by text NOT NULL DEFAULT ''"},
}};

}  // namespace

std::span<const Migration> Migrations() {
    return AllMigrations;
}

int CurrentSchemaVersion() {
    return AllMigrations.back().version;
}

}  // namespace kestrix::ledger::postgres
