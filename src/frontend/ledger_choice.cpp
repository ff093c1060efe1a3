/*
 * Parses the ledger options of both front ends into a LedgerChoice and turns that choice into an
 * opened recorder, a refusal or a warning. TakeLedgerOption is called once per argument and leaves
 * mode, location and station for OpenRecorder, which runs once before any reader is used.
 * KESTRIX_HAVE_LEDGER selects which OpenRecorder is built: one opens the ledger through the
 * recording library, the other only refuses a named ledger.
 */
#include "frontend/ledger_choice.h"

#include <utility>

#ifdef KESTRIX_HAVE_LEDGER
#include <unistd.h>

#include <array>

#include "ledger/open_ledger.h"
#include "recording/ledger_recorder.h"
#endif

namespace kestrix::frontend {

const char* const LedgerHelp =
    "--ledger FILE records every isp and verify run into that ledger (an SQLite file), which\n"
    "must be usable: otherwise nothing runs (exit code 4); without it, runs are recorded into\n"
    "kestrix.db in the working folder when it can be kept there, else they run unrecorded with\n"
    "a warning. --no-ledger records nothing. --station NAME names this bench in the ledger\n"
    "(default: the host name).\n";

OptionTaken TakeLedgerOption(const std::vector<std::string>& arguments, std::size_t& i,
                             LedgerChoice& choice, std::string& error) {
    const std::string& argument = arguments[i];
    // --ledger and --no-ledger clash in either order, because each checks the mode the other sets,
    // so "--ledger a.db --no-ledger" and "--no-ledger --ledger a.db" both end in Error.
    if (argument == "--no-ledger") {
        if (choice.mode == LedgerMode::Named) {
            error = "--ledger and --no-ledger exclude each other";
            return OptionTaken::Error;
        }
        choice.mode = LedgerMode::Off;
        return OptionTaken::Taken;
    }
    if (argument != "--ledger" && argument != "--station") return OptionTaken::No;
    if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return OptionTaken::Error;
    }
    // i moves past the value before the value is checked, so an empty value still counts as
    // consumed; a repeated --ledger or --station keeps the last value.
    const std::string& value = arguments[++i];
    if (argument == "--station") {
        if (value.empty()) {
            error = "--station needs a name";
            return OptionTaken::Error;
        }
        choice.station = value;
        return OptionTaken::Taken;
    }
    if (value.empty()) {
        error = "--ledger needs a file name";
        return OptionTaken::Error;
    }
    if (choice.mode == LedgerMode::Off) {
        error = "--ledger and --no-ledger exclude each other";
        return OptionTaken::Error;
    }
    choice.mode = LedgerMode::Named;
    choice.location = value;
    return OptionTaken::Taken;
}

#ifdef KESTRIX_HAVE_LEDGER

namespace {

std::string HostName() {
    std::array<char, 256> name{};
    // Passing one less than the buffer size leaves the last byte zero, so a cut-short name stays
    // terminated; a failed call or an empty name gives "unknown".
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "unknown";
    return name.data();
}

}  // namespace

bool BuildHasLedger() {
    return true;
}

RecorderOpening OpenRecorder(const LedgerChoice& choice, const std::filesystem::path& workDir,
                             std::function<void(const std::string&)> warn) {
    RecorderOpening opening;
    // Off returns an opening with no recorder, refusal or warning, so runs go on unrecorded and
    // silently.
    if (choice.mode == LedgerMode::Off) return opening;
    const std::string location = choice.mode == LedgerMode::Named
                                     ? choice.location
                                     : (workDir / ledger::DefaultLedgerFileName).string();
    recording::RecorderSettings settings{.station = choice.station.value_or(HostName()),
                                         .warn = std::move(warn)};
    auto opened = recording::OpenLedgerRecorder(location, std::move(settings));
    if (opened.Ok()) {
        opening.recorder = std::move(opened.Value());
    } else if (choice.mode == LedgerMode::Named) {
        opening.refusal = opened.Error().message + "; nothing was run";
    } else {
        opening.warning = opened.Error().message + "; the runs are not recorded";
    }
    return opening;
}

#else

bool BuildHasLedger() {
    return false;
}

// Without a ledger a single run runs as it always did; only a ledger asked for is refused.
RecorderOpening OpenRecorder(const LedgerChoice& choice, const std::filesystem::path&,
                             std::function<void(const std::string&)>) {
    RecorderOpening opening;
    // Default and Off both return an empty opening here, with no warning.
    if (choice.mode == LedgerMode::Named) opening.refusal = NoLedgerInBuild;
    return opening;
}

#endif

}  // namespace kestrix::frontend
