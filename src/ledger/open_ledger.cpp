#include "ledger/open_ledger.h"

#include <string_view>

#include "ledger/sqlite_ledger.h"

namespace kestrix::ledger {

LedgerResult<std::unique_ptr<LedgerStore>> OpenLedger(const std::string& location,
                                                      const LedgerOpenOptions& options) {
    // A server's address: the backend for it sits behind the same interface when it comes.
    for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (location.starts_with(scheme))
            return LedgerError{LedgerErrorKind::Unsupported,
                               "ledgers on a PostgreSQL server are not supported by this version; "
                               "name an SQLite file"};
    }
    if (location.empty())
        return LedgerError{LedgerErrorKind::CannotOpen, "the ledger's file name is empty"};
    return OpenSqliteLedger(location, options);
}

}  // namespace kestrix::ledger
