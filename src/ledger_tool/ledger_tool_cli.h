#pragma once

#include <ostream>
#include <string>
#include <vector>

// kestrix-ledger: reads the production ledger (list, export, summary, find, report).
namespace kestrix::ledger_tool {

enum class LedgerExit : int {
    Done = 0,
    Failure = 1,  // the ledger cannot be read, or the output cannot be written
    Usage = 2,
    NotFound = 3,  // find: no run has that serial number
};

[[nodiscard]] LedgerExit RunLedgerTool(const std::vector<std::string>& arguments, std::ostream& out,
                                       std::ostream& err);

}  // namespace kestrix::ledger_tool
