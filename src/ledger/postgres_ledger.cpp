/*
 * Keeps the ledger on a PostgreSQL server, through one connection owned by PostgresLedger.
 * OpenPostgresLedger connects and sets the session's lock and idle timeouts. It then either
 * migrates the schema step by step (recording) or checks the stored version (reading) before
 * handing the connection over. Each write runs Begin, its statements, and then Commit or
 * RollBackWith, and ErrorOf turns SQLSTATEs and lost connections into LedgerError kinds. In
 * ReserveUnit the server holds the serial counter: SERIAL.TXT is read through the source first,
 * and the server then steps the counter. The source builds the number, and the unit's row is
 * inserted in that same transaction.
 */
#include "ledger/postgres_ledger.h"

#include <array>
#include <cstdio>
#include <utility>

#include "ledger/ledger_time.h"
#include "ledger/postgres_connection.h"
#include "ledger/postgres_schema.h"
#include "ledger/server_location.h"

namespace kestrix::ledger {

namespace {

using postgres::Params;
using postgres::Result;

// ReadRow reads the columns by these positions, so adding or moving a column means changing
// ReadRow too.
constexpr const char* RunColumns =
    "id, started_at, station, operation, usb_path, reader_serial, reader_vid_pid, "
    "reader_firmware, image_file, image_length, image_sha256, sent_sha256, serial, serial_origin, "
    "outcome, failure, block_sent, duration_ms";

// $1 to $17 follow the order of the Add calls in RecordParams. RETURNING id hands back the new
// row's id as the result's only cell.
constexpr const char* InsertRun =
    "INSERT INTO kestrix_runs (started_at, station, operation, usb_path, reader_serial, "
    "reader_vid_pid, reader_firmware, image_file, image_length, image_sha256, sent_sha256, "
    "serial, serial_origin, outcome, failure, block_sent, duration_ms) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17) "
    "RETURNING id";

// Takes the counter's number under its row lock; the row is made from SERIAL.TXT's counter when
// the server has none for that CEM and PC. Returns the number reserved (CNT).
constexpr const char* ReserveCounter =
    "INSERT INTO kestrix_serial_counters AS c (cem, pc, next_cnt, changed_at, changed_by) "
    "VALUES ($1::integer, $2::integer, ($3::integer + 1) % 65536, $4, $5) "
    "ON CONFLICT (cem, pc) DO UPDATE SET next_cnt = (c.next_cnt + 1) % 65536, "
    "changed_at = $4, changed_by = $5 "
    "RETURNING (next_cnt + 65535) % 65536";

// The asterisk takes the width from digits: Hex(0x2A, 2) gives "0x2A" and Hex(5, 4) gives
// "0x0005". The 16 bytes hold the prefix and up to eight digits of a 32-bit value.
std::string Hex(std::uint32_t value, int digits) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%0*X", digits, value);
    return text.data();
}

std::string CounterName(const SerialCounterValue& counter) {
    return "CEM " + Hex(counter.cem, 2) + " PC " + Hex(counter.pc, 2);
}

// block_sent is sent as the text "true" or "false", which the server reads as a boolean. Lengths
// and durations are sent as signed 64-bit numbers.
Params RecordParams(const RunRecord& record) {
    Params params;
    params.Add(FormatLedgerTime(record.startedAt))
        .Add(record.station)
        .Add(OperationName(record.operation))
        .Add(record.usbPath)
        .Add(record.reader.serial)
        .Add(VidPidText(record.reader.vid, record.reader.pid))
        .Add(record.reader.firmwareRevision)
        .Add(record.imageFile)
        .Add(static_cast<std::int64_t>(record.imageLength))
        .Add(record.imageFileSha256)
        .Add(record.imageSentSha256)
        .Add(record.serial)
        .Add(SerialOriginName(record.serialOrigin))
        .Add(OutcomeName(record.outcome))
        .Add(record.failureText)
        .Add(record.blockSent == BlockSent::Yes ? "true" : "false")
        .Add(static_cast<std::int64_t>(record.duration.count()));
    return params;
}

// A row as RunColumns lists it; none when a stored word is not one this build knows.
std::optional<RunRow> ReadRow(const Result& result, int index) {
    RunRow row;
    RunRecord& record = row.record;
    row.id = result.Integer(index, 0);
    const auto started = ParseLedgerTime(result.Text(index, 1));
    const auto operation = OperationFromName(result.Text(index, 3));
    const auto vidPid = ParseVidPid(result.Text(index, 6));
    const auto origin = SerialOriginFromName(result.Text(index, 13));
    const auto outcome = OutcomeFromName(result.Text(index, 14));
    // A stored word that this build cannot name (operation, origin, outcome), a VID:PID it cannot
    // parse, or a bad time rejects the whole row.
    if (!started || !operation || !vidPid || !origin || !outcome) return std::nullopt;
    record.startedAt = *started;
    record.station = result.Text(index, 2);
    record.operation = *operation;
    record.usbPath = result.Text(index, 4);
    record.reader.serial = result.Text(index, 5);
    record.reader.vid = vidPid->first;
    record.reader.pid = vidPid->second;
    record.reader.firmwareRevision = result.Text(index, 7);
    record.imageFile = result.Text(index, 8);
    record.imageLength = static_cast<std::uint64_t>(result.Integer(index, 9));
    record.imageFileSha256 = result.Text(index, 10);
    record.imageSentSha256 = result.Text(index, 11);
    record.serial = result.Text(index, 12);
    record.serialOrigin = *origin;
    record.outcome = *outcome;
    record.failureText = result.Text(index, 15);
    // The server returns booleans as "t" or "f" in text results.
    record.blockSent = result.Text(index, 16) == "t" ? BlockSent::Yes : BlockSent::No;
    record.duration = std::chrono::milliseconds(result.Integer(index, 17));
    return row;
}

// Holds the location as shown in messages, the connection, and the schema version the ledger was
// opened with. Every method uses this one connection in turn.
class PostgresLedger final : public LedgerStore {
  public:
    PostgresLedger(std::string shown, postgres::Connection connection, int version)
        : shown_(std::move(shown)), connection_(std::move(connection)), version_(version) {}

    const std::string& Location() const override { return shown_; }
    int SchemaVersion() const override { return version_; }

    LedgerResult<RunId> Record(const RunRecord& record) override {
        // Record inserts one row in its own transaction; a unique violation on the row's serial
        // comes back as SerialInLedger through ErrorOf.
        if (auto failure = Begin()) return std::move(*failure);
        Result inserted = Db().Run(InsertRun, RecordParams(record));
        if (!inserted.Ok()) return RollBackWith(ErrorOf(inserted, record.serial));
        const RunId id = inserted.Integer(0, 0);
        if (auto failure = Commit()) return std::move(*failure);
        return id;
    }

    LedgerResult<RunId> ReserveUnit(const RunRecord& start, SerialSource& source) override {
        // SERIAL.TXT is read before the transaction: the counter's row is locked only while the
        // server reserves the number and writes the unit's row.
        const CounterReading reading = source.ReadCounter();
        // This is refused before any transaction begins, so nothing on the server is locked or
        // changed.
        if (!reading.counter)
            return LedgerError{LedgerErrorKind::SerialRefused, reading.failure.empty()
                                                                   ? "no serial counter was read"
                                                                   : reading.failure};
        const SerialCounterValue& file = *reading.counter;
        if (auto failure = Begin()) return std::move(*failure);
        // ReserveCounter stores the next CNT modulo 65536 and returns the one before it. A new row
        // made from file CNT 0x0010 stores 0x0011 and returns 0x0010; an existing row at 0xFFFF
        // wraps to 0 and returns 0xFFFF.
        Result counter = Db().Run(ReserveCounter, Params()
                                                      .Add(std::int64_t{file.cem})
                                                      .Add(std::int64_t{file.pc})
                                                      .Add(std::int64_t{file.cnt})
                                                      .Add(FormatLedgerTime(LedgerNow()))
                                                      .Add(start.station));
        // No serial is passed to ErrorOf here, because a failure to step the counter is never a
        // duplicate number.
        if (!counter.Ok() || counter.Rows() != 1) return RollBackWith(ErrorOf(counter));
        const SerialCounterValue reserved{file.cem, file.pc,
                                          static_cast<std::uint32_t>(counter.Integer(0, 0))};
        // This runs while the counter's row stays locked until COMMIT or ROLLBACK, so other
        // stations reserving from the same CEM and PC wait here.
        SerialTake take = source.TakeCounted(reserved);
        // The rollback undoes the counter's step, so nothing was reserved and nothing is given
        // back to the source.
        if (!take.serial)
            return RollBackWith({LedgerErrorKind::SerialRefused, take.failure.empty()
                                                                     ? "no serial number was built"
                                                                     : take.failure});
        // Whatever start holds, the reserved row always begins as Unfinished with origin Reserved,
        // no block sent and zero duration.
        RunRecord record = start;
        record.serial = *take.serial;
        record.serialOrigin = SerialOrigin::Reserved;
        record.outcome = RunOutcome::Unfinished;
        record.failureText.clear();
        record.blockSent = BlockSent::No;
        record.duration = std::chrono::milliseconds(0);
        Result inserted = Db().Run(InsertRun, RecordParams(record));
        if (!inserted.Ok()) {
            LedgerError error = ErrorOf(inserted, record.serial);
            // A duplicate here means the counter handed out a number the ledger already holds, so
            // the message tells how to move the counter forward.
            if (error.kind == LedgerErrorKind::SerialInLedger)
                error.message += "; the server's counter for " + CounterName(reserved) +
                                 " is behind its ledger: move it forward with kestrix-ledger "
                                 "import";
            // The source is told first, then the rollback undoes the counter's step on the server.
            source.GiveBack();
            return RollBackWith(std::move(error));
        }
        const RunId id = inserted.Integer(0, 0);
        // COMMIT is sent directly rather than through Commit, so that a lost connection can be
        // told apart from a refusal the server answered.
        Result committed = Db().Run("COMMIT");
        if (!committed.Ok()) {
            if (Db().Status() == CONNECTION_BAD)
                // The commit may have reached the server: the number is never used nor given
                // back, and is never reserved again (a gap, perhaps with an unfinished row).
                return LedgerError{
                    LedgerErrorKind::Unreachable,
                    "the connection to the ledger's server " + shown_ +
                        " was lost while serial number " + record.serial +
                        " was being reserved; it will not be used: " + Db().Message()};
            // The server answered with a failure, so the transaction did not commit and the number
            // goes back to the source.
            source.GiveBack();
            return ErrorOf(committed);
        }
        return id;
    }

    LedgerStatus FinishUnit(RunId id, const RunEnd& end) override {
        // No BEGIN is needed: the single UPDATE runs as its own transaction.
        if (auto failure = Reconnect()) return failure;
        // $3 both sets block_sent and decides whether a reserved number becomes returned. An empty
        // $6 keeps the stored sent_sha256. The outcome test means a run can be finished only once.
        Result update = Db().Run(
            "UPDATE kestrix_runs SET outcome = $1, failure = $2, block_sent = $3, "
            "duration_ms = $4, serial_origin = CASE WHEN NOT $3::boolean AND "
            "serial_origin = 'reserved' THEN 'returned' ELSE serial_origin END, "
            "sent_sha256 = CASE WHEN $6 = '' THEN sent_sha256 ELSE $6 END "
            "WHERE id = $5 AND outcome = 'unfinished'",
            Params()
                .Add(OutcomeName(end.outcome))
                .Add(end.failureText)
                .Add(end.blockSent == BlockSent::Yes ? "true" : "false")
                .Add(static_cast<std::int64_t>(end.duration.count()))
                .Add(id)
                .Add(end.imageSentSha256));
        if (!update.Ok()) return ErrorOf(update);
        // 0 changed rows means the id is missing or its run is no longer unfinished; both are
        // reported as the same failure.
        if (update.Changed() != 1)
            return LedgerError{
                LedgerErrorKind::Failed,
                "the ledger " + shown_ + " holds no unfinished run " + std::to_string(id)};
        return std::nullopt;
    }

    LedgerResult<std::vector<RunRow>> ReadRuns(const RunFilter& filter) override {
        if (auto failure = Reconnect()) return std::move(*failure);
        // "WHERE true" lets every condition below begin with " AND " whether or not one came
        // before it.
        std::string sql = std::string("SELECT ") + RunColumns + " FROM kestrix_runs WHERE true";
        // Each condition binds its own parameter; the values never enter the text.
        Params params;
        int next = 1;
        // With from and station set, the text becomes "... WHERE true AND started_at >= $1 AND
        // station = $2", and params holds the two values in that order.
        const auto condition = [&](const char* text, std::string_view value) {
            sql += " AND ";
            sql += text;
            sql += " $" + std::to_string(next++);
            params.Add(value);
        };
        if (filter.from) condition("started_at >=", FormatLedgerTime(*filter.from));
        if (filter.to) condition("started_at <", FormatLedgerTime(*filter.to));
        if (filter.outcome) condition("outcome =", OutcomeName(*filter.outcome));
        if (filter.operation) condition("operation =", OperationName(*filter.operation));
        if (filter.station) condition("station =", *filter.station);
        if (filter.serial) condition("serial =", *filter.serial);
        // Stored times are fixed-width text, so they sort in time order; the id breaks ties
        // between runs started in the same millisecond.
        sql += " ORDER BY started_at, id";
        Result select = Db().Run(sql.c_str(), params);
        if (!select.Ok()) return ErrorOf(select);
        std::vector<RunRow> rows;
        rows.reserve(static_cast<std::size_t>(select.Rows()));
        for (int index = 0; index < select.Rows(); ++index) {
            auto row = ReadRow(select, index);
            // One row this build cannot read fails the whole read rather than silently dropping
            // the row.
            if (!row)
                return LedgerError{LedgerErrorKind::NotALedger,
                                   "the ledger " + shown_ + " is damaged: run " +
                                       select.Text(index, 0) +
                                       " holds a value this version cannot read"};
            rows.push_back(std::move(*row));
        }
        return rows;
    }

    LedgerResult<CounterImport> ImportCounter(const SerialCounterValue& counter,
                                              const std::string& station) override {
        if (auto failure = Begin()) return std::move(*failure);
        // FOR UPDATE holds an existing counter row until the commit, so a reservation or another
        // import of the same counter waits. When no row exists, nothing is locked, and the upsert
        // below settles a row created meanwhile.
        Result current = Db().Run(
            "SELECT next_cnt FROM kestrix_serial_counters "
            "WHERE cem = $1 AND pc = $2 FOR UPDATE",
            Params().Add(std::int64_t{counter.cem}).Add(std::int64_t{counter.pc}));
        if (!current.Ok()) return RollBackWith(ErrorOf(current));
        CounterImport import{.before = std::nullopt, .after = counter.cnt};
        if (current.Rows() == 1) import.before = static_cast<std::uint32_t>(current.Integer(0, 0));
        // For example, a server counter at 0x0120 with a file at 0x0100 is refused, and the
        // rollback ends the lock.
        if (import.before && *import.before > counter.cnt)
            return RollBackWith(
                {LedgerErrorKind::SerialRefused,
                 "the server's counter for " + CounterName(counter) + " is at CNT " +
                     Hex(*import.before, 4) + ", ahead of " + Hex(counter.cnt, 4) +
                     ": a counter is never moved backwards (numbers up to it may be in readers)"});
        // An equal CNT writes nothing but still commits, so the lock is released and before equals
        // after.
        if (!import.before || *import.before < counter.cnt) {
            Result written = Db().Run(
                "INSERT INTO kestrix_serial_counters AS c "
                "(cem, pc, next_cnt, changed_at, changed_by) "
                "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (cem, pc) DO UPDATE "
                "SET next_cnt = $3, changed_at = $4, changed_by = $5",
                Params()
                    .Add(std::int64_t{counter.cem})
                    .Add(std::int64_t{counter.pc})
                    .Add(std::int64_t{counter.cnt})
                    .Add(FormatLedgerTime(LedgerNow()))
                    .Add(station));
            if (!written.Ok()) return RollBackWith(ErrorOf(written));
        }
        if (auto failure = Commit()) return std::move(*failure);
        return import;
    }

    LedgerResult<RunsImport> ImportRuns(const std::vector<RunRecord>& runs) override {
        // All runs go in one transaction, so any failure rolls back every row already added by
        // this import.
        if (auto failure = Begin()) return std::move(*failure);
        RunsImport import;
        for (const RunRecord& record : runs) {
            // A run counts as held when start time, station, USB path, serial and operation all
            // match.
            Result held = Db().Run(
                "SELECT 1 FROM kestrix_runs WHERE started_at = $1 AND station = $2 "
                "AND usb_path = $3 AND serial = $4 AND operation = $5 LIMIT 1",
                Params()
                    .Add(FormatLedgerTime(record.startedAt))
                    .Add(record.station)
                    .Add(record.usbPath)
                    .Add(record.serial)
                    .Add(OperationName(record.operation)));
            if (!held.Ok()) return RollBackWith(ErrorOf(held));
            if (held.Rows() > 0) {
                ++import.alreadyThere;
                continue;
            }
            Result inserted = Db().Run(InsertRun, RecordParams(record));
            // A unique violation here becomes SerialInLedger and refuses the whole import.
            if (!inserted.Ok()) return RollBackWith(ErrorOf(inserted, record.serial));
            ++import.added;
        }
        if (auto failure = Commit()) return std::move(*failure);
        return import;
    }

  private:
    postgres::Connection& Db() { return connection_; }
    const postgres::Connection& Db() const { return connection_; }

    // A connection the server closed (a restart) is opened again before a transaction begins:
    // nothing of a transaction was sent yet, so nothing can be done twice.
    std::optional<LedgerError> Reconnect() {
        if (Db().Status() == CONNECTION_OK) return std::nullopt;
        // Reset opens a new connection with the parameters Connect was given.
        Db().Reset();
        if (Db().Status() == CONNECTION_OK) return std::nullopt;
        return LedgerError{LedgerErrorKind::Unreachable,
                           "cannot reach the ledger's server " + shown_ + ": " + Db().Message()};
    }

    std::optional<LedgerError> Begin() {
        if (auto failure = Reconnect()) return failure;
        // Reconnect has already reopened a connection that was known to be closed; a BEGIN can
        // still fail when the server dropped the connection unnoticed.
        Result begun = Db().Run("BEGIN");
        if (begun.Ok()) return std::nullopt;
        // The server may have closed the connection since its last use; a BEGIN that failed
        // started nothing, so it is sent once more on a new connection.
        if (Db().Status() != CONNECTION_BAD) return ErrorOf(begun);
        if (auto failure = Reconnect()) return failure;
        Result again = Db().Run("BEGIN");
        if (again.Ok()) return std::nullopt;
        return ErrorOf(again);
    }

    std::optional<LedgerError> Commit() {
        // A failed COMMIT ends the transaction on the server, so no ROLLBACK follows.
        Result committed = Db().Run("COMMIT");
        if (committed.Ok()) return std::nullopt;
        return ErrorOf(committed);
    }

    LedgerError RollBackWith(LedgerError error) {
        // The rollback's own result is ignored: the caller receives the error that caused it. On a
        // lost connection nothing is sent.
        if (Db().Status() == CONNECTION_OK) (void)Db().Run("ROLLBACK");
        return error;
    }

    // The error of a failed statement, typed by its cause.
    LedgerError ErrorOf(const Result& result, const std::string& serial = {}) const {
        // A lost connection is checked first, since its result carries no SQLSTATE to read.
        if (Db().Status() == CONNECTION_BAD)
            return {LedgerErrorKind::Unreachable, "the connection to the ledger's server " +
                                                      shown_ + " was lost: " + Db().Message()};
        const std::string state = result.State();
        // A result without a message of its own (none was returned) falls back to the connection's
        // last error.
        const std::string message = result.Message().empty() ? Db().Message() : result.Message();
        // A unique violation is taken as a duplicate serial only when the caller passed that
        // serial; otherwise it falls through to Failed.
        if (state == postgres::UniqueViolation && !serial.empty())
            return {LedgerErrorKind::SerialInLedger,
                    "serial number " + serial + " is already recorded for another unit in the " +
                        "ledger " + shown_ + "; nothing was programmed"};
        if (state == postgres::InsufficientPrivilege)
            return {LedgerErrorKind::CannotOpen,
                    "the ledger's server " + shown_ + " refuses: " + message +
                        " (the database user needs SELECT, INSERT and UPDATE on the kestrix_ "
                        "tables and USAGE on their sequence)"};
        // 55P03 comes from lock_timeout expiring and 57014 from a cancelled statement; both are
        // reported as the ledger being in use.
        if (state == postgres::LockNotAvailable || state == postgres::QueryCanceled)
            return {LedgerErrorKind::Locked,
                    "the ledger " + shown_ + " is in use by another program: " + message};
        return {LedgerErrorKind::Failed, "the ledger " + shown_ + ": " + message};
    }

    std::string shown_;
    postgres::Connection connection_;
    int version_;
};

// The schema's version; 0 when the database holds no ledger yet. Creates the version table
// first where recording (under the schema lock, in the caller's transaction).
LedgerResult<int> ReadVersion(postgres::Connection& db, const std::string& shown,
                              LedgerAccess access) {
    // to_regclass gives null for a table the server cannot find, so each column tells whether that
    // table exists.
    Result exists = db.Run(
        "SELECT to_regclass('kestrix_schema') IS NOT NULL, "
        "to_regclass('kestrix_runs') IS NOT NULL");
    if (!exists.Ok())
        return LedgerError{LedgerErrorKind::Failed,
                           "the ledger " + shown + ": " + exists.Message()};
    const bool hasSchema = exists.Text(0, 0) == "t";
    // A kestrix_runs table without kestrix_schema was not made by these migrations, so it is left
    // untouched.
    if (!hasSchema && exists.Text(0, 1) == "t")
        return LedgerError{LedgerErrorKind::NotALedger,
                           shown +
                               " is not a ledger: it holds a table kestrix_runs of another "
                               "program; it was left as it is"};
    if (!hasSchema) {
        if (access == LedgerAccess::Read)
            return LedgerError{LedgerErrorKind::NotALedger,
                               shown + " holds no ledger (no kestrix_ tables)"};
        // 0 makes Migrate run every step, beginning with the first.
        return 0;
    }
    Result version = db.Run("SELECT max(version) FROM kestrix_schema");
    if (!version.Ok())
        return LedgerError{LedgerErrorKind::Failed,
                           "the ledger " + shown + ": " + version.Message()};
    // An empty kestrix_schema gives a null maximum, which is read as 0.
    return version.IsNull(0, 0) ? 0 : static_cast<int>(version.Integer(0, 0));
}

// Used while opening, before a PostgresLedger exists. Its privilege hint is about creating tables,
// unlike ErrorOf's.
LedgerError StatementError(postgres::Connection& db, const std::string& shown,
                           const Result& result) {
    if (db.Status() == CONNECTION_BAD)
        return {LedgerErrorKind::Unreachable,
                "the connection to the ledger's server " + shown + " was lost: " + db.Message()};
    if (result.State() == postgres::InsufficientPrivilege)
        return {LedgerErrorKind::CannotOpen,
                "the ledger's server " + shown + " refuses to create or change the ledger's " +
                    "tables: " + result.Message() +
                    " (run kestrix-ledger import once as a user that may create tables)"};
    return {LedgerErrorKind::Failed, "the ledger " + shown + ": " + result.Message()};
}

LedgerError NewerSchema(const std::string& shown, int version) {
    return {LedgerErrorKind::NewerSchema,
            "the ledger " + shown + " has schema version " + std::to_string(version) +
                ", written by a newer Kestrix; this one knows versions up to " +
                std::to_string(postgres::CurrentSchemaVersion()) + "; it was left as it is"};
}

// Brings the schema forward one step at a time, each in its own transaction under the schema
// lock, looking at the version again under it (another station may have taken the step).
std::optional<LedgerError> Migrate(postgres::Connection& db, const std::string& shown) {
    // Each step runs to its own COMMIT before the next begins, so a failure keeps the steps
    // already committed.
    for (const postgres::Migration& step : postgres::Migrations()) {
        Result begun = db.Run("BEGIN");
        if (!begun.Ok()) return StatementError(db, shown, begun);
        const auto abandon = [&](LedgerError error) {
            if (db.Status() == CONNECTION_OK) (void)db.Run("ROLLBACK");
            return error;
        };
        // pg_advisory_xact_lock waits for the key and frees it at COMMIT or ROLLBACK, so two
        // stations never run the same step at once.
        Result locked =
            db.Run("SELECT pg_advisory_xact_lock($1)", Params().Add(postgres::SchemaLockKey));
        if (!locked.Ok()) return abandon(StatementError(db, shown, locked));
        auto version = ReadVersion(db, shown, LedgerAccess::Record);
        if (!version.Ok()) return abandon(version.Error());
        if (version.Value() > postgres::CurrentSchemaVersion())
            return abandon(NewerSchema(shown, version.Value()));
        // Another station or an earlier run has already taken this step; the rollback only frees
        // the lock.
        if (version.Value() >= step.version) {
            (void)db.Run("ROLLBACK");
            continue;
        }
        // kestrix_schema is created here because ReadVersion reports 0 without it, and the DELETE
        // and INSERT below need it to exist.
        if (step.version == 1) {
            Result created =
                db.Run("CREATE TABLE IF NOT EXISTS kestrix_schema (version integer NOT NULL)");
            if (!created.Ok()) return abandon(StatementError(db, shown, created));
        }
        // The steps are the program's own constant text, without parameters.
        Result stepped = db.RunScript(std::string(step.sql));
        if (!stepped.Ok()) return abandon(StatementError(db, shown, stepped));
        // Deleting before inserting leaves exactly one version row after each step.
        Result cleared = db.Run("DELETE FROM kestrix_schema");
        if (!cleared.Ok()) return abandon(StatementError(db, shown, cleared));
        Result noted = db.Run("INSERT INTO kestrix_schema VALUES ($1)",
                              Params().Add(std::int64_t{step.version}));
        if (!noted.Ok()) return abandon(StatementError(db, shown, noted));
        Result committed = db.Run("COMMIT");
        // No abandon here: a failed COMMIT has already ended the transaction.
        if (!committed.Ok()) return StatementError(db, shown, committed);
    }
    return std::nullopt;
}

}  // namespace

LedgerResult<std::unique_ptr<LedgerStore>> OpenPostgresLedger(const std::string& location,
                                                              const LedgerOpenOptions& options) {
    // The shown form of the location is used in every message and kept as the ledger's Location.
    const std::string shown = ShownServerLocation(location);
    // Defaults first: what the location names overrides them. The keep-alives end a wait on a
    // server that vanished from the network, where no reset would come.
    const std::array<const char*, 7> keywords{"connect_timeout",
                                              "application_name",
                                              "keepalives_idle",
                                              "keepalives_interval",
                                              "keepalives_count",
                                              "dbname",
                                              nullptr};
    // The values pair with the keywords by position. With idle 10 s, interval 5 s and count 3, a
    // silent server is given up after about 10 + 3 × 5 = 25 s.
    const std::array<const char*, 7> values{"10", "kestrix",        "10",   "5",
                                            "3",  location.c_str(), nullptr};
    auto pq = postgres::LoadLibpq();
    // A failure to load libpq is returned as is.
    if (!pq.Ok()) return pq.Error();
    postgres::Connection db = postgres::Connect(pq.Value(), keywords.data(), values.data());
    // The connection's message is passed through WithoutServerPasswords with the location before
    // it is shown.
    if (db.Status() != CONNECTION_OK)
        return LedgerError{LedgerErrorKind::Unreachable,
                           "cannot reach the ledger's server " + shown + ": " +
                               WithoutServerPasswords(db.Message(), location)};
    // The server's notices (a connection it ends on a restart among them) are not printed on
    // standard error: each failure reaches the caller as a LedgerError.
    db.DropNotices();
    // A lock another station holds is waited for as long as a local ledger's; a station stopped
    // inside a transaction is cut off rather than holding the counters for everyone.
    Result set = db.Run(
        "SELECT set_config('lock_timeout', $1, false), "
        "set_config('idle_in_transaction_session_timeout', '60000', false)",
        Params().Add(static_cast<std::int64_t>(options.lockWait.count())));
    // With false, both settings last for the whole session. lock_timeout without a unit is read as
    // milliseconds, so the default 10000 waits 10 s, and 60000 cuts off a session idle in a
    // transaction after one minute.
    if (!set.Ok()) return StatementError(db, shown, set);

    if (options.access == LedgerAccess::Record) {
        // Recording migrates first; on success the ledger is marked with the current version,
        // because Migrate has brought it there.
        if (auto failure = Migrate(db, shown)) return std::move(*failure);
        return std::unique_ptr<LedgerStore>(std::make_unique<PostgresLedger>(
            shown, std::move(db), postgres::CurrentSchemaVersion()));
    }
    // Reading runs no migration and creates nothing: ReadVersion refuses a database with no
    // ledger.
    auto version = ReadVersion(db, shown, LedgerAccess::Read);
    if (!version.Ok()) return version.Error();
    if (version.Value() > postgres::CurrentSchemaVersion())
        return NewerSchema(shown, version.Value());
    // ReadVersion already refused a missing schema table, so 0 here means kestrix_schema exists
    // but holds no version.
    if (version.Value() == 0)
        return LedgerError{LedgerErrorKind::NotALedger, shown + " holds no ledger (no version)"};
    return std::unique_ptr<LedgerStore>(
        std::make_unique<PostgresLedger>(shown, std::move(db), version.Value()));
}

}  // namespace kestrix::ledger
