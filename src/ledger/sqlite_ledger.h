#pragma once

#include <memory>
#include <string>

#include "ledger/ledger_error.h"
#include "ledger/ledger_store.h"
#include "ledger/open_ledger.h"

// The ledger in one SQLite file: opened (created and brought forward when recording), in WAL
// mode so that readers never wait for a writer, with every commit flushed to disk before it
// returns, so that a row written before a reader was programmed survives a kill or a power cut.
namespace kestrix::ledger {

[[nodiscard]] LedgerResult<std::unique_ptr<LedgerStore>> OpenSqliteLedger(
    const std::string& file, const LedgerOpenOptions& options);

}  // namespace kestrix::ledger
