/*
 * Runs kestrix-ledger from its arguments: it parses them, opens the ledger at the given location
 * or the default file, then either imports into it or reads the runs that match the filter and
 * hands them to one writer. Import is allowed only when the location is a database server, and it
 * opens the ledger for recording; every other command opens it for reading. Export and report
 * files go through WriteWholeFile. Each path ends in a LedgerExit, and usage errors print the
 * usage text to err after the message.
 */
#include "ledger_tool/ledger_tool_cli.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ledger/ledger_time.h"
#include "ledger/open_ledger.h"
#include "ledger/server_location.h"
#include "ledger_tool/html_report.h"
#include "ledger_tool/ledger_import.h"
#include "ledger_tool/ledger_options.h"
#include "ledger_tool/run_summary.h"
#include "ledger_tool/run_text.h"

namespace kestrix::ledger_tool {

namespace {

// The filters in words, for the report's heading.
std::string SelectionText(const ledger::RunFilter& filter) {
    std::vector<std::string> parts;
    if (filter.from) parts.push_back("from " + ledger::FormatLedgerTime(*filter.from));
    if (filter.to) parts.push_back("before " + ledger::FormatLedgerTime(*filter.to));
    if (filter.outcome)
        parts.push_back("outcome " + std::string(ledger::OutcomeName(*filter.outcome)));
    if (filter.operation)
        parts.push_back("operation " + std::string(ledger::OperationName(*filter.operation)));
    if (filter.station) parts.push_back("station " + *filter.station);
    if (filter.serial) parts.push_back("serial " + *filter.serial);
    std::string text;
    // Joins only the filters that are set, the first prefixed "runs ": outcome failed and station
    // A give "runs outcome failed, station A". With no filter the text stays empty.
    for (const std::string& part : parts) text += (text.empty() ? "runs " : ", ") + part;
    return text;
}

// Writes text to path whole or not at all: a temporary file beside it, renamed over it.
std::optional<std::string> WriteWholeFile(const std::string& path, const std::string& text) {
    // The process id in the name keeps two tool processes that write the same path from sharing
    // one temporary file.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing before the check lets a failure while flushing buffered data set the stream's
        // fail state too. If the open failed, the write was skipped and the check below still
        // catches it.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return "cannot write \"" + path + "\"";
        }
    }
    std::error_code error;
    // std::filesystem::rename replaces a file already at path. On failure the temporary is
    // removed, so no stray ".tmp" file stays beside it.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "cannot write \"" + path + "\": " + error.message();
    }
    return std::nullopt;
}

}  // namespace

LedgerExit RunLedgerTool(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err) {
    const ParsedLedgerOptions parsed = ParseLedgerOptions(arguments);
    // Help wins over any other option or error and writes to out, not err.
    if (parsed.help) {
        out << LedgerToolUsage;
        return LedgerExit::Done;
    }
    if (!parsed.options) {
        err << "kestrix-ledger: " << parsed.error << "\n" << LedgerToolUsage;
        return LedgerExit::Usage;
    }
    const LedgerToolOptions& options = *parsed.options;
    const std::string location =
        options.ledger.empty() ? std::string(ledger::DefaultLedgerFileName) : options.ledger;

    // Import creates the server's schema or brings it forward; the other commands only read.
    const bool importing = options.command == LedgerCommand::Import;
    // The check comes before OpenLedger, so a file location never gets opened for recording.
    if (importing && !ledger::IsServerLocation(location)) {
        err << "kestrix-ledger: import takes SERIAL.TXT and SQLite ledgers into a database "
               "server: give --ledger postgresql://USER@HOST/DATABASE\n";
        return LedgerExit::Usage;
    }
    auto opened = ledger::OpenLedger(location, {.access = importing ? ledger::LedgerAccess::Record
                                                                    : ledger::LedgerAccess::Read});
    if (!opened.Ok()) {
        err << "kestrix-ledger: " << opened.Error().message << "\n";
        return LedgerExit::Failure;
    }
    // Import never reads runs. It returns here with its own outcome, and the filter reaches it
    // only through options.
    if (importing)
        return RunImport(options, *opened.Value(), out, err) == ImportOutcome::Done
                   ? LedgerExit::Done
                   : LedgerExit::Failure;
    auto runs = opened.Value()->ReadRuns(options.filter);
    if (!runs.Ok()) {
        err << "kestrix-ledger: " << runs.Error().message << "\n";
        return LedgerExit::Failure;
    }
    // rows refers into runs, which stays alive until the function returns.
    const std::vector<ledger::RunRow>& rows = runs.Value();

    switch (options.command) {
        case LedgerCommand::List:
            WriteRunList(out, rows);
            return LedgerExit::Done;
        case LedgerCommand::Summary:
            WriteSummary(out, Summarise(rows));
            return LedgerExit::Done;
        case LedgerCommand::Find:
            // An empty result is an error only for Find. The message dereferences filter.serial,
            // so Find relies on the parsed options always holding a serial.
            if (rows.empty()) {
                err << "kestrix-ledger: no run in " << opened.Value()->Location()
                    << " put serial number " << *options.filter.serial << " into a reader\n";
                return LedgerExit::NotFound;
            }
            WriteRunDetails(out, rows);
            return LedgerExit::Done;
        case LedgerCommand::Export: {
            // The whole export is built in memory first, so the file can be written in one step by
            // WriteWholeFile.
            std::ostringstream text;
            if (options.format == ExportFormat::Csv)
                WriteCsv(text, rows);
            else
                WriteJson(text, rows);
            if (!options.output) {
                out << text.str();
                return LedgerExit::Done;
            }
            if (auto failure = WriteWholeFile(*options.output, text.str())) {
                err << "kestrix-ledger: " << *failure << "\n";
                return LedgerExit::Failure;
            }
            return LedgerExit::Done;
        }
        case LedgerCommand::Import:
            // Import already returned above. This case only keeps the switch covering every
            // enumerator.
            return LedgerExit::Failure;  // done above
        case LedgerCommand::Report: {
            const std::string html =
                RenderHtmlReport({opened.Value()->Location(), SelectionText(options.filter)}, rows);
            if (auto failure = WriteWholeFile(options.htmlFile, html)) {
                err << "kestrix-ledger: " << *failure << "\n";
                return LedgerExit::Failure;
            }
            return LedgerExit::Done;
        }
    }
    // Reached only for a command value outside the enumeration.
    return LedgerExit::Failure;
}

}  // namespace kestrix::ledger_tool
