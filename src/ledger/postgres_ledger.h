#pragma once

#include <memory>
#include <string>

#include "ledger/ledger_error.h"
#include "ledger/ledger_store.h"
#include "ledger/open_ledger.h"

// The ledger and the serial counters on a PostgreSQL server, shared by several stations (libpq).
// One object holds one connection: one per thread.
namespace kestrix::ledger {

// Connects to location (a libpq URI or key=value string; the password from it, the environment
// or ~/.pgpass), and for LedgerAccess::Record creates or brings forward the schema. A server that
// does not answer is Unreachable; messages show the location without its password.
[[nodiscard]] LedgerResult<std::unique_ptr<LedgerStore>> OpenPostgresLedger(
    const std::string& location, const LedgerOpenOptions& options);

}  // namespace kestrix::ledger
