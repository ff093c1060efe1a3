/*
 * Opens the client library by name and fills a Libpq table with each function the ledger calls.
 * The table is returned shared, so the library stays loaded while any holder keeps it. A missing
 * library or any missing symbol becomes one Unsupported error.
 */
#include "ledger/postgres_library.h"

#include <string>

#include "ledger/shared_library.h"

namespace kestrix::ledger::postgres {

LedgerResult<std::shared_ptr<const Libpq>> LoadLibpq(const char* name) {
    auto loaded = std::make_shared<LibraryFunctions<Libpq>>(name);
    SharedLibrary& library = loaded->library;
    Libpq& f = loaded->functions;
    // The && chain stops at the first lookup that fails, leaving the remaining pointers null. The
    // whole table is then dropped in favour of the error.
    const bool found =
        library.Loaded() && library.Find("PQconnectdbParams", f.connectdbParams) &&
        library.Find("PQfinish", f.finish) && library.Find("PQstatus", f.status) &&
        library.Find("PQreset", f.reset) && library.Find("PQerrorMessage", f.errorMessage) &&
        library.Find("PQsetNoticeProcessor", f.setNoticeProcessor) &&
        library.Find("PQexec", f.exec) && library.Find("PQexecParams", f.execParams) &&
        library.Find("PQresultStatus", f.resultStatus) &&
        library.Find("PQresultErrorField", f.resultErrorField) &&
        library.Find("PQresultErrorMessage", f.resultErrorMessage) &&
        library.Find("PQntuples", f.ntuples) && library.Find("PQgetvalue", f.getvalue) &&
        library.Find("PQgetisnull", f.getisnull) && library.Find("PQcmdTuples", f.cmdTuples) &&
        library.Find("PQclear", f.clear);
    // One message covers both a library that would not load and an absent symbol; library.Error()
    // carries the loader's own reason.
    if (!found)
        return LedgerError{
            LedgerErrorKind::Unsupported,
            std::string("a ledger on a PostgreSQL server needs the client library ") + name +
                " (Debian: libpq5), which cannot be loaded: " + library.Error()};
    return TableOf(std::move(loaded));
}

}  // namespace kestrix::ledger::postgres
