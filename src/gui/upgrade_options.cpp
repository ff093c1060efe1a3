/*
 * Holds the usage text of kestrix-upgrade and the parser that turns its arguments into
 * UpgradeOptions. The parser reads the arguments once, from left to right. Help and version return
 * at once. Words without a leading dash are actions, checked against the front end's list. Ledger
 * options are handed to the front end, and each remaining option takes the next argument as its
 * value. The first error stops parsing with options left empty, and conflicts between options are
 * checked only once the whole line has been read.
 */
#include "gui/upgrade_options.h"

#include "frontend/front_end_options.h"

namespace kestrix::gui {

const std::string UpgradeUsage =
    std::string(
        "usage: kestrix-upgrade [--world FILE | --real] [--reader READER] [--workdir DIR]\n"
        "                       [--screenshot DIR] [--lock-timeout SECONDS]\n"
        "                       [--ledger FILE | --no-ledger] [--station NAME] [ACTION...]\n"
        "       kestrix-upgrade --help | --version\n") +
    frontend::ActionHelp +
    "with --screenshot DIR, message boxes are answered and printed, and after the actions the\n"
    "visible windows are written to DIR as main.png (the main dialog) and status.png (the\n"
    "status dialog of a run); then the tool ends.\n"
    "--real runs on this machine's USB card readers instead of a simulated world.\n"
    "--lock-timeout SECONDS: how long ISP waits for another copy that holds SERIAL.TXT\n"
    "(default 120); then it gives up and programs nothing.\n"
    "--reader READER works on that reader only: a USB path as kestrix-cli --list-drives shows it\n"
    "(2-1), a node (/dev/sg1), a drive letter (E:) or a serial number that one reader carries.\n" +
    std::string(frontend::LedgerHelp) +
    "exit codes: 0 done; 1 a picture could not be written; 2 a usage error, an unknown or\n"
    "refused selection (the actions after it do not run) or a reader to choose; 3 a getinfo,\n"
    "isp or verify action found no reader; 4 the ledger named with --ledger cannot be used.\n";

ParsedUpgradeOptions ParseUpgradeOptions(const std::vector<std::string>& arguments) {
    UpgradeOptions options;
    ParsedUpgradeOptions result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the arguments read so far count: --help --bogus asks for help, while --bogus --help
        // is an error.
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            return result;
        }
        if (argument == "--version") {
            result.version = true;
            return result;
        }
        // A lone "-" starts with a dash, so it is not taken as an action and ends as an unknown
        // option.
        if (!argument.starts_with("-")) {
            if (!frontend::IsKnownAction(argument)) {
                result.error = "unknown action " + argument;
                return result;
            }
            options.actions.push_back(argument);
            continue;
        }
        if (argument == "--real") {
            options.real = true;
            continue;
        }
        // On Error, the result goes back with options still empty.
        switch (frontend::TakeLedgerOption(arguments, i, options.ledger, result.error)) {
            case frontend::OptionTaken::Taken:
                continue;
            case frontend::OptionTaken::Error:
                return result;
            case frontend::OptionTaken::No:
                break;
        }
        if (argument != "--world" && argument != "--workdir" && argument != "--screenshot" &&
            argument != "--reader" && argument != "--lock-timeout") {
            result.error = "unknown option " + argument;
            return result;
        }
        // The value may itself start with a dash: --workdir --real sets the directory to "--real".
        if (i + 1 >= arguments.size()) {
            result.error = argument + " needs a value";
            return result;
        }
        // ++i consumes the value, so the loop resumes at the argument after it.
        const std::string& value = arguments[++i];
        if (argument == "--world") {
            options.worldFile = value;
        } else if (argument == "--reader") {
            if (value.empty()) {
                result.error = "--reader needs a USB path, node, drive letter or serial number";
                return result;
            }
            options.reader = value;
        } else if (argument == "--lock-timeout") {
            const auto timeout = frontend::ParseLockTimeout(value);
            if (!timeout) {
                result.error = "--lock-timeout needs whole seconds from 0 to 86400, not " + value;
                return result;
            }
            options.lockTimeout = *timeout;
        } else if (argument == "--workdir") {
            options.workDir = value;
        } else {
            // The check above leaves only --screenshot for this branch.
            options.screenshotDir = value;
        }
    }
    // This is checked after the loop, so the order of --real and --world does not matter; a
    // repeated option keeps its last value.
    if (options.real && options.worldFile) {
        result.error = "--real and --world exclude each other";
        return result;
    }
    // Options get a value only here, so every error return leaves them empty.
    result.options = std::move(options);
    return result;
}

}  // namespace kestrix::gui
