#pragma once

#include <ostream>

#include "ledger/ledger_store.h"
#include "ledger_tool/ledger_options.h"

// kestrix-ledger import: a station's SERIAL.TXT counter and its SQLite ledger's runs taken into a
// database server, so that the station can move to it without a number handed out twice.
namespace kestrix::ledger_tool {

enum class ImportOutcome { Done, Refused };

// Imports options.importFiles into target, telling what it did on out and why it stopped on err.
// A file starting as an SQLite database is a ledger; any other is a SERIAL.TXT. Counters are
// imported before runs, and the first refusal stops the import.
[[nodiscard]] ImportOutcome RunImport(const LedgerToolOptions& options, ledger::LedgerStore& target,
                                      std::ostream& out, std::ostream& err);

}  // namespace kestrix::ledger_tool
