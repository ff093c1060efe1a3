// The front ends' command lines: any arguments given to kestrix-cli (and its batch command),
// kestrix-upgrade and kestrix-gadget parse into options or are refused with a message, never
// crash. Parsing looks at no file; the paths are looked at later, before anything runs.
//
// Input: the arguments, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_options.h"
#include "cli/cli_options.h"
#include "fuzz_arguments.h"
#include "gadget/gadget_options.h"
#include "gui/upgrade_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    const std::vector<std::string> arguments = fuzzing::SplitArguments(data, size);

    const cli::ParsedOptions cliOptions = cli::ParseCliOptions(arguments);
    if (!cliOptions.help && !cliOptions.options && cliOptions.error.empty()) __builtin_trap();
    if (cliOptions.options) {
        for (const std::string& action : cliOptions.options->actions)
            if (!cli::IsKnownAction(action)) __builtin_trap();
    }

    const batch::ParsedBatchOptions batchOptions = batch::ParseBatchOptions(arguments);
    if (!batchOptions.help && !batchOptions.options && batchOptions.error.empty()) __builtin_trap();
    if (batchOptions.options && batchOptions.options->timeout.count() <= 0) __builtin_trap();

    const gui::ParsedUpgradeOptions upgrade = gui::ParseUpgradeOptions(arguments);
    if (!upgrade.help && !upgrade.version && !upgrade.options && upgrade.error.empty())
        __builtin_trap();

    const gadget::ParsedGadgetOptions gadgetOptions = gadget::ParseGadgetOptions(arguments);
    if (!gadgetOptions.help && !gadgetOptions.options && gadgetOptions.error.empty())
        __builtin_trap();
    if (gadgetOptions.options && gadgetOptions.options->readerFile.has_value() ==
                                     gadgetOptions.options->worldFile.has_value())
        __builtin_trap();
    return 0;
}
