#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ledger/ledger_error.h"
#include "ledger/run_record.h"

// The ledger as the rest of the tool sees it, whatever keeps it (an SQLite file today; another
// database server can sit behind the same interface). Every write is one transaction: a row is
// whole at every commit, and a crash leaves the rows committed before it.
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

class SerialSource {
  public:
    virtual ~SerialSource() = default;
    // Reserves the number durably; the ledger writes nothing when this reserves none.
    [[nodiscard]] virtual SerialTake Take() = 0;
    // The unit's row was not written, so nothing may be sent: the number goes back.
    virtual void GiveBack() = 0;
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
};

}  // namespace kestrix::ledger
