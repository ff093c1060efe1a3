#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/unit_recorder.h"

// The production ledger as both front ends choose it: --ledger FILE, --no-ledger, --station NAME,
// and the recorder their runs get. Without --ledger the runs are recorded into "kestrix.db" in
// the working folder beside SERIAL.TXT when that can be made, and run on unrecorded (with a
// warning) when it cannot; a ledger named with --ledger must be usable, or nothing runs.
namespace kestrix::frontend {

enum class LedgerMode {
    Default,  // kestrix.db in the working folder, when it can be kept
    Named,    // --ledger: required
    Off,      // --no-ledger
};

struct LedgerChoice {
    LedgerMode mode = LedgerMode::Default;
    std::string location;                // Named: the file or server address as given
    std::optional<std::string> station;  // --station; the host name when none
};

enum class OptionTaken { No, Taken, Error };

// Takes --ledger VALUE, --no-ledger or --station VALUE at arguments[i] into choice (i moves
// past a value); No for any other argument, Error (with error set) for a bad one.
[[nodiscard]] OptionTaken TakeLedgerOption(const std::vector<std::string>& arguments,
                                           std::size_t& i, LedgerChoice& choice,
                                           std::string& error);

// The options' lines of both front ends' help.
extern const char* const LedgerHelp;

// Whether this build keeps a ledger (it has SQLite).
[[nodiscard]] bool BuildHasLedger();

// The refusal of a ledger named in a build without one.
inline constexpr const char* NoLedgerInBuild =
    "this build has no ledger (it was built without SQLite); run without --ledger";

struct RecorderOpening {
    std::unique_ptr<app::UnitRecorder> recorder;  // none: the runs are not recorded
    std::string refusal;  // the named ledger cannot be used: nothing may run
    std::string warning;  // the default ledger cannot be kept: the runs go on unrecorded
};

// Opens the chosen ledger for recording before any reader is touched. warn hears a row that
// could not be written after its run (the recorder's warnings).
[[nodiscard]] RecorderOpening OpenRecorder(const LedgerChoice& choice,
                                           const std::filesystem::path& workDir,
                                           std::function<void(const std::string&)> warn);

}  // namespace kestrix::frontend
