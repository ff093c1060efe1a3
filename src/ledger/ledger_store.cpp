/*
 * Default import methods of LedgerStore. Both ignore their arguments and return an Unsupported
 * error naming the ledger's location, explaining that imports go into a database server.
 */
#include "ledger/ledger_store.h"

namespace kestrix::ledger {

namespace {

LedgerError NoImport(const std::string& location) {
    return {LedgerErrorKind::Unsupported,
            "the ledger \"" + location +
                "\" keeps no serial counter: import takes SERIAL.TXT and SQLite ledgers into a "
                "database server (--ledger postgresql://...)"};
}

}  // namespace

LedgerResult<CounterImport> LedgerStore::ImportCounter(const SerialCounterValue&,
                                                       const std::string&) {
    return NoImport(Location());
}

LedgerResult<RunsImport> LedgerStore::ImportRuns(const std::vector<RunRecord>&) {
    return NoImport(Location());
}

}  // namespace kestrix::ledger
