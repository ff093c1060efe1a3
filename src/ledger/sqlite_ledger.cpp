/*
 * Keeps a ledger of runs in an SQLite file behind the LedgerStore interface. OpenSqliteLedger
 * checks the path, loads the SQLite library and opens the file read-only or read-write. It checks
 * application_id and user_version to decide whether the file is this program's ledger. When
 * recording, it also switches to WAL with full sync and runs Migrate. SqliteLedger does each write
 * inside a WriteTransaction and binds every value by number, and ErrorOf turns SQLite result codes
 * into LedgerErrors naming the file. A serial taken from a SerialSource is given back whenever its
 * row is not committed.
 */
#include "ledger/sqlite_ledger.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "ledger/ledger_time.h"
#include "ledger/sqlite_handles.h"
#include "ledger/sqlite_schema.h"

namespace kestrix::ledger {

namespace {

namespace fs = std::filesystem;
using sqlite::Statement;
using sqlite::Step;

// The column order fixes the indexes ReadRow reads: id is column 0 and duration_ms is column 17.
// Reordering here means moving ReadRow's indexes too.
constexpr std::string_view RunColumns =
    "id, started_at, station, operation, usb_path, reader_serial, reader_vid_pid, "
    "reader_firmware, image_file, image_length, image_sha256, sent_sha256, serial, serial_origin, "
    "outcome, failure, block_sent, duration_ms";

// Parameters ?1 to ?17 match BindRecord's indexes one to one. The id is left for SQLite to assign,
// and Insert reads it back with LastInsertRowId.
constexpr std::string_view InsertRun =
    "INSERT INTO runs (started_at, station, operation, usb_path, reader_serial, reader_vid_pid, "
    "reader_firmware, image_file, image_length, image_sha256, sent_sha256, serial, serial_origin, "
    "outcome, failure, block_sent, duration_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

std::string Quoted(const std::string& file) {
    return "\"" + file + "\"";
}

std::string WaitText(std::chrono::milliseconds wait) {
    // Whole seconds show in seconds and anything else in milliseconds: 5000 gives "5 s", 2500
    // gives "2500 ms" and 0 gives "0 s".
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

// The error of a failed SQLite call, typed by its cause.
LedgerError ErrorOf(int code, const sqlite::Database& db, const std::string& file,
                    std::chrono::milliseconds lockWait) {
    const std::string detail = db.Message(code);
    // Extended result codes are turned on after opening, and they keep the primary code in their
    // low byte. So an extended busy code such as SQLITE_BUSY_SNAPSHOT still lands in the
    // SQLITE_BUSY case.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // The time given is lockWait, the same value set as the connection's busy timeout at
            // open.
            return {LedgerErrorKind::Locked, "the ledger " + Quoted(file) +
                                                 " is in use by another program; gave up after " +
                                                 WaitText(lockWait)};
        case SQLITE_NOTADB:
            return {LedgerErrorKind::NotALedger,
                    Quoted(file) + " is not a ledger: it is not an SQLite database"};
        case SQLITE_CORRUPT:
            return {LedgerErrorKind::NotALedger,
                    "the ledger " + Quoted(file) + " is damaged (" + detail + ")"};
        case SQLITE_READONLY:
            return {LedgerErrorKind::CannotOpen,
                    "the ledger " + Quoted(file) + " cannot be written (" + detail + ")"};
        case SQLITE_CANTOPEN: {
            // The operating system's error number, when SQLite kept one, names the cause better
            // than SQLite's own text does.
            const int error = db.SystemError();
            return {LedgerErrorKind::CannotOpen, "cannot open the ledger " + Quoted(file) + ": " +
                                                     (error != 0 ? std::strerror(error) : detail)};
        }
        default:
            return {LedgerErrorKind::Failed, "the ledger " + Quoted(file) + ": " + detail};
    }
}

void BindRecord(Statement& statement, const RunRecord& record) {
    // Enums are stored by their names and BlockSent as 0 or 1, in the forms ReadRow parses back.
    statement.Bind(1, FormatLedgerTime(record.startedAt));
    statement.Bind(2, record.station);
    statement.Bind(3, OperationName(record.operation));
    statement.Bind(4, record.usbPath);
    statement.Bind(5, record.reader.serial);
    statement.Bind(6, VidPidText(record.reader.vid, record.reader.pid));
    statement.Bind(7, record.reader.firmwareRevision);
    statement.Bind(8, record.imageFile);
    statement.Bind(9, static_cast<std::int64_t>(record.imageLength));
    statement.Bind(10, record.imageFileSha256);
    statement.Bind(11, record.imageSentSha256);
    statement.Bind(12, record.serial);
    statement.Bind(13, SerialOriginName(record.serialOrigin));
    statement.Bind(14, OutcomeName(record.outcome));
    statement.Bind(15, record.failureText);
    statement.Bind(16, std::int64_t{record.blockSent == BlockSent::Yes ? 1 : 0});
    statement.Bind(17, static_cast<std::int64_t>(record.duration.count()));
}

// A row as RunColumns lists it; none when a stored word is not one this build knows.
std::optional<RunRow> ReadRow(const Statement& statement) {
    RunRow row;
    RunRecord& record = row.record;
    row.id = statement.Integer(0);
    const auto started = ParseLedgerTime(statement.Text(1));
    const auto operation = OperationFromName(statement.Text(3));
    const auto vidPid = ParseVidPid(statement.Text(6));
    const auto origin = SerialOriginFromName(statement.Text(13));
    const auto outcome = OutcomeFromName(statement.Text(14));
    // Only the columns that must parse are checked. A failure makes ReadRuns report the file as
    // damaged instead of skipping the row.
    if (!started || !operation || !vidPid || !origin || !outcome) return std::nullopt;
    record.startedAt = *started;
    record.station = statement.Text(2);
    record.operation = *operation;
    record.usbPath = statement.Text(4);
    record.reader.serial = statement.Text(5);
    record.reader.vid = vidPid->first;
    record.reader.pid = vidPid->second;
    record.reader.firmwareRevision = statement.Text(7);
    record.imageFile = statement.Text(8);
    record.imageLength = static_cast<std::uint64_t>(statement.Integer(9));
    record.imageFileSha256 = statement.Text(10);
    record.imageSentSha256 = statement.Text(11);
    record.serial = statement.Text(12);
    record.serialOrigin = *origin;
    record.outcome = *outcome;
    record.failureText = statement.Text(15);
    record.blockSent = statement.Integer(16) != 0 ? BlockSent::Yes : BlockSent::No;
    record.duration = std::chrono::milliseconds(statement.Integer(17));
    return row;
}

// Each write method opens its own WriteTransaction. Any early return therefore rolls back through
// the transaction's destructor, and nothing half-written is committed.
class SqliteLedger final : public LedgerStore {
  public:
    SqliteLedger(std::string file, sqlite::Database db, int version,
                 std::chrono::milliseconds lockWait)
        : file_(std::move(file)), db_(std::move(db)), version_(version), lockWait_(lockWait) {}

    const std::string& Location() const override { return file_; }
    int SchemaVersion() const override { return version_; }

    LedgerResult<RunId> Record(const RunRecord& record) override {
        sqlite::WriteTransaction transaction(db_);
        if (transaction.BeginCode() != SQLITE_OK) return Error(transaction.BeginCode());
        // A reserved serial handed in from outside is checked just as ReserveUnit checks its own.
        // The check runs under the write lock already held, so no other writer can record it
        // between check and insert.
        if (record.serialOrigin == SerialOrigin::Reserved) {
            if (auto taken = RefuseRecordedSerial(record.serial)) return std::move(*taken);
        }
        auto id = Insert(record);
        if (!id.Ok()) return id;
        if (const int code = transaction.Commit(); code != SQLITE_OK) return Error(code);
        return id;
    }

    LedgerResult<RunId> ReserveUnit(const RunRecord& start, SerialSource& source) override {
        sqlite::WriteTransaction transaction(db_);
        if (transaction.BeginCode() != SQLITE_OK) return Error(transaction.BeginCode());
        // The serial is taken only once the write lock is held, so a ledger that stays locked
        // consumes no serial number.
        SerialTake take = source.Take();
        if (!take.serial)
            return LedgerError{LedgerErrorKind::SerialRefused, take.failure.empty()
                                                                   ? "no serial number was reserved"
                                                                   : take.failure};
        // The row starts as Unfinished, with no time spent and no block sent. FinishUnit later
        // fills in the outcome, failure, block_sent and duration.
        RunRecord record = start;
        record.serial = *take.serial;
        record.serialOrigin = SerialOrigin::Reserved;
        record.outcome = RunOutcome::Unfinished;
        record.failureText.clear();
        record.blockSent = BlockSent::No;
        record.duration = std::chrono::milliseconds(0);
        // Every failure after Take returns the serial through GiveBack before the transaction
        // rolls back. This applies whether the number is already recorded, the insert fails or the
        // commit fails.
        if (auto taken = RefuseRecordedSerial(record.serial)) {
            source.GiveBack();
            return std::move(*taken);
        }
        auto id = Insert(record);
        if (!id.Ok()) {
            source.GiveBack();
            return id;
        }
        if (const int code = transaction.Commit(); code != SQLITE_OK) {
            source.GiveBack();
            return Error(code);
        }
        return id;
    }

    LedgerStatus FinishUnit(RunId id, const RunEnd& end) override {
        sqlite::WriteTransaction transaction(db_);
        if (transaction.BeginCode() != SQLITE_OK) return Error(transaction.BeginCode());
        // Only a row still 'unfinished' is updated, so finishing a run twice changes nothing. When
        // no block was sent (?3 = 0), a 'reserved' serial becomes 'returned', which
        // RefuseRecordedSerial ignores, so that number can be reserved again. An empty ?6 keeps
        // the sent_sha256 already stored.
        Statement update(db_,
                         "UPDATE runs SET outcome = ?1, failure = ?2, block_sent = ?3, "
                         "duration_ms = ?4, serial_origin = CASE WHEN ?3 = 0 AND "
                         "serial_origin = 'reserved' THEN 'returned' ELSE serial_origin END, "
                         "sent_sha256 = CASE WHEN ?6 = '' THEN sent_sha256 ELSE ?6 END "
                         "WHERE id = ?5 AND outcome = 'unfinished'");
        update.Bind(1, OutcomeName(end.outcome));
        update.Bind(2, end.failureText);
        update.Bind(3, std::int64_t{end.blockSent == BlockSent::Yes ? 1 : 0});
        update.Bind(4, static_cast<std::int64_t>(end.duration.count()));
        update.Bind(5, id);
        update.Bind(6, end.imageSentSha256);
        if (update.Next() != Step::Done) return Error(update.Code());
        // No changed row means the id is unknown or its run already finished. The transaction is
        // then rolled back by its destructor.
        if (db_.Changes() != 1)
            return LedgerError{
                LedgerErrorKind::Failed,
                "the ledger " + Quoted(file_) + " holds no unfinished run " + std::to_string(id)};
        if (const int code = transaction.Commit(); code != SQLITE_OK) return Error(code);
        return std::nullopt;
    }

    LedgerResult<std::vector<RunRow>> ReadRuns(const RunFilter& filter) override {
        // Starting from WHERE 1 = 1 lets each condition below be appended with AND, whichever
        // fields the filter sets.
        std::string sql = "SELECT " + std::string(RunColumns) + " FROM runs WHERE 1 = 1";
        // Each condition binds its own numbered parameter; the values never enter the text.
        if (filter.from) sql += " AND started_at >= ?1";
        // from is inclusive and to is exclusive. Both compare the texts FormatLedgerTime writes.
        if (filter.to) sql += " AND started_at < ?2";
        if (filter.outcome) sql += " AND outcome = ?3";
        if (filter.operation) sql += " AND operation = ?4";
        if (filter.station) sql += " AND station = ?5";
        if (filter.serial) sql += " AND serial = ?6";
        // id breaks ties between runs stored with the same start time, so the order is fixed.
        sql += " ORDER BY started_at, id";
        Statement select(db_, sql);
        // Binding follows the same tests as the text above, so only numbers that appear are bound.
        // With only outcome set, the text holds ?3 alone and only parameter 3 is bound.
        if (filter.from) select.Bind(1, FormatLedgerTime(*filter.from));
        if (filter.to) select.Bind(2, FormatLedgerTime(*filter.to));
        if (filter.outcome) select.Bind(3, OutcomeName(*filter.outcome));
        if (filter.operation) select.Bind(4, OperationName(*filter.operation));
        if (filter.station) select.Bind(5, *filter.station);
        if (filter.serial) select.Bind(6, *filter.serial);
        std::vector<RunRow> rows;
        for (;;) {
            switch (select.Next()) {
                case Step::Row: {
                    auto row = ReadRow(select);
                    // One unreadable row ends the whole read. Rows already read are dropped, and
                    // the error names that run's id.
                    if (!row)
                        return LedgerError{LedgerErrorKind::NotALedger,
                                           "the ledger " + Quoted(file_) + " is damaged: run " +
                                               std::to_string(select.Integer(0)) +
                                               " holds a value this version cannot read"};
                    rows.push_back(std::move(*row));
                    continue;
                }
                case Step::Done:
                    return rows;
                case Step::Error:
                    return Error(select.Code());
            }
        }
    }

  private:
    // Every failure of this ledger goes through ErrorOf, so its messages carry the file name and
    // lock wait.
    LedgerError Error(int code) const { return ErrorOf(code, db_, file_, lockWait_); }

    LedgerResult<RunId> Insert(const RunRecord& record) {
        // Runs inside the caller's open transaction, so the row is kept only if the caller
        // commits.
        Statement insert(db_, InsertRun);
        BindRecord(insert, record);
        if (insert.Next() != Step::Done) return Error(insert.Code());
        // The connection's last inserted row id, read right after this insert, before any other
        // statement on db_.
        return RunId{db_.LastInsertRowId()};
    }

    // The error when serial is already recorded as reserved for a unit: a counter set back
    // (SERIAL.TXT restored from a copy) would otherwise put one number into two readers.
    std::optional<LedgerError> RefuseRecordedSerial(const std::string& serial) {
        // Only rows still 'reserved' count. A serial that FinishUnit marked 'returned', or one
        // recorded with another origin, does not block reuse.
        Statement select(db_,
                         "SELECT id, started_at, station FROM runs "
                         "WHERE serial = ?1 AND serial_origin = 'reserved' LIMIT 1");
        select.Bind(1, serial);
        switch (select.Next()) {
            case Step::Done:
                return std::nullopt;
            case Step::Error:
                return Error(select.Code());
            case Step::Row:
                break;
        }
        // select still rests on the matching row here, so its columns name the earlier run, its
        // start time and its station.
        return LedgerError{LedgerErrorKind::SerialInLedger,
                           "serial number " + serial + " is already recorded in the ledger " +
                               Quoted(file_) + " (run " + std::to_string(select.Integer(0)) + ", " +
                               select.Text(1) + ", station " + select.Text(2) +
                               "): the serial counter was set back; nothing was programmed"};
    }

    std::string file_;
    sqlite::Database db_;
    // The file's user_version as opened, or the current version after migration; only
    // SchemaVersion reads it.
    int version_;
    // Used only in busy and locked messages; the wait itself is the busy timeout set on the
    // connection at open.
    std::chrono::milliseconds lockWait_;
};

// Brings the file forward one step at a time, each step in its own transaction, looking at the
// version again under the write lock (another program may have taken the step meanwhile).
std::optional<LedgerError> Migrate(const sqlite::Database& db, const std::string& file,
                                   std::chrono::milliseconds lockWait) {
    // Steps run in the order Migrations() lists them. A step whose version the file already has is
    // skipped by continue, and its empty transaction is rolled back by the destructor.
    for (const sqlite::Migration& step : sqlite::Migrations()) {
        sqlite::WriteTransaction transaction(db);
        if (transaction.BeginCode() != SQLITE_OK)
            return ErrorOf(transaction.BeginCode(), db, file, lockWait);
        int code = SQLITE_OK;
        const auto version = sqlite::QueryInteger(db, "PRAGMA user_version", code);
        if (!version) return ErrorOf(code, db, file, lockWait);
        if (*version >= step.version) continue;
        std::string script(step.sql);
        // The version numbers are the program's own constants, not outside input.
        script += ";PRAGMA user_version = " + std::to_string(step.version);
        // Only the step that creates version 1 stamps application_id, the mark OpenSqliteLedger
        // checks on every later open.
        if (step.version == 1)
            script += ";PRAGMA application_id = " + std::to_string(sqlite::LedgerApplicationId);
        if (code = sqlite::ExecuteScript(db, script.c_str()); code != SQLITE_OK)
            return ErrorOf(code, db, file, lockWait);
        if (code = transaction.Commit(); code != SQLITE_OK)
            return ErrorOf(code, db, file, lockWait);
    }
    return std::nullopt;
}

}  // namespace

LedgerResult<std::unique_ptr<LedgerStore>> OpenSqliteLedger(const std::string& file,
                                                            const LedgerOpenOptions& options) {
    // Only Record access may create or change the file; any other access opens it read-only.
    const bool recording = options.access == LedgerAccess::Record;
    std::error_code error;
    // The error code is not checked: a path whose status cannot be read counts as absent. Read
    // access then reports it as not found, while record access tries to create it.
    const fs::file_status status = fs::status(file, error);
    const bool exists = fs::exists(status);
    if (!exists && !recording)
        return LedgerError{LedgerErrorKind::NotFound, "no ledger at " + Quoted(file)};
    // A folder, a pipe or a device is never opened as a database (a pipe would block).
    if (exists && !fs::is_regular_file(status))
        return LedgerError{LedgerErrorKind::CannotOpen,
                           "the ledger " + Quoted(file) + " is not a regular file"};
    if (!exists) {
        // A bare file name has an empty parent and is created in the working folder, which is not
        // checked here.
        const fs::path folder = fs::path(file).parent_path();
        if (!folder.empty() && !fs::is_directory(folder, error))
            return LedgerError{LedgerErrorKind::CannotCreate,
                               "cannot create the ledger " + Quoted(file) + ": the folder " +
                                   Quoted(folder.string()) + " does not exist"};
    }

    // SQLite is loaded only after these path checks, so a missing ledger is reported even where
    // the library cannot load.
    auto api = sqlite::LoadSqlite();
    if (!api.Ok()) return api.Error();
    const int flags =
        (recording ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
        SQLITE_OPEN_NOMUTEX;
    int openCode = SQLITE_OK;
    sqlite::Database db(api.Value(), file, flags, openCode);
    if (openCode != SQLITE_OK) {
        // Computed first for every open failure, and replaced below when a new file could not be
        // created.
        LedgerError failure = ErrorOf(openCode, db, file, options.lockWait);
        if (!exists && (openCode & 0xFF) == SQLITE_CANTOPEN) {
            // The folder's own answer says why best (SQLite's last call may have been another).
            const fs::path folder = fs::path(file).parent_path();
            // access checks write and search permission on the folder, "." for a bare name. Its
            // errno is preferred, then SQLite's own system error, and then a fixed text.
            int cause =
                ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0 ? errno : 0;
            if (cause == 0) cause = db.SystemError();
            failure = {LedgerErrorKind::CannotCreate,
                       "cannot create the ledger " + Quoted(file) + ": " +
                           (cause != 0 ? std::strerror(cause) : "the folder does not allow it")};
        }
        return failure;
    }
    // Turned on before any query, so every later code may carry extended bits, which ErrorOf masks
    // off.
    db.Api().extendedResultCodes(db.Handle(), 1);
    // SQLite waits up to lockWait, as whole milliseconds, for another program's lock before a call
    // returns busy.
    db.Api().busyTimeout(db.Handle(), static_cast<int>(options.lockWait.count()));
    // SQLite opens a file it cannot write read-only, even when read-write was asked, so this
    // catches a write-protected ledger before any migration.
    if (recording && db.Api().dbReadonly(db.Handle(), "main") == 1)
        return LedgerError{LedgerErrorKind::CannotOpen,
                           "the ledger " + Quoted(file) + " cannot be written: it is read-only"};

    // The first read of the file: a file that is not a database fails here.
    int code = SQLITE_OK;
    const auto applicationId = sqlite::QueryInteger(db, "PRAGMA application_id", code);
    if (!applicationId) return ErrorOf(code, db, file, options.lockWait);
    const auto version = sqlite::QueryInteger(db, "PRAGMA user_version", code);
    if (!version) return ErrorOf(code, db, file, options.lockWait);
    // sqlite_master lists every table, index, view and trigger, and a new database has none.
    const auto tables = sqlite::QueryInteger(db, "SELECT count(*) FROM sqlite_master", code);
    if (!tables) return ErrorOf(code, db, file, options.lockWait);

    // A file counts as empty only with no application id, no version and no schema objects. When
    // recording, that is the fresh file Migrate turns into a ledger.
    const bool empty = *applicationId == 0 && *version == 0 && *tables == 0;
    if (!empty && *applicationId != sqlite::LedgerApplicationId)
        return LedgerError{LedgerErrorKind::NotALedger,
                           Quoted(file) + " is not a ledger: it is an SQLite database of " +
                               "another program; it was left as it is"};
    // Checked before any write, so a file from a newer schema is never switched to WAL or migrated
    // by this build.
    if (*version > sqlite::CurrentSchemaVersion())
        return LedgerError{
            LedgerErrorKind::NewerSchema,
            "the ledger " + Quoted(file) + " has schema version " + std::to_string(*version) +
                ", written by a newer Kestrix; this " + "one knows versions up to " +
                std::to_string(sqlite::CurrentSchemaVersion()) + "; it was left as it is"};
    // Read access stops here, with no journal change and no migration. An empty database is
    // refused instead of being shown as a ledger with no runs.
    if (!recording) {
        if (empty)
            return LedgerError{LedgerErrorKind::NotALedger,
                               Quoted(file) + " holds no ledger (an empty database)"};
        // The version passed on is the file's own, which may be older than the current one, since
        // a reader never migrates.
        return std::unique_ptr<LedgerStore>(std::make_unique<SqliteLedger>(
            file, std::move(db), static_cast<int>(*version), options.lockWait));
    }

    // WAL: readers read while a writer writes. synchronous FULL: a commit is on disk when it
    // returns, so the row of a unit exists before any byte goes to its reader.
    std::string mode;
    {
        // journal_mode answers with one row naming the mode now in force, which may differ from
        // the one asked for.
        sqlite::Statement journal(db, "PRAGMA journal_mode = WAL");
        if (journal.Next() != Step::Row) return ErrorOf(journal.Code(), db, file, options.lockWait);
        mode = journal.Text(0);
        // Stepped to its end, so that it holds no lock while the schema is brought forward.
        while (journal.Next() == Step::Row) {
        }
    }
    // Any mode but "wal" means SQLite kept another journal, and recording is refused.
    if (mode != "wal")
        return LedgerError{LedgerErrorKind::CannotOpen,
                           "the ledger " + Quoted(file) +
                               " cannot keep its write-ahead log (the folder may not allow new "
                               "files)"};
    // Set on each open because synchronous belongs to the connection, not to the file.
    if (code = sqlite::Execute(db, "PRAGMA synchronous = FULL"); code != SQLITE_OK)
        return ErrorOf(code, db, file, options.lockWait);
    // Migration runs last, so each of its steps commits in WAL mode with full sync.
    if (auto failure = Migrate(db, file, options.lockWait)) return std::move(*failure);
    // After migration the file holds the current schema version.
    return std::unique_ptr<LedgerStore>(std::make_unique<SqliteLedger>(
        file, std::move(db), sqlite::CurrentSchemaVersion(), options.lockWait));
}

}  // namespace kestrix::ledger
