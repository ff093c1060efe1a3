/*
 * Imports files into a target ledger store. RunImport sorts the given files into SQLite ledgers
 * and counter files by their first bytes. It then imports every counter before any ledger,
 * whatever their order on the command line, and stops at the first refusal. A counter is read with
 * ReadSerialFile and passed to ImportCounter under a station name. A ledger is opened for reading
 * and all its runs go to ImportRuns as one batch. Progress is written to out and each reason for
 * stopping to err.
 */
#include "ledger_tool/ledger_import.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "image/serial_counter.h"
#include "image/serial_file.h"
#include "ledger/open_ledger.h"

namespace kestrix::ledger_tool {

namespace {

// The explicit length keeps the header's trailing NUL in the 16 bytes compared; a view built from
// the literal alone would stop before it.
constexpr std::string_view SqliteHeader{"SQLite format 3\0", 16};

bool IsSqliteFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<char, SqliteHeader.size()> start{};
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A file that cannot be opened or is shorter than 16 bytes fails the read, so it is treated as
    // a counter file and refused there if it cannot be read.
    return file && std::string_view(start.data(), start.size()) == SqliteHeader;
}

std::string HostName() {
    std::array<char, 256> name{};
    // Passing one byte less than the zeroed buffer keeps a final NUL even if a long host name is
    // cut; if the call fails, the station becomes "unknown".
    if (::gethostname(name.data(), name.size() - 1) != 0) return "unknown";
    return name.data();
}

std::string Hex(std::uint32_t value, int digits) {
    std::array<char, 16> text{};
    // Zero-padded uppercase hex with a 0x prefix: Hex(0x3A, 4) gives "0x003A".
    std::snprintf(text.data(), text.size(), "0x%0*X", digits, value);
    return text.data();
}

ImportOutcome ImportCounterFile(const std::string& path, const std::string& station,
                                ledger::LedgerStore& target, std::ostream& out, std::ostream& err) {
    image::SerialCounter counter;
    switch (image::ReadSerialFile(path, counter)) {
        case image::SerialReadResult::Read:
            break;
        case image::SerialReadResult::CannotOpen:
            err << "kestrix-ledger: cannot read the serial counter \"" << path << "\"\n";
            return ImportOutcome::Refused;
        case image::SerialReadResult::NotCorrect:
            err << "kestrix-ledger: \"" << path << "\" holds no correct CEM, PC and CNT\n";
            return ImportOutcome::Refused;
    }
    auto imported = target.ImportCounter({counter.CEM, counter.PC, counter.CNT}, station);
    if (!imported.Ok()) {
        err << "kestrix-ledger: " << imported.Error().message << "\n";
        return ImportOutcome::Refused;
    }
    const ledger::CounterImport& done = imported.Value();
    out << "counter CEM " << Hex(counter.CEM, 2) << " PC " << Hex(counter.PC, 2) << ": ";
    // No earlier value means the counter was created, an equal one that it stayed where it was,
    // and a different one that it was moved.
    if (!done.before)
        out << "created at CNT " << Hex(done.after, 4);
    else if (*done.before == done.after)
        out << "already at CNT " << Hex(done.after, 4);
    else
        out << "moved from CNT " << Hex(*done.before, 4) << " to " << Hex(done.after, 4);
    out << " (from " << path << ")\n";
    return ImportOutcome::Done;
}

ImportOutcome ImportRunsFile(const std::string& path, ledger::LedgerStore& target,
                             std::ostream& out, std::ostream& err) {
    auto source = ledger::OpenLedger(path, {.access = ledger::LedgerAccess::Read});
    if (!source.Ok()) {
        err << "kestrix-ledger: " << source.Error().message << "\n";
        return ImportOutcome::Refused;
    }
    // A default filter, so every run of the source ledger is read.
    auto rows = source.Value()->ReadRuns({});
    if (!rows.Ok()) {
        err << "kestrix-ledger: " << rows.Error().message << "\n";
        return ImportOutcome::Refused;
    }
    std::vector<ledger::RunRecord> runs;
    runs.reserve(rows.Value().size());
    // Only each row's record is passed on to the target, not the rest of the row.
    for (const ledger::RunRow& row : rows.Value()) runs.push_back(row.record);
    auto imported = target.ImportRuns(runs);
    if (!imported.Ok()) {
        err << "kestrix-ledger: " << imported.Error().message << " (importing " << path
            << "; nothing of it was taken)\n";
        return ImportOutcome::Refused;
    }
    out << "runs: " << imported.Value().added << " added, " << imported.Value().alreadyThere
        << " already there (from " << path << ")\n";
    return ImportOutcome::Done;
}

}  // namespace

ImportOutcome RunImport(const LedgerToolOptions& options, ledger::LedgerStore& target,
                        std::ostream& out, std::ostream& err) {
    std::vector<std::string> counters;
    std::vector<std::string> ledgers;
    // With no files named, the counter file of the current folder is imported.
    if (options.importFiles.empty()) counters.emplace_back(image::SerialTxtFileName);
    for (const std::string& file : options.importFiles)
        (IsSqliteFile(file) ? ledgers : counters).push_back(file);
    // --station names the station for the counters; otherwise the host name is used. Runs keep
    // their own stations.
    const std::string station = options.filter.station.value_or(HostName());
    for (const std::string& file : counters)
        if (ImportCounterFile(file, station, target, out, err) == ImportOutcome::Refused)
            return ImportOutcome::Refused;
    for (const std::string& file : ledgers)
        if (ImportRunsFile(file, target, out, err) == ImportOutcome::Refused)
            return ImportOutcome::Refused;
    return ImportOutcome::Done;
}

}  // namespace kestrix::ledger_tool
