#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/ledger_choice.h"

// The command line of `kestrix-cli batch isp|verify`: the ISP or verify run on several readers
// at once.
namespace kestrix::batch {

enum class BatchCommand { Isp, Verify };

// How long one reader may take before its run is given up, unless --timeout says otherwise.
inline constexpr std::chrono::seconds DefaultReaderTimeout{180};
inline constexpr std::chrono::seconds MaxReaderTimeout{86400};

struct BatchOptions {
    BatchCommand command = BatchCommand::Isp;
    std::optional<std::filesystem::path> worldFile;
    bool real = false;
    std::vector<std::string> readers;  // --reader, repeatable; empty: every reader found
    std::filesystem::path workDir = ".";
    bool json = false;
    std::optional<std::filesystem::path> stateFile;
    std::optional<std::filesystem::path> traceFile;
    std::chrono::milliseconds timeout = DefaultReaderTimeout;
    std::chrono::milliseconds lockTimeout = std::chrono::seconds(120);
    // --ledger, --no-ledger, --station. A batch records every unit: it does not start without a
    // ledger it can write, unless --no-ledger says so.
    frontend::LedgerChoice ledger;
};

struct ParsedBatchOptions {
    std::optional<BatchOptions> options;
    std::string error;  // set when options is empty and help is not
    bool help = false;
};

// `arguments` are those after "batch": the command first, then the options.
[[nodiscard]] ParsedBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments);

extern const char* const BatchUsage;

}  // namespace kestrix::batch
