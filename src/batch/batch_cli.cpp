/*
 * Runs the batch subcommand from start to end: parses and checks the options, picks a simulated or
 * real host, opens the ledger, finds the target readers, then hands them to a Batch that runs one
 * worker per reader and reports through a terminal, plain or JSON view. After the run it prints a
 * summary, writes the traces and the state file when asked, and turns the reports into an exit
 * code. Diagnostics from every worker's host and from the ledger take one shared mutex so their
 * lines on `err` never interleave. In simulation all workers share the chosen host; on the real
 * machine each builds its own host showing only its reader.
 */
#include "batch/batch_cli.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "app/upgrade_dialog.h"
#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "batch/batch_views.h"
#include "cli/option_paths.h"
#include "cli/simulation_state.h"
#include "cli/state_json.h"
#include "core/input_files.h"
#include "device/transport_selection.h"
#include "frontend/exit_codes.h"
#include "frontend/host_choice.h"
#include "frontend/ledger_choice.h"
#include "frontend/reader_choice.h"
#include "frontend/real_host.h"
#include "frontend/text_encoding.h"
#include "frontend/world_choice.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/window_model.h"

namespace kestrix::batch {

namespace {

using frontend::ExitCommandFailed;
using frontend::ExitNoReader;
using frontend::ExitOk;
using frontend::ExitUsage;

// Drops everything the tool writes; FindTargets uses it for its one discovery start-up, whose
// output nobody reads.
class SilentConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

// Every worker on the one simulated machine, which serialises its calls itself.
class SharedMachine : public ReaderMachine {
  public:
    // Holds only a reference: the ChosenHost must outlive every SharedMachine, which holds in
    // RunBatchCli because `chosen` is declared before the Batch and so is destroyed after it.
    explicit SharedMachine(frontend::ChosenHost& host) : host_(host) {}
    platform::Kernel& Kernel() override { return host_.Kernel(); }
    platform::Registry& Registry() override { return host_.Registry(); }
    platform::Modules& Modules() override { return host_.Modules(); }
    platform::Clock& Clock() override { return host_.Clock(); }
    platform::AddressSpace& Memory() override { return host_.Memory(); }

  private:
    frontend::ChosenHost& host_;
};

// Each worker on the real machine with a host object of its own, presenting its reader only.
class OwnRealHost : public ReaderMachine {
  public:
    // Each worker gets a fresh host from MakeRealHost; PresentOnly then narrows it to the one
    // reader entry, so workers do not see each other's readers.
    OwnRealHost(const BatchRealMachine& machine, frontend::DiagnosticsSink diagnostics,
                const frontend::ReaderEntry& reader)
        : host_(frontend::MakeRealHost(machine, std::move(diagnostics))) {
        host_->PresentOnly(reader);
    }
    platform::Kernel& Kernel() override { return host_->Kernel(); }
    platform::Registry& Registry() override { return host_->Registry(); }
    platform::Modules& Modules() override { return host_->Modules(); }
    platform::Clock& Clock() override { return host_->Clock(); }
    platform::AddressSpace& Memory() override { return host_->Memory(); }

  private:
    std::unique_ptr<frontend::RealHost> host_;
};

// Gathers every path the session may use so FirstPathProblem can refuse a bad one before any host,
// ledger or file is opened.
std::vector<core::PathOption> PathOptionsOf(const BatchOptions& options) {
    return cli::SessionPathOptions(options.worldFile, options.workDir, options.stateFile,
                                   options.traceFile);
}

// Prefers the USB path, then the first drive letter, then the serial; for example no USB path and
// letters {'E','F'} give "E:".
std::string NameOf(const frontend::ReaderEntry& reader) {
    if (!reader.usbPath.empty()) return reader.usbPath;
    if (!reader.letters.empty()) return std::string(1, reader.letters.front()) + ":";
    return reader.serial;
}

// When exitCode is not ExitOk discovery stopped early and `targets` must not be used.
struct Found {
    std::vector<BatchTarget> targets;
    int exitCode = ExitOk;
};

// The readers the batch works on: those a discovery of the whole machine finds, or those named.
Found FindTargets(const BatchOptions& options, frontend::ChosenHost& chosen, std::ostream& err) {
    // Builds a throwaway Host over the chosen host's services, with a silent console and its own
    // window, just to start the tool once and learn which readers exist.
    Found found;
    SilentConsole console;
    platform::WindowModel window;
    platform::Host host{chosen.Kernel(), chosen.Registry(), chosen.Modules(),
                        chosen.Clock(),  console,           window,
                        chosen.Memory()};
    auto system = std::make_unique<app::System>(host, options.workDir);
    app::UpgradeDialog dialog(*system);
    // A refusal here means the batch cannot run on this system at all, so it counts as a usage
    // error rather than a reader failure.
    if (!dialog.OnInitDialog()) {
        err << "kestrix-cli: batch: the tool refused this system at start-up\n";
        found.exitCode = ExitUsage;
        return found;
    }
    // Only the pass-through transport is accepted; any other kind stops the batch before a reader
    // is listed.
    if (device::SelectTransport(device::SettingsOf(system->app)) !=
        device::TransportKind::PassThrough) {
        err << "kestrix-cli: batch works on readers reached through their drive letters "
               "(Windows 2000 or XP, or the real host), which this system does not reach its "
               "readers through\n";
        found.exitCode = ExitUsage;
        return found;
    }
    // Fetched once and used for the reader list, the no-reader explanation and resolving every
    // --reader name, so all three agree.
    const auto units = chosen.Units();
    const std::vector<frontend::ReaderEntry> readers =
        frontend::ReadersOf(system->device.table, units);
    if (readers.empty()) {
        err << "kestrix-cli: batch: "
            << frontend::NoReaderText(system->device.driveProbes, units, chosen.IsReal());
        found.exitCode = ExitNoReader;
        return found;
    }
    // Without --reader every reader found becomes a target, in the order ReadersOf lists them.
    if (options.readers.empty()) {
        for (const frontend::ReaderEntry& reader : readers)
            found.targets.push_back({NameOf(reader), reader});
        return found;
    }
    // Two --reader values that resolve to the same reader, such as its drive letter and its serial
    // number, are refused so one reader never gets two workers.
    std::set<std::size_t> chosenIndexes;
    for (const std::string& wanted : options.readers) {
        const frontend::ReaderResolution resolution =
            frontend::ResolveReader(wanted, readers, units);
        if (!resolution.index) {
            err << "kestrix-cli: batch: --reader " << resolution.error;
            found.exitCode = ExitUsage;
            return found;
        }
        if (!chosenIndexes.insert(*resolution.index).second) {
            err << "kestrix-cli: batch: --reader " << wanted
                << " names a reader that another --reader named already\n";
            found.exitCode = ExitUsage;
            return found;
        }
        found.targets.push_back({NameOf(readers[*resolution.index]), readers[*resolution.index]});
    }
    return found;
}

}  // namespace

// --help returns before anything is checked; every later failure returns before any reader is
// touched, except the state file, which is written after the run.
int RunBatchCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                OutputKind output, const BatchRealMachine& machine) {
    const ParsedBatchOptions parsed = ParseBatchOptions(arguments);
    if (parsed.help) {
        out << BatchUsage;
        return ExitOk;
    }
    if (!parsed.options) {
        err << "kestrix-cli: batch: " << parsed.error << "\n" << BatchUsage;
        return ExitUsage;
    }
    const BatchOptions& options = *parsed.options;
    if (const auto problem = core::FirstPathProblem(PathOptionsOf(options))) {
        err << "kestrix-cli: batch: " << *problem << "\n";
        return ExitUsage;
    }
    // The real host's explanations come from every worker's host: one at a time.
    auto errMutex = std::make_shared<std::mutex>();
    const frontend::DiagnosticsSink diagnostics = [&err, errMutex](std::string_view text) {
        std::lock_guard lock(*errMutex);
        err << "kestrix-cli: " << text << std::flush;
    };
    // Optional so either branch can construct it in place; it stays set until return, since
    // SharedMachine and the simulation dump in the state file use it.
    std::optional<frontend::ChosenHost> chosen;
    if (options.real) {
        chosen.emplace(frontend::ChosenHost::Real(diagnostics, machine));
    } else {
        sim::WorldLoadResult loaded = frontend::ChooseWorld(options.worldFile);
        if (!loaded.world) {
            err << "kestrix-cli: " << loaded.error << "\n";
            return ExitUsage;
        }
        chosen.emplace(frontend::ChosenHost::Simulated(std::move(*loaded.world)));
    }
    // Every unit is recorded: the ledger is opened (and the batch refused without one it can
    // write) before any reader is touched.
    frontend::RecorderOpening recording;
    // The ledger is opened before FindTargets so a batch that cannot record is refused first; with
    // --no-ledger `recording.recorder` stays null and the workers get a null recorder.
    if (options.ledger.mode != frontend::LedgerMode::Off) {
        recording = frontend::OpenRecorder(options.ledger, options.workDir,
                                           [&err, errMutex](const std::string& text) {
                                               std::lock_guard lock(*errMutex);
                                               err << "kestrix-cli: " << text << "\n" << std::flush;
                                           });
        if (!recording.recorder) {
            // The refusal is shown when there is one, otherwise the warning explains the missing
            // recorder.
            const std::string why =
                !recording.refusal.empty() ? recording.refusal : recording.warning;
            err << "kestrix-cli: batch: " << why
                << "\nkestrix-cli: batch: a batch records every unit; it runs without a ledger "
                   "only with --no-ledger\n";
            return frontend::ExitLedger;
        }
    }

    // Discovery's own exit code (usage or no reader) is returned as is; it has already written its
    // message.
    Found found = FindTargets(options, *chosen, err);
    if (found.exitCode != ExitOk) return found.exitCode;

    // Opened before the run so an unwritable trace path stops the batch before any reader is
    // touched.
    std::ofstream traceFile;
    if (options.traceFile) {
        traceFile.open(*options.traceFile);
        if (!traceFile) {
            err << "kestrix-cli: cannot write the trace file " << options.traceFile->string()
                << "\n";
            return ExitUsage;
        }
    }

    MachineFactory factory;
    if (options.real) {
        // `diagnostics` is copied into each worker's host; `machine` is a reference to the
        // caller's argument, which outlives the Batch.
        factory = [&machine, diagnostics](const BatchTarget& target) {
            return std::make_unique<OwnRealHost>(machine, diagnostics, target.entry);
        };
    } else {
        factory = [&chosen](const BatchTarget&) {
            return std::make_unique<SharedMachine>(*chosen);
        };
    }
    // Names are copied before the targets are moved into the Batch, because TerminalView needs
    // them up front.
    std::vector<std::string> names;
    for (const BatchTarget& target : found.targets) names.push_back(target.name);
    // The recorder is a raw pointer into `recording`, which is declared before the Batch and so
    // outlives it.
    BatchSettings settings{
        options.command == BatchCommand::Isp ? BatchCommand::Isp : BatchCommand::Verify,
        options.workDir,
        options.timeout,
        options.lockTimeout,
        options.traceFile.has_value(),
        recording.recorder.get()};
    Batch batch(std::move(found.targets), factory, settings);

    // --json wins over a terminal; otherwise the output kind picks in-place or plain lines.
    std::unique_ptr<BatchListener> view;
    if (options.json)
        view = std::make_unique<JsonView>(out);
    else if (output == OutputKind::Terminal)
        view = std::make_unique<TerminalView>(out, names);
    else
        view = std::make_unique<PlainView>(out);
    // Blocks until every worker's thread has returned, timed-out ones included.
    const std::vector<ReaderReport> reports = batch.Run(*view);

    bool allSucceeded = true;
    nlohmann::ordered_json summary = nlohmann::ordered_json::array();
    for (const ReaderReport& report : reports) {
        // Any phase other than Succeeded, failed or timed out alike, turns the exit code into
        // ExitCommandFailed.
        allSucceeded &= report.phase == ReaderPhase::Succeeded;
        // The failure text is converted from ANSI to UTF-8 because nlohmann dumps only valid UTF-8
        // strings.
        nlohmann::ordered_json entry{{"reader", report.reader},
                                     {"outcome", OutcomeName(report.phase)},
                                     {"serial", report.serial},
                                     {"failure", frontend::AnsiToUtf8(report.failure)}};
        // A consumed serial is also written to err so an operator sees that number is gone even
        // without --json.
        if (report.consumedSerial) {
            entry["consumedSerial"] = *report.consumedSerial;
            err << "kestrix-cli: " << report.reader << ": the failed run used up serial number "
                << *report.consumedSerial << "; no other reader will get it\n";
        }
        summary.push_back(entry);
    }
    if (options.json)
        out << nlohmann::ordered_json{{"event", "summary"}, {"readers", summary}}.dump() << "\n";
    else
        out << SummaryText(reports);

    if (options.traceFile) {
        // Traces are appended in target order; TraceOf tags each record with its reader, so the
        // file can be split again.
        for (std::size_t i = 0; i < reports.size(); ++i) traceFile << batch.TraceOf(i);
    }
    if (options.stateFile) {
        nlohmann::json state;
        state["readers"] = nlohmann::json::array();
        for (std::size_t i = 0; i < reports.size(); ++i) {
            state["readers"].push_back({{"reader", reports[i].reader},
                                        {"outcome", OutcomeName(reports[i].phase)},
                                        {"serial", reports[i].serial},
                                        {"failure", frontend::AnsiToUtf8(reports[i].failure)},
                                        {"state", cli::StateToJson(batch.SystemOf(i))}});
        }
        // The simulation section appears only when the host is simulated; Simulation() yields null
        // on the real machine.
        if (sim::SimHost* simulation = chosen->Simulation())
            state["simulation"] = cli::SimulationToJson(*simulation);
        std::ofstream file(*options.stateFile);
        file << state.dump(2) << "\n";
        // Checked after the write, so a failed open and a failed write both end in ExitUsage, even
        // though the readers already ran.
        if (!file) {
            err << "kestrix-cli: cannot write the state file " << options.stateFile->string()
                << "\n";
            return ExitUsage;
        }
    }
    return allSucceeded ? ExitOk : ExitCommandFailed;
}

}  // namespace kestrix::batch
