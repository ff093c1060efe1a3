// kestrix-ledger's command line and the times a person types into it: any arguments parse into
// options or are refused with a message, never crash; a time read is written back and read
// again as the same time; a range of dates that is accepted is never empty.
//
// Input: the arguments, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_arguments.h"
#include "ledger/ledger_time.h"
#include "ledger_tool/ledger_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    const std::vector<std::string> arguments = fuzzing::SplitArguments(data, size);

    for (const std::string& argument : arguments) {
        const auto time = ledger::ParseLedgerTime(argument);
        if (!time) continue;
        const auto again = ledger::ParseLedgerTime(ledger::FormatLedgerTime(*time));
        if (!again || *again != *time) __builtin_trap();
    }

    const ledger_tool::ParsedLedgerOptions parsed = ledger_tool::ParseLedgerOptions(arguments);
    if (!parsed.help && !parsed.options && parsed.error.empty()) __builtin_trap();
    if (parsed.options) {
        const ledger::RunFilter& filter = parsed.options->filter;
        if (filter.from && filter.to && *filter.from >= *filter.to) __builtin_trap();
        if (parsed.options->command == ledger_tool::LedgerCommand::Find &&
            (!filter.serial || filter.serial->empty()))
            __builtin_trap();
        if (parsed.options->command == ledger_tool::LedgerCommand::Report &&
            parsed.options->htmlFile.empty())
            __builtin_trap();
    }
    return 0;
}
