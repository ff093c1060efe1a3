#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "ledger/ledger_error.h"

// libpq, loaded when a ledger on a server is opened rather than when the program starts: it
// brings some twenty libraries of its own (TLS, Kerberos, LDAP), which every start of a tool that
// never reaches a server would otherwise load and relocate.
namespace kestrix::ledger::postgres {

// The functions the ledger calls, typed after libpq's own declarations.
struct Libpq {
    decltype(&::PQconnectdbParams) connectdbParams = nullptr;
    decltype(&::PQfinish) finish = nullptr;
    decltype(&::PQstatus) status = nullptr;
    decltype(&::PQreset) reset = nullptr;
    decltype(&::PQerrorMessage) errorMessage = nullptr;
    decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    decltype(&::PQexec) exec = nullptr;
    decltype(&::PQexecParams) execParams = nullptr;
    decltype(&::PQresultStatus) resultStatus = nullptr;
    decltype(&::PQresultErrorField) resultErrorField = nullptr;
    decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&::PQntuples) ntuples = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQcmdTuples) cmdTuples = nullptr;
    decltype(&::PQclear) clear = nullptr;
};

// The library's shared object as Debian and most systems name it.
inline constexpr const char* LibpqName = "libpq.so.5";

// Loads the library (shared_library.h) and looks its functions up; the library stays loaded
// while the result lives. Unsupported, naming the library, when it is not installed or lacks a
// function.
[[nodiscard]] LedgerResult<std::shared_ptr<const Libpq>> LoadLibpq(const char* name = LibpqName);

}  // namespace kestrix::ledger::postgres
