/*
 * Parses the words after "batch" into BatchOptions in one pass and stops at the first problem,
 * leaving its message in `error`. Each word is first offered to the shared ledger parser, then
 * matched against the fixed options, then taken as the command word. --help returns at once with
 * no options; the usage text is what RunBatchCli prints for help and after every parse error.
 * Checks that need the whole line, a command and --real against --world, run after the loop.
 */
#include "batch/batch_options.h"

#include <charconv>
#include <string_view>

#include "frontend/front_end_options.h"

namespace kestrix::batch {

// Printed for --help and appended after each parse error; the limits and exit codes it states are
// the ones the code enforces.
const char* const BatchUsage =
    "usage: kestrix-cli batch isp|verify [--world FILE | --real] [--reader READER]...\n"
    "                   [--workdir DIR] [--json] [--state FILE] [--trace FILE]\n"
    "                   [--timeout SECONDS] [--lock-timeout SECONDS]\n"
    "                   [--ledger FILE | --no-ledger] [--station NAME]\n"
    "runs the ISP (or verify) command on every reader found, or on each reader named with\n"
    "--reader (a USB path, node, drive letter or serial number), all at once, one worker per\n"
    "reader; SERIAL.TXT of --workdir gives every reader a number of its own.\n"
    "--timeout SECONDS: how long one reader may take (default 180); it is then given up and\n"
    "reported as timed out, the others go on.\n"
    "Every unit is recorded in the ledger (kestrix.db in --workdir unless --ledger names\n"
    "another); a batch does not start without a ledger it can write, unless --no-ledger.\n"
    "exit codes: 0 every reader succeeded; 1 some did not; 2 a usage error or a --reader that\n"
    "names no single reader; 3 no reader; 4 no ledger that can be written.\n";

namespace {

// Whole seconds from 1 to MaxReaderTimeout.
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
    // from_chars takes no sign or blanks and `ptr != end` refuses trailing text, so "180" gives
    // 180 s while "0", "-5", "1.5", "10s" and "86401" all give nullopt.
    unsigned long seconds = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc() || ptr != end || seconds == 0 ||
        seconds > static_cast<unsigned long>(MaxReaderTimeout.count()))
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace

ParsedBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments) {
    ParsedBatchOptions result;
    BatchOptions options;
    bool haveCommand = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Advances `i` past the value so the loop never reads it as an option; at the end of the
        // list it sets the error and returns nullopt.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                result.error = argument + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        // Gets `i` by reference so it can consume a value of its own; its error text is left in
        // `result.error`.
        switch (frontend::TakeLedgerOption(arguments, i, options.ledger, result.error)) {
            case frontend::OptionTaken::Taken:
                continue;
            case frontend::OptionTaken::Error:
                return result;
            case frontend::OptionTaken::No:
                break;
        }
        // Help wins over everything after it but not over an error reported by an earlier word.
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            return result;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--real") {
            options.real = true;
        } else if (argument == "--reader") {
            auto v = value();
            if (!v) return result;
            if (v->empty()) {
                result.error = "--reader needs a USB path, node, drive letter or serial number";
                return result;
            }
            // Repeatable: each --reader adds one name; the single-valued options below keep their
            // last value instead.
            options.readers.push_back(*v);
        } else if (argument == "--world" || argument == "--workdir" || argument == "--state" ||
                   argument == "--trace") {
            auto v = value();
            if (!v) return result;
            if (v->empty()) {
                result.error = argument + " needs a path";
                return result;
            }
            // Repeating one of these options replaces its earlier value.
            if (argument == "--world") options.worldFile = *v;
            if (argument == "--workdir") options.workDir = *v;
            if (argument == "--state") options.stateFile = *v;
            if (argument == "--trace") options.traceFile = *v;
        } else if (argument == "--timeout") {
            auto v = value();
            if (!v) return result;
            const auto timeout = ParseTimeout(*v);
            if (!timeout) {
                // The message names the same 86400 that MaxReaderTimeout sets.
                result.error = "--timeout needs whole seconds from 1 to 86400, not " + *v;
                return result;
            }
            options.timeout = *timeout;
        } else if (argument == "--lock-timeout") {
            auto v = value();
            if (!v) return result;
            const auto timeout = frontend::ParseLockTimeout(*v);
            if (!timeout) {
                result.error = "--lock-timeout needs whole seconds from 0 to 86400, not " + *v;
                return result;
            }
            options.lockTimeout = *timeout;
        } else if (argument.starts_with("-")) {
            result.error = "unknown option " + argument;
            return result;
        } else if (!haveCommand && (argument == "isp" || argument == "verify")) {
            options.command = argument == "isp" ? BatchCommand::Isp : BatchCommand::Verify;
            haveCommand = true;
        } else {
            result.error = haveCommand ? "batch runs one command; unexpected " + argument
                                       : "batch needs isp or verify, not " + argument;
            return result;
        }
    }
    if (!haveCommand) {
        result.error = "batch needs isp or verify";
        return result;
    }
    // Checked after the loop so the order of --real and --world does not matter.
    if (options.real && options.worldFile) {
        result.error = "--real and --world exclude each other";
        return result;
    }
    result.options = std::move(options);
    return result;
}

}  // namespace kestrix::batch
