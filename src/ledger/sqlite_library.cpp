/*
 * Loads the SQLite shared object named by `name` and fills a Sqlite table with the address of each
 * function the ledger calls. The library handle and the table live in one shared object, so a
 * caller holding the table also keeps the library that the pointers refer to. If the library
 * cannot be loaded or any function is absent, nothing is returned but an Unsupported error.
 */
#include "ledger/sqlite_library.h"

#include <string>

#include "ledger/shared_library.h"

namespace kestrix::ledger::sqlite {

LedgerResult<std::shared_ptr<const Sqlite>> LoadSqlite(const char* name) {
    // make_shared puts the library and its function table in one allocation, so neither can be
    // freed while the other is in use.
    auto loaded = std::make_shared<LibraryFunctions<Sqlite>>(name);
    SharedLibrary& library = loaded->library;
    Sqlite& f = loaded->functions;
    // The && chain short-circuits: if the library failed to load, no lookup runs, and the first
    // name not found ends the chain with the remaining pointers left nullptr; because the whole
    // table is then refused, no caller ever sees a partly filled one.
    const bool found =
        library.Loaded() && library.Find("sqlite3_open_v2", f.openV2) &&
        library.Find("sqlite3_close_v2", f.closeV2) &&
        library.Find("sqlite3_extended_result_codes", f.extendedResultCodes) &&
        library.Find("sqlite3_busy_timeout", f.busyTimeout) &&
        library.Find("sqlite3_db_readonly", f.dbReadonly) &&
        library.Find("sqlite3_errmsg", f.errmsg) && library.Find("sqlite3_errstr", f.errstr) &&
        library.Find("sqlite3_system_errno", f.systemErrno) &&
        library.Find("sqlite3_exec", f.exec) && library.Find("sqlite3_prepare_v2", f.prepareV2) &&
        library.Find("sqlite3_bind_text64", f.bindText64) &&
        library.Find("sqlite3_bind_int64", f.bindInt64) && library.Find("sqlite3_step", f.step) &&
        library.Find("sqlite3_column_int64", f.columnInt64) &&
        library.Find("sqlite3_column_text", f.columnText) &&
        library.Find("sqlite3_column_bytes", f.columnBytes) &&
        library.Find("sqlite3_finalize", f.finalize) &&
        library.Find("sqlite3_changes", f.changes) &&
        library.Find("sqlite3_last_insert_rowid", f.lastInsertRowid) &&
        library.Find("sqlite3_get_autocommit", f.getAutocommit);
    if (!found)
        return LedgerError{
            // The same error covers both a library that is not installed and one that lacks a
            // function; library.Error() supplies the loader's own reason.
            LedgerErrorKind::Unsupported,
            std::string("the ledger needs the SQLite library ") + name +
                " (Debian: libsqlite3-0), which cannot be loaded: " + library.Error()};
    return TableOf(std::move(loaded));
}

}  // namespace kestrix::ledger::sqlite
