/*
 * Turns kestrix-ledger's arguments into LedgerToolOptions in two passes. The loop sorts each
 * argument into help, an option with its value (after '=' or as the next argument), the command
 * (the first bare word) or an operand. The checks after the loop match operands and options to the
 * chosen command, turn --from and --to into times and refuse an empty range. Any error returns a
 * ParsedLedgerOptions with only the error set; help returns one with only help set.
 */
#include "ledger_tool/ledger_options.h"

#include <chrono>
#include <string_view>

#include "ledger/ledger_time.h"

namespace kestrix::ledger_tool {

const char* const LedgerToolUsage =
    "usage: kestrix-ledger [--ledger FILE|DSN] COMMAND [FILTER...]\n"
    "  list                          one line per run, oldest first\n"
    "  export --format csv|json [--output FILE]\n"
    "                                every column of every run\n"
    "  summary                       units per hour, yield, first-pass yield, failures by cause,\n"
    "                                by station and by day\n"
    "  find SERIAL                   the runs that put SERIAL into a reader: when, where, which\n"
    "                                image\n"
    "  report --html FILE            one self-contained HTML page with charts: throughput over\n"
    "                                the shift, yield, failures by cause\n"
    "  import [SERIAL.TXT] [kestrix.db] [--station NAME]\n"
    "                                into a database server: the counter of a station's\n"
    "                                SERIAL.TXT (never moved backwards) and the runs of an\n"
    "                                SQLite ledger (default: SERIAL.TXT in the current folder)\n"
    "\n"
    "--ledger FILE   the ledger (default: kestrix.db in the current folder)\n"
    "--ledger DSN    a PostgreSQL server: postgresql://USER@HOST/DATABASE or a libpq\n"
    "                \"host=... dbname=...\" string; the password comes from PGPASSWORD or\n"
    "                ~/.pgpass and is never shown\n"
    "FILTER:\n"
    "  --from TIME   runs started at or after TIME; TIME is 2026-12-13 or 2026-12-13T08:00\n"
    "                (seconds optional), always UTC\n"
    "  --to TIME     runs started before TIME; a date alone takes in that whole day\n"
    "  --outcome passed|failed|unfinished   --operation isp|verify\n"
    "  --station NAME   --serial SERIAL\n"
    "\n"
    "Exit codes: 0 done, 1 the ledger cannot be read (missing, not a ledger, damaged, locked, of\n"
    "a newer version, its server unreachable), the output cannot be written or an import was\n"
    "refused, 2 bad usage, 3 find: no run has that serial number.\n";

namespace {

struct Command {
    std::string_view name;
    LedgerCommand command;
};
constexpr Command Commands[] = {
    {"list", LedgerCommand::List},       {"export", LedgerCommand::Export},
    {"summary", LedgerCommand::Summary}, {"find", LedgerCommand::Find},
    {"report", LedgerCommand::Report},   {"import", LedgerCommand::Import},
};

// Every long option takes a value, so a name missing here is refused as unknown; --help and -h are
// handled before this list is consulted.
constexpr std::string_view ValueOptions[] = {"--ledger",    "--from",    "--to",     "--outcome",
                                             "--operation", "--station", "--serial", "--format",
                                             "--output",    "--html"};

bool TakesValue(std::string_view name) {
    for (std::string_view option : ValueOptions)
        if (option == name) return true;
    return false;
}

// The error result leaves the options unset; the message is what the caller shows.
ParsedLedgerOptions Usage(std::string message) {
    ParsedLedgerOptions parsed;
    parsed.error = std::move(message);
    return parsed;
}

}  // namespace

ParsedLedgerOptions ParseLedgerOptions(const std::vector<std::string>& arguments) {
    LedgerToolOptions options;
    std::optional<LedgerCommand> command;
    std::vector<std::string> operands;
    std::optional<ExportFormat> format;
    std::optional<std::string> html;
    std::optional<std::string> fromText, toText;
    bool ledgerGiven = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help is noticed anywhere in the arguments, but an error in an earlier argument returns
        // first, and "--help" taken as another option's value is not seen as help.
        if (argument == "--help" || argument == "-h") {
            ParsedLedgerOptions parsed;
            parsed.help = true;
            return parsed;
        }
        if (argument.starts_with("--")) {
            std::string name = argument;
            std::optional<std::string> value;
            // "--from=2026-12-13" splits at the first '=' into name and value; an empty value such
            // as "--station=" is allowed here and checked by each option below.
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
            if (!TakesValue(name)) return Usage("unknown option " + name);
            if (!value) {
                if (i + 1 >= arguments.size()) return Usage(name + " needs a value");
                // The next argument is taken verbatim as the value, even if it starts with "--".
                value = arguments[++i];
            }
            if (name == "--ledger") {
                if (value->empty())
                    return Usage("--ledger needs a file name or a server's address");
                // Only --ledger is refused when given twice; any other repeated option keeps its
                // last value.
                if (ledgerGiven) return Usage("--ledger is given twice");
                ledgerGiven = true;
                options.ledger = *value;
            } else if (name == "--from" || name == "--to") {
                // The time is parsed here only to be checked. The text is kept because the --to
                // check needs IsDateOnly and the error message quotes it, and the conversion
                // happens after the loop.
                if (!ledger::ParseLedgerTime(*value))
                    return Usage(name + " \"" + *value +
                                 "\" is not a time: give 2026-12-13 or 2026-12-13T08:00 (UTC)");
                (name == "--from" ? fromText : toText) = *value;
            } else if (name == "--outcome") {
                options.filter.outcome = ledger::OutcomeFromName(*value);
                // An empty value is refused even if OutcomeFromName accepts it.
                if (!options.filter.outcome || value->empty())
                    return Usage("--outcome \"" + *value + "\": give passed, failed or unfinished");
            } else if (name == "--operation") {
                options.filter.operation = ledger::OperationFromName(*value);
                if (!options.filter.operation)
                    return Usage("--operation \"" + *value + "\": give isp or verify");
            } else if (name == "--station") {
                // An empty station is accepted as it stands.
                options.filter.station = *value;
            } else if (name == "--serial") {
                if (value->empty()) return Usage("--serial needs a serial number");
                options.filter.serial = *value;
            } else if (name == "--format") {
                if (*value == "csv")
                    format = ExportFormat::Csv;
                else if (*value == "json")
                    format = ExportFormat::Json;
                else
                    return Usage("--format \"" + *value + "\": give csv or json");
            } else if (name == "--output") {
                if (value->empty()) return Usage("--output needs a file name");
                options.output = *value;
            } else {  // --html
                if (value->empty()) return Usage("--html needs a file name");
                html = *value;
            }
            continue;
        }
        // The first bare word is the command and any later one is an operand, so options may come
        // before or after the command.
        if (!command) {
            for (const Command& known : Commands)
                if (known.name == argument) command = known.command;
            if (!command) return Usage("unknown command \"" + argument + "\"");
            continue;
        }
        operands.push_back(argument);
    }

    if (!command) return Usage("no command given");
    options.command = *command;
    if (options.command == LedgerCommand::Find) {
        if (operands.size() != 1 || operands[0].empty())
            return Usage("find needs one serial number, e.g. find 0A970F120034");
        // find's serial and --serial may both be given only when they name the same number.
        if (options.filter.serial && *options.filter.serial != operands[0])
            return Usage("find " + operands[0] + " and --serial " + *options.filter.serial +
                         " name two serial numbers");
        options.filter.serial = operands[0];
    } else if (options.command == LedgerCommand::Import) {
        if (operands.size() > 2)
            return Usage("import takes at most a SERIAL.TXT and a ledger file, not \"" +
                         operands[2] + "\"");
        for (const std::string& operand : operands)
            if (operand.empty()) return Usage("import needs file names, not an empty one");
        // Import takes every run, so every filter except --station is refused.
        if (fromText || toText || options.filter.outcome || options.filter.operation ||
            options.filter.serial)
            return Usage("import takes every run; of the filters only --station belongs to it");
        options.importFiles = operands;
    } else if (!operands.empty()) {
        return Usage("unexpected argument \"" + operands[0] + "\"");
    }
    // Each of --format, --output and --html is refused under a command it does not belong to, and
    // export and report each require theirs.
    if (format && options.command != LedgerCommand::Export)
        return Usage("--format belongs to export");
    if (options.output && options.command != LedgerCommand::Export)
        return Usage("--output belongs to export (report writes the file --html names)");
    if (options.command == LedgerCommand::Export) {
        if (!format) return Usage("export needs --format csv or --format json");
        options.format = *format;
    }
    if (html && options.command != LedgerCommand::Report) return Usage("--html belongs to report");
    if (options.command == LedgerCommand::Report) {
        if (!html) return Usage("report needs --html FILE");
        options.htmlFile = *html;
    }
    // This parse cannot fail, because the same text was checked in the loop.
    if (fromText) options.filter.from = ledger::ParseLedgerTime(*fromText);
    if (toText) {
        // --to 2026-12-13 becomes 2026-12-14T00:00, and since the end is exclusive, every run of
        // the 13th is included.
        options.filter.to = ledger::ParseLedgerTime(*toText);
        // A date alone as the end takes in that whole day.
        if (ledger::IsDateOnly(*toText)) *options.filter.to += std::chrono::days(1);
    }
    // Equal times are refused as well. --from 2026-12-13 --to 2026-12-13 still passes, because the
    // end has already moved to the next day.
    if (options.filter.from && options.filter.to && *options.filter.from >= *options.filter.to)
        return Usage("--from " + *fromText + " is not before --to " + *toText);

    ParsedLedgerOptions parsed;
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace kestrix::ledger_tool
