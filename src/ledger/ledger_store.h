#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/ledger_error.h"
#include "ledger/run_record.h"

// The ledger as the rest of the tool sees it, whatever keeps it (an SQLite file, or a PostgreSQL
// server shared by several stations, which keeps the serial counters too). Every write is one
// transaction: a row is whole at every commit, and a crash leaves the rows committed before it.
namespace kestrix::ledger {

// Which runs to read. Every set field must match; none set reads every run, oldest first.
struct RunFilter {
    std::optional<LedgerTime> from;  // started at or after
    std::optional<LedgerTime> to;    // started before
    std::optional<RunOutcome> outcome;
    std::optional<RunOperation> operation;
    std::optional<std::string> station;
    std::optional<std::string> serial;  // the serial number put into the image
};

// What reserves a unit's serial number, held inside the ledger's transaction so that the
// reservation and the unit's row are written together. A serial-file reservation (SERIAL.TXT,
// reserved ahead under its lock) fits here: Take reserves and returns the number's 12
// characters, GiveBack hands it back when the row could not be written.
struct SerialTake {
    std::optional<std::string> serial;  // the number reserved, or none
    std::string failure;                // why none was reserved
};

// A serial counter as SERIAL.TXT holds it: CEM and PC name the range, CNT the next number.
struct SerialCounterValue {
    std::uint32_t cem = 0;
    std::uint32_t pc = 0;
    std::uint32_t cnt = 0;

    friend bool operator==(const SerialCounterValue&, const SerialCounterValue&) = default;
};

struct CounterReading {
    std::optional<SerialCounterValue> counter;
    std::string failure;  // why none was read
};

class SerialSource {
  public:
    virtual ~SerialSource() = default;
    // Reserves the number durably; the ledger writes nothing when this reserves none.
    [[nodiscard]] virtual SerialTake Take() = 0;
    // The unit's row was not written, so nothing may be sent: the number goes back.
    virtual void GiveBack() = 0;

    // For a ledger that keeps the counters itself (a server shared by several stations), which
    // calls these two instead of Take. ReadCounter: the station's counter as its SERIAL.TXT holds
    // it, read before the ledger's transaction; CEM and PC choose the counter, CNT starts it where
    // the server has none for them yet (and moves it forward where the file is ahead).
    [[nodiscard]] virtual CounterReading ReadCounter() {
        return {std::nullopt, "this serial source cannot name a counter for a database server"};
    }
    // The number the server reserved (its CNT, under the counter's row lock): builds the unit's
    // 12 characters without slow work, as the lock is held meanwhile. GiveBack undoes it when the
    // row is not written; SERIAL.TXT is brought up to date after ReserveUnit returned.
    [[nodiscard]] virtual SerialTake TakeCounted(const SerialCounterValue& reserved) {
        (void)reserved;
        return {std::nullopt, "this serial source cannot use a database server's counter"};
    }
};

// What an import took into a server.
struct CounterImport {
    std::optional<std::uint32_t> before;  // the server's CNT before, none when it had none
    std::uint32_t after = 0;
};
struct RunsImport {
    std::size_t added = 0;
    std::size_t alreadyThere = 0;  // the same run (start, station, port, serial) was there
};

class LedgerStore {
  public:
    virtual ~LedgerStore() = default;

    // Where the ledger lies, as the user named it.
    [[nodiscard]] virtual const std::string& Location() const = 0;
    [[nodiscard]] virtual int SchemaVersion() const = 0;

    // Records one whole run (its end already known) in one transaction.
    [[nodiscard]] virtual LedgerResult<RunId> Record(const RunRecord& record) = 0;

    // Begins one unit before anything is sent to its reader, in one transaction: takes the
    // write lock, has source reserve the serial number, refuses a number the ledger already
    // holds for another unit, writes the row (outcome Unfinished, serial filled in, origin
    // Reserved) and commits. When any step after Take fails, the number is given back. So a
    // number that may reach a reader always has its row, and a row never names a number the
    // counter could hand out again.
    [[nodiscard]] virtual LedgerResult<RunId> ReserveUnit(const RunRecord& start,
                                                          SerialSource& source) = 0;

    // Writes the end of a run begun by ReserveUnit (one transaction). A run that sent nothing
    // (BlockSent::No) marks its number Returned, so that the counter may hand it out again: write
    // the end first and give the number back to the counter after, so that a crash between the
    // two leaves a gap in the numbering, never a number the ledger refuses.
    [[nodiscard]] virtual LedgerStatus FinishUnit(RunId id, const RunEnd& end) = 0;

    [[nodiscard]] virtual LedgerResult<std::vector<RunRow>> ReadRuns(const RunFilter& filter) = 0;

    // A ledger that keeps the serial counters (a server): takes a station's SERIAL.TXT counter
    // in, creating it or moving it forward, and refuses (SerialRefused) to move it backwards.
    // One transaction. A ledger without counters refuses it (Unsupported).
    [[nodiscard]] virtual LedgerResult<CounterImport> ImportCounter(
        const SerialCounterValue& counter, const std::string& station);

    // Takes the runs of another ledger, in one transaction, leaving out those already held; a
    // reserved serial number held for another unit refuses the whole import (SerialInLedger).
    [[nodiscard]] virtual LedgerResult<RunsImport> ImportRuns(const std::vector<RunRecord>& runs);
};

}  // namespace kestrix::ledger
