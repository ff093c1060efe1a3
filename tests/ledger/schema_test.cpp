// The ledger file: made from nothing, brought forward from the first schema, and every file that
// is not a ledger this build may write refused with its own error, untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "ledger/ledger_fixture.h"
#include "ledger/ledger_test_support.h"
#include "ledger/sqlite_schema.h"

namespace kestrix::ledger {
namespace {

using test::Exec;
using test::OpenRaw;
using test::QueryText;

// The first schema as it was released, written out here rather than taken from the migration
// list, so that an edit of a released step shows up as a failure.
constexpr const char* FirstSchema =
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL,"
    " station TEXT NOT NULL, operation TEXT NOT NULL, usb_path TEXT NOT NULL,"
    " reader_serial TEXT NOT NULL, reader_vid_pid TEXT NOT NULL, reader_firmware TEXT NOT NULL,"
    " image_file TEXT NOT NULL, image_length INTEGER NOT NULL, image_sha256 TEXT NOT NULL,"
    " sent_sha256 TEXT NOT NULL, serial TEXT NOT NULL, serial_origin TEXT NOT NULL,"
    " outcome TEXT NOT NULL, failure TEXT NOT NULL, block_sent INTEGER NOT NULL,"
    " duration_ms INTEGER NOT NULL);"
    "PRAGMA user_version = 1;"
    "PRAGMA application_id = 1264077895;"  // "KXLG"
    "INSERT INTO runs VALUES (7, '2026-12-01T10:00:00.000Z', 'bench-1', 'isp', '2-1',"
    " '000000000000', '4b58:0101', '1.00', 'FW2044.BIN', 4096, 'aa', 'bb', '0A970C010007',"
    " 'reserved', 'passed', '', 1, 2500)";

TEST(LedgerSchema, MadeFromNothingInWalModeWithEveryStep) {
    test::ScratchFolder folder;
    for (const bool fileExists : {false, true}) {
        const std::string file = folder.File(fileExists ? "empty.db" : "new.db");
        if (fileExists) test::WriteFile(file, "");  // a zero-length file is an empty database
        {
            auto opened = OpenLedger(file, test::Recording());
            ASSERT_TRUE(opened.Ok()) << opened.Error().message;
            EXPECT_EQ(opened.Value()->SchemaVersion(), sqlite::CurrentSchemaVersion());
        }
        auto db = OpenRaw(file);
        EXPECT_EQ(QueryText(db.get(), "PRAGMA user_version"), "2");
        EXPECT_EQ(QueryText(db.get(), "PRAGMA application_id"), "1264077895");
        EXPECT_EQ(QueryText(db.get(), "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(QueryText(db.get(),
                            "SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                            "sqlite_master WHERE type = 'index' ORDER BY name)"),
                  "runs_by_serial runs_by_start");
    }
}

TEST(LedgerSchema, FirstVersionIsBroughtForwardKeepingItsRows) {
    test::ScratchFolder folder;
    const std::string file = folder.File("v1.db");
    {
        auto db = OpenRaw(file);
        ASSERT_EQ(Exec(db.get(), FirstSchema), SQLITE_OK);
    }
    {
        // Reading never changes the file: it reads the first version as it is.
        auto reader = OpenLedger(file, test::Reading());
        ASSERT_TRUE(reader.Ok()) << reader.Error().message;
        EXPECT_EQ(reader.Value()->SchemaVersion(), 1);
        auto runs = reader.Value()->ReadRuns({});
        ASSERT_TRUE(runs.Ok());
        ASSERT_EQ(runs.Value().size(), 1u);
    }
    auto opened = OpenLedger(file, test::Recording());
    ASSERT_TRUE(opened.Ok()) << opened.Error().message;
    EXPECT_EQ(opened.Value()->SchemaVersion(), 2);
    auto runs = opened.Value()->ReadRuns({.serial = "0A970C010007"});
    ASSERT_TRUE(runs.Ok()) << runs.Error().message;
    ASSERT_EQ(runs.Value().size(), 1u);
    const RunRow& row = runs.Value()[0];
    EXPECT_EQ(row.id, 7);
    EXPECT_EQ(row.record.station, "bench-1");
    EXPECT_EQ(row.record.reader.vid, 0x4b58);
    EXPECT_EQ(row.record.outcome, RunOutcome::Passed);
    EXPECT_EQ(row.record.duration, std::chrono::milliseconds(2500));
    // New rows go on after the old ones.
    auto id = opened.Value()->Record(test::SampleRun());
    ASSERT_TRUE(id.Ok()) << id.Error().message;
    EXPECT_EQ(id.Value(), 8);
    auto db = OpenRaw(file);
    EXPECT_EQ(QueryText(db.get(), "PRAGMA user_version"), "2");
    EXPECT_EQ(QueryText(db.get(), "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "2");
}

struct RefusedFile {
    const char* what;
    std::function<void(const std::string&)> make;  // makes the file
    LedgerAccess access;
    LedgerErrorKind kind;
    const char* messagePart;
};

TEST(LedgerSchema, FilesThatAreNoLedgerAreRefusedAndLeftAsTheyAre) {
    const auto sqlite = [](const char* sql) {
        return [sql](const std::string& file) {
            ASSERT_EQ(Exec(OpenRaw(file).get(), sql), SQLITE_OK);
        };
    };
    const RefusedFile cases[] = {
        {"text", [](const std::string& f) { test::WriteFile(f, std::string(3000, 'x')); },
         LedgerAccess::Record, LedgerErrorKind::NotALedger, "is not an SQLite database"},
        {"text, read", [](const std::string& f) { test::WriteFile(f, std::string(3000, 'x')); },
         LedgerAccess::Read, LedgerErrorKind::NotALedger, "is not an SQLite database"},
        {"another program's database", sqlite("CREATE TABLE songs (title TEXT)"),
         LedgerAccess::Record, LedgerErrorKind::NotALedger, "of another program"},
        {"another application id", sqlite("PRAGMA application_id = 42"), LedgerAccess::Record,
         LedgerErrorKind::NotALedger, "of another program"},
        {"newer schema",
         sqlite("PRAGMA application_id = 1264077895; PRAGMA user_version = 99;"
                "CREATE TABLE runs (id INTEGER PRIMARY KEY)"),
         LedgerAccess::Record, LedgerErrorKind::NewerSchema, "schema version 99"},
        {"newer schema, read",
         sqlite("PRAGMA application_id = 1264077895; PRAGMA user_version = 99;"
                "CREATE TABLE runs (id INTEGER PRIMARY KEY)"),
         LedgerAccess::Read, LedgerErrorKind::NewerSchema, "newer Kestrix"},
        {"empty database, read", [](const std::string& f) { test::WriteFile(f, ""); },
         LedgerAccess::Read, LedgerErrorKind::NotALedger, "holds no ledger"},
        {"a folder", [](const std::string& f) { std::filesystem::create_directory(f); },
         LedgerAccess::Record, LedgerErrorKind::CannotOpen, "not a regular file"},
        {"missing, read", [](const std::string&) {}, LedgerAccess::Read, LedgerErrorKind::NotFound,
         "no ledger at"},
    };
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder folder;
        const std::string file = folder.File("kestrix.db");
        c.make(file);
        const std::string before =
            std::filesystem::is_regular_file(file) ? test::ReadFile(file) : std::string();
        auto opened = OpenLedger(file, {.access = c.access});
        ASSERT_FALSE(opened.Ok());
        EXPECT_EQ(opened.Error().kind, c.kind);
        EXPECT_NE(opened.Error().message.find(c.messagePart), std::string::npos)
            << opened.Error().message;
        EXPECT_NE(opened.Error().message.find(file), std::string::npos) << opened.Error().message;
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(test::ReadFile(file), before);
        }
    }
}

TEST(LedgerSchema, AFolderThatAllowsNoNewFileIsNamed) {
    test::ScratchFolder folder;
    const auto missing = OpenLedger(folder.File("no-such-folder/kestrix.db"), test::Recording());
    ASSERT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Error().kind, LedgerErrorKind::CannotCreate);
    EXPECT_NE(missing.Error().message.find("does not exist"), std::string::npos);

    // The file system refuses every new file in /proc, even to root.
    const auto proc = OpenLedger("/proc/kestrix.db", test::Recording());
    ASSERT_FALSE(proc.Ok());
    EXPECT_EQ(proc.Error().kind, LedgerErrorKind::CannotCreate) << proc.Error().message;

    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::permissions(
        folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto readOnly = OpenLedger(folder.File("kestrix.db"), test::Recording());
    ASSERT_FALSE(readOnly.Ok());
    EXPECT_EQ(readOnly.Error().kind, LedgerErrorKind::CannotCreate);
    EXPECT_NE(readOnly.Error().message.find("Permission denied"), std::string::npos)
        << readOnly.Error().message;
}

TEST(LedgerSchema, ALockedLedgerIsReportedAfterTheWaitAndReadersGoOn) {
    test::ScratchFolder folder;
    const std::string file = folder.File("kestrix.db");
    auto opened = OpenLedger(file, test::Recording(std::chrono::milliseconds(100)));
    ASSERT_TRUE(opened.Ok());
    ASSERT_TRUE(opened.Value()->Record(test::SampleRun()).Ok());

    auto other = OpenRaw(file);
    ASSERT_EQ(Exec(other.get(), "BEGIN IMMEDIATE"), SQLITE_OK);
    auto blocked = opened.Value()->Record(test::SampleRun("0A970F120035"));
    ASSERT_FALSE(blocked.Ok());
    EXPECT_EQ(blocked.Error().kind, LedgerErrorKind::Locked);
    EXPECT_NE(blocked.Error().message.find("gave up after 100 ms"), std::string::npos)
        << blocked.Error().message;
    // In WAL mode a writer does not stop readers.
    auto reader = OpenLedger(file, test::Reading());
    ASSERT_TRUE(reader.Ok()) << reader.Error().message;
    auto runs = reader.Value()->ReadRuns({});
    ASSERT_TRUE(runs.Ok()) << runs.Error().message;
    EXPECT_EQ(runs.Value().size(), 1u);
    ASSERT_EQ(Exec(other.get(), "COMMIT"), SQLITE_OK);
    EXPECT_TRUE(opened.Value()->Record(test::SampleRun("0A970F120035")).Ok());
}

TEST(LedgerSchema, ADamagedLedgerIsReportedNotRead) {
    test::ScratchFolder folder;
    const std::string file = folder.File("kestrix.db");
    {
        auto opened = OpenLedger(file, test::Recording());
        ASSERT_TRUE(opened.Ok());
        const std::vector<RunRecord> runs = test::ShiftRuns();
        for (std::size_t i = 0; i < 60; ++i) ASSERT_TRUE(opened.Value()->Record(runs[i]).Ok());
    }
    // Fold the log into the file, then overwrite the pages after the first with noise.
    ASSERT_EQ(Exec(OpenRaw(file).get(), "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    std::string bytes = test::ReadFile(file);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    test::WriteFile(file, bytes);
    auto reader = OpenLedger(file, test::Reading());
    if (reader.Ok()) {
        auto runs = reader.Value()->ReadRuns({});
        ASSERT_FALSE(runs.Ok());
        EXPECT_EQ(runs.Error().kind, LedgerErrorKind::NotALedger) << runs.Error().message;
    } else {
        EXPECT_EQ(reader.Error().kind, LedgerErrorKind::NotALedger) << reader.Error().message;
    }
}

// A server's address never becomes a file of that name: it goes to the server (none listens
// in a folder that does not exist; tests/postgres has a server that does).
TEST(LedgerSchema, AServerAddressIsNotAFileName) {
    test::ScratchFolder folder;
    const std::string location =
        "postgresql://line@/kestrix?host=" + folder.File("no-server") + "&connect_timeout=2";
    auto opened = OpenLedger(location, test::Recording());
    ASSERT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Error().kind, LedgerErrorKind::Unreachable) << opened.Error().message;
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
}  // namespace kestrix::ledger
