/*
 * Turns the command-line words into GadgetOptions, a help request, or a one-line error.
 * ParseGadgetOptions walks the arguments once and takes the next word as the value for each option
 * that needs one. It then checks how the options combine: exactly one of --reader and --world,
 * --index only with --world, a gadget name without '/' or '.', and either --ffs or --configfs,
 * with --udc refused unless --configfs is given. With --configfs and no --ffs, the mount directory
 * comes from the gadget name. GadgetUsage is the text shown for help.
 */
#include "gadget/gadget_options.h"

#include <charconv>

namespace kestrix::gadget {

const char* const GadgetUsage =
    "usage: kestrix-gadget (--reader FILE | --world FILE [--index N])\n"
    "                      (--ffs DIR | --configfs [--udc NAME] [--name NAME] [--ffs DIR])\n"
    "                      [--load-flash FILE] [--save-flash FILE] [--verbose]\n"
    "A USB card reader on a device controller: a Bulk-Only mass-storage function on\n"
    "FunctionFS, one logical unit per slot, answering as the simulated reader's firmware.\n"
    "  --reader FILE      one reader object, written as a world file's \"devices\" entry\n"
    "  --world FILE       a world file; --index N picks its reader (default 0)\n"
    "  --ffs DIR          where the function's FunctionFS instance is mounted\n"
    "  --configfs         set the gadget up in configfs (VID, PID and strings of the reader),\n"
    "                     mount its FunctionFS (at --ffs DIR, default /dev/ffs-NAME), bind it\n"
    "                     to --udc NAME (default: the first in /sys/class/udc), and take it\n"
    "                     all down again on exit; --name NAME names the gadget (kestrix)\n"
    "  --load-flash FILE  start from the flash in FILE (and FILE.ms): a replugged reader\n"
    "  --save-flash FILE  keep the flash in FILE and FILE.ms, written on every change and on\n"
    "                     exit\n"
    "  --verbose          log every command to standard error\n"
    "Stops on SIGTERM or SIGINT.\n";

namespace {

// from_chars reads only unsigned digits, so "3" gives 3, while "3x" (end stops at 'x'), "-1", ""
// and a number too big for size_t all give nullopt.
std::optional<std::size_t> ParseIndex(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

ParsedGadgetOptions ParseGadgetOptions(const std::vector<std::string>& arguments) {
    GadgetOptions options;
    ParsedGadgetOptions result;
    bool haveFfs = false;
    bool haveIndex = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Advances i past the value it takes, so the loop does not read that value again as an
        // option. For the last word, such as a lone "--ffs", it sets "--ffs needs a value" and
        // returns nullopt.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                result.error = argument + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        // Help ends parsing at once: the words after it are not checked, and options stays empty.
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            return result;
        } else if (argument == "--configfs") {
            options.setup = Setup::Configfs;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--reader" || argument == "--world" || argument == "--index" ||
                   argument == "--ffs" || argument == "--udc" || argument == "--name" ||
                   argument == "--load-flash" || argument == "--save-flash") {
            const auto v = value();
            // The error was already set by the value lambda.
            if (!v) return result;
            // A repeated option keeps its last value, since each occurrence overwrites the field.
            if (argument == "--reader") {
                options.readerFile = *v;
            } else if (argument == "--world") {
                options.worldFile = *v;
            } else if (argument == "--index") {
                const auto index = ParseIndex(*v);
                if (!index) {
                    result.error = "--index needs a whole number, got \"" + *v + "\"";
                    return result;
                }
                options.worldIndex = *index;
                // worldIndex defaults to 0, so this flag alone tells whether --index was given,
                // for the check after the loop.
                haveIndex = true;
            } else if (argument == "--ffs") {
                options.ffsDir = *v;
                haveFfs = true;
            } else if (argument == "--udc") {
                options.udc = *v;
            } else if (argument == "--name") {
                options.gadgetName = *v;
            } else if (argument == "--load-flash") {
                options.loadFlash = *v;
            } else {
                options.saveFlash = *v;
            }
        } else {
            result.error = "unknown argument " + argument;
            return result;
        }
    }
    // Equal when both or neither are given, the two cases that are rejected.
    if (options.readerFile.has_value() == options.worldFile.has_value()) {
        result.error = "give the reader with either --reader FILE or --world FILE";
        return result;
    }
    if (haveIndex && !options.worldFile) {
        result.error = "--index picks a reader of --world";
        return result;
    }
    // The name becomes part of /dev/ffs-NAME below and is passed to the configfs setup. The check
    // also rejects an empty --name.
    if (options.gadgetName.empty() || options.gadgetName.find_first_of("/.") != std::string::npos) {
        result.error = "--name needs a name without '/' or '.'";
        return result;
    }
    if (options.setup == Setup::MountedFunction) {
        if (!haveFfs) {
            result.error = "give --ffs DIR (a mounted FunctionFS instance) or --configfs";
            return result;
        }
        if (!options.udc.empty()) {
            result.error = "--udc binds a gadget that --configfs sets up";
            return result;
        }
    } else if (!haveFfs) {
        // With the default name this gives /dev/ffs-kestrix.
        options.ffsDir = "/dev/ffs-" + options.gadgetName;
    }
    result.options = std::move(options);
    return result;
}

}  // namespace kestrix::gadget
