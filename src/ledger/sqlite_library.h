#pragma once

#include <sqlite3.h>

#include <memory>

#include "ledger/ledger_error.h"

// The system's SQLite, loaded when a ledger file is opened rather than when the program starts
// (shared_library.h): most starts of kestrix-cli record nothing.
namespace kestrix::ledger::sqlite {

// The functions the ledger calls, typed after SQLite's own declarations.
struct Sqlite {
    decltype(&::sqlite3_open_v2) openV2 = nullptr;
    decltype(&::sqlite3_close_v2) closeV2 = nullptr;
    decltype(&::sqlite3_extended_result_codes) extendedResultCodes = nullptr;
    decltype(&::sqlite3_busy_timeout) busyTimeout = nullptr;
    decltype(&::sqlite3_db_readonly) dbReadonly = nullptr;
    decltype(&::sqlite3_errmsg) errmsg = nullptr;
    decltype(&::sqlite3_errstr) errstr = nullptr;
    decltype(&::sqlite3_system_errno) systemErrno = nullptr;
    decltype(&::sqlite3_exec) exec = nullptr;
    decltype(&::sqlite3_prepare_v2) prepareV2 = nullptr;
    decltype(&::sqlite3_bind_text64) bindText64 = nullptr;
    decltype(&::sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&::sqlite3_step) step = nullptr;
    decltype(&::sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&::sqlite3_column_text) columnText = nullptr;
    decltype(&::sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&::sqlite3_finalize) finalize = nullptr;
    decltype(&::sqlite3_changes) changes = nullptr;
    decltype(&::sqlite3_last_insert_rowid) lastInsertRowid = nullptr;
    decltype(&::sqlite3_get_autocommit) getAutocommit = nullptr;
};

// The library's shared object as Debian and most systems name it.
inline constexpr const char* SqliteName = "libsqlite3.so.0";

// Loads the library and looks its functions up; the library stays loaded while the result lives.
// Unsupported, naming the library, when it is not installed or lacks a function.
[[nodiscard]] LedgerResult<std::shared_ptr<const Sqlite>> LoadSqlite(const char* name = SqliteName);

}  // namespace kestrix::ledger::sqlite
