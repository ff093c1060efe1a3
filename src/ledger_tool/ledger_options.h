#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ledger/ledger_store.h"

// kestrix-ledger's command line: the ledger, one command and the filters. Parsing looks at no
// file.
namespace kestrix::ledger_tool {

enum class LedgerCommand { List, Export, Summary, Find, Report, Import };
enum class ExportFormat { Csv, Json };

struct LedgerToolOptions {
    std::string ledger;  // empty: kestrix.db in the current folder
    LedgerCommand command = LedgerCommand::List;
    ledger::RunFilter filter;
    ExportFormat format = ExportFormat::Csv;
    std::optional<std::string> output;  // export: the file to write instead of standard output
    std::string htmlFile;               // report
    // import: SERIAL.TXT files and SQLite ledgers (told apart by their contents when read);
    // none: SERIAL.TXT in the current folder. The station the counter is taken from is
    // filter.station (the host name when none).
    std::vector<std::string> importFiles;
};

struct ParsedLedgerOptions {
    std::optional<LedgerToolOptions> options;
    bool help = false;
    std::string error;  // a usage error, for standard error
};

// Options may stand before or after the command, as "--name VALUE" or "--name=VALUE".
//   --from TIME, --to TIME  started at or after / before; TIME is "2026-12-13" or
//                           "2026-12-13T08:00[:00]" in UTC; a --to date takes in that whole day
//   --outcome passed|failed|unfinished, --operation isp|verify, --station NAME, --serial SERIAL
[[nodiscard]] ParsedLedgerOptions ParseLedgerOptions(const std::vector<std::string>& arguments);

extern const char* const LedgerToolUsage;

}  // namespace kestrix::ledger_tool
