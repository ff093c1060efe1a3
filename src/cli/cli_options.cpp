/*
 * Turns kestrix-cli's argument list into CliOptions, and holds the usage text printed for --help
 * and on errors. ParseCliOptions reads the arguments left to right, taking the next argument as
 * the value of an option that needs one. It stops at the first error, leaving options empty and
 * filling in the error text. After the loop it checks that options needing --real have it and that
 * --real and --world are not both given.
 */
#include "cli/cli_options.h"

#include <string_view>

namespace kestrix::cli {

// The action list from ActionHelp sits between the synopsis and the notes on the options.
const std::string CliUsage =
    std::string(
        "usage: kestrix-cli [--world FILE | --real [--allow-later-windows]] [--reader READER]\n"
        "                   [--workdir DIR] [--json]\n"
        "                   [--state FILE] [--trace FILE] [--lock-timeout SECONDS] [ACTION...]\n"
        "       kestrix-cli --real --list-drives [--workdir DIR]\n") +
    ActionHelp +
    "--real runs on this machine's USB card readers instead of a simulated world;\n"
    "--list-drives shows the drive letter each USB storage unit gets there and whether it is\n"
    "a reader (DEVICE.TXT of --workdir names the readers' identity);\n"
    "--allow-later-windows lets --real run on Windows Vista and later with the rules of\n"
    "Windows XP (the tool otherwise runs on Windows 98, ME, 2000 and XP only).\n"
    "--reader READER works on that reader only: a USB path as --list-drives shows it (2-1), a\n"
    "node (/dev/sg1), a drive letter (E:) or a serial number that one reader carries.\n"
    "--lock-timeout SECONDS: how long isp waits for another copy that holds SERIAL.TXT\n"
    "(default 120); then it gives up and programs nothing.\n"
    "exit codes: 0 done; 1 an isp or verify did not succeed; 2 a usage error, an unknown or\n"
    "refused selection (the actions after it do not run) or a reader to choose; 3 no reader.\n";

namespace {

// True for an empty prefix. substr from position 0 never throws, and a short text just compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ParsedOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    CliOptions options;
    ParsedOptions result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Advances i past the value it returns, so the loop's ++i then moves on to the argument
        // after it. At the end of the list it sets the error and returns none, and the caller
        // returns result with options still empty.
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                result.error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        // Help ends parsing at once, so arguments after it are never checked; an error in an
        // earlier argument has already returned.
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            return result;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--real") {
            options.real = true;
        } else if (argument == "--allow-later-windows") {
            options.allowLaterWindows = true;
        } else if (argument == "--list-drives") {
            options.listDrives = true;
        } else if (argument == "--reader") {
            auto v = value(argument);
            if (!v) return result;
            // Only --reader refuses an empty value here; --world, --workdir, --state and --trace
            // take theirs as given.
            if (v->empty()) {
                result.error = "--reader needs a USB path, node, drive letter or serial number";
                return result;
            }
            options.reader = *v;
        } else if (argument == "--world") {
            auto v = value(argument);
            if (!v) return result;
            // A repeated option keeps its last value.
            options.worldFile = *v;
        } else if (argument == "--workdir") {
            auto v = value(argument);
            if (!v) return result;
            options.workDir = *v;
        } else if (argument == "--state") {
            auto v = value(argument);
            if (!v) return result;
            options.stateFile = *v;
        } else if (argument == "--trace") {
            auto v = value(argument);
            if (!v) return result;
            options.traceFile = *v;
        } else if (argument == "--lock-timeout") {
            auto v = value(argument);
            if (!v) return result;
            // ParseLockTimeout decides which text is accepted; a refused value is quoted back in
            // the error.
            const auto timeout = ParseLockTimeout(*v);
            if (!timeout) {
                result.error = "--lock-timeout needs whole seconds from 0 to 86400, not " + *v;
                return result;
            }
            options.lockTimeout = *timeout;
        } else if (StartsWith(argument, "--")) {
            result.error = "unknown option " + argument;
            return result;
        } else if (!IsKnownAction(argument)) {
            result.error = "unknown action " + argument;
            return result;
        } else {
            options.actions.push_back(argument);
        }
    }
    // These checks run after the loop, so the order of options does not matter: "--list-drives
    // --real" passes.
    if (options.real && options.worldFile) {
        result.error = "--real and --world exclude each other";
        return result;
    }
    if (options.allowLaterWindows && !options.real) {
        result.error = "--allow-later-windows needs --real";
        return result;
    }
    if (options.listDrives && !options.real) {
        result.error = "--list-drives needs --real";
        return result;
    }
    // options is set only on success, which is how callers tell a parse from a failure.
    result.options = std::move(options);
    return result;
}

}  // namespace kestrix::cli
