#include "ledger/sqlite_schema.h"

#include <array>

namespace kestrix::ledger::sqlite {

namespace {

// Never edit a step once released: a ledger made by it is brought forward by the steps after
// it. A new column or table is a new step at the end.
constexpr std::array<Migration, 2> AllMigrations{{
    {1,
     "CREATE TABLE runs ("
     " id INTEGER PRIMARY KEY,"
     " started_at TEXT NOT NULL,"  // UTC, 2026-12-13T08:42:59.123Z
     " station TEXT NOT NULL,"
     " operation TEXT NOT NULL,"  // isp, verify
     " usb_path TEXT NOT NULL,"
     " reader_serial TEXT NOT NULL,"  // the reader's identity before the run
     " reader_vid_pid TEXT NOT NULL,"
     " reader_firmware TEXT NOT NULL,"
     " image_file TEXT NOT NULL,"
     " image_length INTEGER NOT NULL,"
     " image_sha256 TEXT NOT NULL,"  // the file as read
     " sent_sha256 TEXT NOT NULL,"   // the image as sent, personalised
     " serial TEXT NOT NULL,"
     " serial_origin TEXT NOT NULL,"  // '', reserved, configured, returned
     " outcome TEXT NOT NULL,"        // unfinished, passed, failed
     " failure TEXT NOT NULL,"
     " block_sent INTEGER NOT NULL,"
     " duration_ms INTEGER NOT NULL)"},
    // Looking up a serial number (and refusing one reserved twice) and a range of dates without
    // reading every row.
    {2,
     "CREATE INDEX runs_by_serial ON runs(serial);"
     "CREATE INDEX runs_by_start ON runs(started_at)"},
}};

}  // namespace

std::span<const Migration> Migrations() {
    return AllMigrations;
}

int CurrentSchemaVersion() {
    return AllMigrations.back().version;
}

}  // namespace kestrix::ledger::sqlite
