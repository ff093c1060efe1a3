// The server's schema: made on an empty database, brought forward from the first version with
// its rows and counters kept, and left alone when it is newer than this build or belongs to
// another program.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "ledger/ledger_fixture.h"
#include "ledger/open_ledger.h"
#include "ledger/postgres_schema.h"
#include "postgres/shared_server.h"

namespace kestrix::ledger {
namespace {

using test::SharedServer;

// Runs sql (the test's own text) on location; the first column of the first row, or "".
std::string Query(const std::string& location, const std::string& sql) {
    // Each call opens and closes a connection of its own, apart from any ledger store the test
    // holds.
    PGconn* db = PQconnectdb(location.c_str());
    PGresult* result = PQexec(db, sql.c_str());
    std::string value;
    // PQexec with several ';'-separated statements returns only the last one's result. The setup
    // batches are therefore judged by their last statement, and an INSERT gives PGRES_COMMAND_OK
    // and the value "".
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
        value = PQgetvalue(result, 0, 0);
    EXPECT_TRUE(PQresultStatus(result) == PGRES_TUPLES_OK ||
                PQresultStatus(result) == PGRES_COMMAND_OK)
        << sql << ": " << PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(db);
    return value;
}

// Read access must refuse an empty database without creating anything; only the default, recording
// access builds the schema.
TEST(PostgresSchema, AnEmptyDatabaseGetsTheWholeSchemaOnlyWhenRecording) {
    const std::string db = SharedServer().Database("schema_empty");
    auto reading = OpenLedger(db, {.access = LedgerAccess::Read});
    ASSERT_FALSE(reading.Ok());
    EXPECT_EQ(reading.Error().kind, LedgerErrorKind::NotALedger);
    // count(*) comes back as text, so the string "0" means no kestrix tables were made.
    EXPECT_EQ(Query(db, "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'kestrix%'"), "0");

    auto opened = OpenLedger(db, {});
    ASSERT_TRUE(opened.Ok()) << opened.Error().message;
    EXPECT_EQ(opened.Value()->SchemaVersion(), postgres::CurrentSchemaVersion());
    EXPECT_EQ(Query(db, "SELECT version FROM kestrix_schema"),
              std::to_string(postgres::CurrentSchemaVersion()));
    // The schema includes the index named kestrix_runs_reserved_serial.
    EXPECT_EQ(Query(db,
                    "SELECT count(*) FROM pg_indexes WHERE indexname = "
                    "'kestrix_runs_reserved_serial'"),
              "1");
    // Opened again (another station): nothing to do, the same version.
    auto again = OpenLedger(db, {.access = LedgerAccess::Read});
    // A second open finds the schema already at the current version and leaves it unchanged.
    ASSERT_TRUE(again.Ok()) << again.Error().message;
    EXPECT_EQ(again.Value()->SchemaVersion(), postgres::CurrentSchemaVersion());
}

TEST(PostgresSchema, TheFirstVersionIsBroughtForwardWithItsRowsAndCounters) {
    const std::string db = SharedServer().Database("schema_first");
    // A database as the first version of the tool left it.
    Query(db,
          "CREATE TABLE kestrix_schema (version integer NOT NULL);"
          "INSERT INTO kestrix_schema VALUES (1)");
    // Migrations()[0] is applied directly on top of the version row 1, giving the tables as that
    // version had them.
    Query(db, std::string(postgres::Migrations()[0].sql));
    // The counter row's 10 and 18 are 0x0A and 0x12, the same pair the CounterSource below uses,
    // with 53 as the next count.
    Query(db,
          "INSERT INTO kestrix_runs (started_at, station, operation, usb_path, reader_serial, "
          "reader_vid_pid, reader_firmware, image_file, image_length, image_sha256, sent_sha256, "
          "serial, serial_origin, outcome, failure, block_sent, duration_ms) VALUES "
          "('2026-12-13T08:42:59.123Z', 'bench-3', 'isp', '1-2.4', '000000000000', '4b58:0101', "
          "'1.00', 'FW2044.BIN', 65535, repeat('a', 64), repeat('b', 64), '0A970F120034', "
          "'reserved', 'passed', '', true, 12345);"
          "INSERT INTO kestrix_serial_counters VALUES (10, 18, 53)");

    auto reading = OpenLedger(db, {.access = LedgerAccess::Read});  // read as it is
    ASSERT_TRUE(reading.Ok()) << reading.Error().message;
    // Read access reads the database as it is and does not migrate it.
    EXPECT_EQ(reading.Value()->SchemaVersion(), 1);

    auto opened = OpenLedger(db, {});
    ASSERT_TRUE(opened.Ok()) << opened.Error().message;
    // Recording access brings the schema forward to version 2.
    EXPECT_EQ(opened.Value()->SchemaVersion(), 2);
    auto rows = opened.Value()->ReadRuns({});
    ASSERT_TRUE(rows.Ok()) << rows.Error().message;
    ASSERT_EQ(rows.Value().size(), 1u);
    // The hand-written INSERT must stay in step with test::SampleRun(), because the row has to
    // read back equal to it.
    EXPECT_EQ(rows.Value()[0].record, test::SampleRun());
    // In PostgreSQL, || with NULL yields NULL, and Query would then return "". So "53 " shows that
    // changed_by holds an empty string after migration.
    EXPECT_EQ(Query(db, "SELECT next_cnt || ' ' || changed_by FROM kestrix_serial_counters"),
              "53 ");
    // The counter goes on from where version 1 left it.
    test::CounterSource source({0x0A, 0x12, 0});
    // The file's count of 0 is not used because the server's counter already exists. Count 53 is
    // 0x35, formatted "%02X970F%02X%04X", which gives 0A 970F 12 0035.
    ASSERT_TRUE(opened.Value()->ReserveUnit(test::SampleRun(""), source).Ok());
    EXPECT_EQ(opened.Value()->ReadRuns({}).Value().back().record.serial, "0A970F120035");
}

TEST(PostgresSchema, ANewerOrAForeignSchemaIsLeftAlone) {
    const std::string newer = SharedServer().Database("schema_newer");
    Query(newer,
          "CREATE TABLE kestrix_schema (version integer NOT NULL);"
          "INSERT INTO kestrix_schema VALUES (99)");
    // Both accesses refuse version 99 with NewerSchema, and the message names the version.
    for (const LedgerAccess access : {LedgerAccess::Record, LedgerAccess::Read}) {
        auto opened = OpenLedger(newer, {.access = access});
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.Error().kind, LedgerErrorKind::NewerSchema);
        EXPECT_NE(opened.Error().message.find("schema version 99"), std::string::npos);
    }
    // The newer version row is left untouched.
    EXPECT_EQ(Query(newer, "SELECT version FROM kestrix_schema"), "99");

    const std::string foreign = SharedServer().Database("schema_foreign");
    // A kestrix_runs table with no kestrix_schema makes the database someone else's: the open is
    // refused, and no kestrix_schema is created.
    Query(foreign, "CREATE TABLE kestrix_runs (what text)");
    auto opened = OpenLedger(foreign, {});
    ASSERT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Error().kind, LedgerErrorKind::NotALedger);
    EXPECT_EQ(Query(foreign, "SELECT count(*) FROM pg_tables WHERE tablename = 'kestrix_schema'"),
              "0");
}

}  // namespace
}  // namespace kestrix::ledger

namespace kestrix::ledger {
namespace {

// The grants the README gives: a station's user records and reserves without creating anything,
// a supervisor's only reads.
TEST(PostgresSchema, TheGrantsOfTheReadmeAreEnoughAndNoMore) {
    const std::string admin = SharedServer().Database("schema_roles");
    // The schema must exist before the GRANTs, which name its tables and sequence.
    ASSERT_TRUE(OpenLedger(admin, {}).Ok());
    Query(admin,
          "CREATE ROLE kestrix_station LOGIN; CREATE ROLE supervisor LOGIN;"
          "GRANT SELECT, INSERT, UPDATE ON kestrix_runs, kestrix_serial_counters TO "
          "kestrix_station;"
          "GRANT SELECT ON kestrix_schema TO kestrix_station;"
          "GRANT USAGE ON SEQUENCE kestrix_runs_id_seq TO kestrix_station;"
          "GRANT SELECT ON kestrix_runs, kestrix_schema TO supervisor");
    // Database gives "host=DIR port=P user=kestrix dbname=NAME"; the text before "user=" is kept,
    // and the user and database are swapped.
    const auto as = [&](const std::string& user) {
        return admin.substr(0, admin.find("user=")) + "user=" + user + " dbname=schema_roles";
    };

    // With the schema already current, a recording open by the station needs no CREATE rights.
    auto station = OpenLedger(as("kestrix_station"), {});
    ASSERT_TRUE(station.Ok()) << station.Error().message;
    test::CounterSource source({0x0A, 0x12, 0x40});
    auto id = station.Value()->ReserveUnit(test::SampleRun(""), source);
    ASSERT_TRUE(id.Ok()) << id.Error().message;
    // FinishUnit yields nothing on success, so EXPECT_FALSE means the unit's row was finished.
    EXPECT_FALSE(station.Value()->FinishUnit(
        id.Value(), {RunOutcome::Passed, "", BlockSent::Yes, std::chrono::seconds(1)}));

    auto reader = OpenLedger(as("supervisor"), {.access = LedgerAccess::Read});
    ASSERT_TRUE(reader.Ok()) << reader.Error().message;
    EXPECT_EQ(reader.Value()->ReadRuns({}).Value().size(), 1u);
    // SELECT alone is not enough to reserve: the open succeeds, but ReserveUnit is refused with
    // CannotOpen and a message saying the server refuses.
    auto refused = reader.Value()->ReserveUnit(test::SampleRun(""), source);
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().kind, LedgerErrorKind::CannotOpen) << refused.Error().message;
    EXPECT_NE(refused.Error().message.find("refuses"), std::string::npos);
}

}  // namespace
}  // namespace kestrix::ledger
