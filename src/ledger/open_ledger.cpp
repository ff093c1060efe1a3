/*
 * Picks the ledger's backend from the location text alone. A server location goes to PostgreSQL
 * when the build includes it and is otherwise refused as Unsupported. Any other non-empty text is
 * opened as an SQLite file.
 */
#include "ledger/open_ledger.h"

#include "ledger/server_location.h"
#include "ledger/sqlite_ledger.h"
#ifdef KESTRIX_LEDGER_POSTGRES
#include "ledger/postgres_ledger.h"
#endif

namespace kestrix::ledger {

LedgerResult<std::unique_ptr<LedgerStore>> OpenLedger(const std::string& location,
                                                      const LedgerOpenOptions& options) {
    if (IsServerLocation(location)) {
#ifdef KESTRIX_LEDGER_POSTGRES
        return OpenPostgresLedger(location, options);
#else
        return LedgerError{LedgerErrorKind::Unsupported,
                           "this build of Kestrix cannot reach a ledger on a PostgreSQL server (" +
                               ShownServerLocation(location) + "); it was built without libpq"};
#endif
    }
    // An empty location reaches this point because IsServerLocation did not match it; it is
    // refused rather than handed to SQLite as a file name.
    if (location.empty())
        return LedgerError{LedgerErrorKind::CannotOpen, "the ledger's file name is empty"};
    return OpenSqliteLedger(location, options);
}

}  // namespace kestrix::ledger
