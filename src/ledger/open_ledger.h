#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ledger/ledger_error.h"
#include "ledger/ledger_store.h"

// Opens a ledger by its location: a file name (an SQLite ledger) or a PostgreSQL server's address
// ("postgresql://…", "postgres://…" or a libpq "key=value" string; refused as unsupported by a
// build without libpq).
namespace kestrix::ledger {

// The default file, in the working folder beside SERIAL.TXT.
inline constexpr const char* DefaultLedgerFileName = "kestrix.db";

enum class LedgerAccess {
    Record,  // create the ledger when missing, bring its schema forward, write rows
    Read,    // the ledger must exist; nothing is written to it
};

struct LedgerOpenOptions {
    LedgerAccess access = LedgerAccess::Record;
    // How long a write or a read waits for another program that holds the ledger.
    std::chrono::milliseconds lockWait{10000};
};

[[nodiscard]] LedgerResult<std::unique_ptr<LedgerStore>> OpenLedger(
    const std::string& location, const LedgerOpenOptions& options);

}  // namespace kestrix::ledger
