#include "cli/cli_runner.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "app/control_ids.h"
#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "cli/cli_options.h"
#include "cli/event_printer.h"
#include "cli/host_choice.h"
#include "cli/option_paths.h"
#include "cli/reader_choice.h"
#include "cli/reader_session.h"
#include "cli/simulation_state.h"
#include "cli/state_json.h"
#include "cli/world_choice.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/sg_nodes.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"
#include "trace/tracing_host.h"

namespace kestrix::cli {

namespace {

// The line the verify run ends its report with when the device holds the image.
constexpr std::string_view VerifySuccessLine = "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]";
// The lines a Memory Stick run writes when its transfer was accepted.
constexpr std::string_view MsWriteSuccessLine = "SUCCESS! ISP STATUS:a5 [Write Data sucessfull]";
constexpr std::string_view MsVerifySuccessLine = "SUCCESS! ISP STATUS:a5 [Verify Data sucessfull]";
// Where the ISP command's counter lines begin.
constexpr std::string_view CounterLinesStart = "\n\nSuccess Number Of ISP: ";

enum class ActionOutcome { Done, EntryMissing, Refused, CommandFailed };

bool IsCommandAction(std::string_view action) {
    return action == "isp" || action == "verify";
}

// The actions after which the table tells whether a reader was found.
bool LooksForReaders(std::string_view action) {
    return IsCommandAction(action) || action == "getinfo";
}

bool HasCommandAction(const std::vector<std::string>& actions) {
    for (const std::string& action : actions)
        if (IsCommandAction(action)) return true;
    return false;
}

// The text of the first message box shown from event `first` on, if one was.
std::optional<std::string> MessageBoxSince(const platform::WindowModel& window, std::size_t first) {
    const auto& events = window.Events();
    for (std::size_t i = first; i < events.size(); ++i)
        if (events[i].kind == platform::WindowEvent::Kind::MessageBox) return events[i].text;
    return std::nullopt;
}

// Whether the window events from `first` on include showing the report area.
bool ReportAreaShownSince(const platform::WindowModel& window, std::size_t first) {
    const auto& events = window.Events();
    for (std::size_t i = first; i < events.size(); ++i) {
        const platform::WindowEvent& event = events[i];
        if (event.kind == platform::WindowEvent::Kind::SetText &&
            event.dialog == platform::MainDialogId && event.control == app::ReportAreaId)
            return true;
    }
    return false;
}

std::string_view LastLine(std::string_view text) {
    const std::size_t lineFeed = text.rfind('\n');
    return lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
}

// The report the command showed since event `first`, or nothing when it showed none (a
// refusal leaves an earlier report standing).
std::optional<std::string> ReportShownSince(platform::WindowModel& window, std::size_t first) {
    if (!ReportAreaShownSince(window, first)) return std::nullopt;
    return window.GetItemText(platform::MainDialogId, app::ReportAreaId);
}

// A Memory Stick run succeeded when its transfer was accepted and nothing failed after it: the
// run's report holds the success line and ends with a success line (that of the jump back to
// the main firmware, where one is made).
bool MsRunSucceeded(std::string_view report, std::string_view successLine) {
    return report.find(successLine) != std::string_view::npos &&
           LastLine(report).starts_with("SUCCESS!");
}

// A programming run that succeeded is the one that counted a success; the Memory Stick run
// counts nothing and is judged by its report.
ActionOutcome RunIsp(app::UpgradeDialog& dialog, const app::System& system,
                     platform::WindowModel& window, EventPrinter& printer, std::ostream& err) {
    const std::uint32_t before = system.app.counters.successCount;
    const std::size_t first = window.Events().size();
    const bool msFirmware = system.app.msFirmwareMode != 0;
    dialog.OnIsp();
    if (system.consumedSerial) {
        err << "kestrix-cli: the failed run used up serial number " << system.consumedSerial->serial
            << " (" << system.consumedSerial->reason << "); no other reader will get it\n";
        printer.OnSerialConsumed(system.consumedSerial->serial, system.consumedSerial->reason);
    }
    if (msFirmware) {
        const std::optional<std::string> report = ReportShownSince(window, first);
        if (!report) return ActionOutcome::CommandFailed;
        const std::string_view run =
            std::string_view(*report).substr(0, report->rfind(CounterLinesStart));
        return MsRunSucceeded(run, MsWriteSuccessLine) ? ActionOutcome::Done
                                                       : ActionOutcome::CommandFailed;
    }
    return system.app.counters.successCount == before + 1 ? ActionOutcome::Done
                                                          : ActionOutcome::CommandFailed;
}

// A verify that succeeded showed a report ending with the verify success line (for the Memory
// Stick side, the report of a run that succeeded); a refusal shows no report, and a report
// left by an earlier verify does not count.
ActionOutcome RunVerify(app::UpgradeDialog& dialog, const app::System& system,
                        platform::WindowModel& window) {
    const std::size_t first = window.Events().size();
    const bool msFirmware = system.app.msFirmwareMode != 0;
    dialog.OnVerify();
    const std::optional<std::string> report = ReportShownSince(window, first);
    const bool succeeded = report && (msFirmware ? MsRunSucceeded(*report, MsVerifySuccessLine)
                                                 : LastLine(*report) == VerifySuccessLine);
    return succeeded ? ActionOutcome::Done : ActionOutcome::CommandFailed;
}

// A simulated machine replugs its readers itself; on the real one a person does it, and
// says when with Enter (or the end of the input).
void Replug(ChosenHost& host, EventPrinter& printer, std::istream& in) {
    if (sim::SimHost* simulation = host.Simulation()) return simulation->Replug();
    printer.OnNotice("unplug the readers and plug them in again, then press Enter");
    std::string line;
    std::getline(in, line);
}

// Runs one action on the dialog. A selection that names no entry of its list, or that the
// dialog refused (Device Sel on Windows XP), is reported in `why`.
ActionOutcome RunAction(const std::string& action, app::UpgradeDialog& dialog,
                        const app::System& system, platform::WindowModel& window,
                        EventPrinter& printer, ChosenHost& host, std::istream& in,
                        std::ostream& err, std::string& why) {
    const auto choose = [&](int control, const std::string& text, const char* listName) {
        if (!window.ChooseComboEntry(control, text)) {
            why = std::string("no ") + listName + " entry \"" + text + "\"";
            return false;
        }
        return true;
    };
    if (action == "isp") {
        return RunIsp(dialog, system, window, printer, err);
    } else if (action == "verify") {
        return RunVerify(dialog, system, window);
    } else if (action == "getinfo") {
        dialog.OnGetInfo();
    } else if (action == "userispinfo") {
        dialog.OnUserIspInfo();
    } else if (action == "close") {
        dialog.OnCloseButton();
    } else if (action == "enter") {
        dialog.OnEnter();
    } else if (action == "escape") {
        dialog.OnEscape();
    } else if (action == "isp-ena") {
        dialog.OnIspEna();
    } else if (action == "ms-fw") {
        dialog.OnIspMsFw();
    } else if (action == "self-driver") {
        dialog.OnSelfDriverSel();
    } else if (action == "replug") {
        Replug(host, printer, in);
    } else if (action.starts_with("device=")) {
        if (!choose(app::DeviceSelListId, action.substr(7), "Device Sel"))
            return ActionOutcome::EntryMissing;
        const std::size_t first = window.Events().size();
        dialog.OnDeviceSelChange();
        // The dialog refuses a choice with a message box and keeps the device it had.
        if (const std::optional<std::string> box = MessageBoxSince(window, first)) {
            why = "the dialog refused the Device Sel choice: \"" + *box + "\"";
            return ActionOutcome::Refused;
        }
    } else if (action.starts_with("driver=")) {
        if (!choose(app::DriverSelectListId, action.substr(7), "Driver Select"))
            return ActionOutcome::EntryMissing;
        dialog.OnDriverSelectChange();
    }
    return ActionOutcome::Done;
}

// Standard output that nobody reads: --list-drives prints only its list.
class SilentConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

// --list-drives: every USB storage unit with its letter, marked by what the start-up
// discovery found at it (nothing but INQUIRY and the reader's information command is sent).
int ListDrives(const CliOptions& options, std::ostream& out, std::ostream& err,
               linux_host::DiagnosticsSink diagnostics, const RealMachine& machine) {
    ChosenHost real = ChosenHost::Real(std::move(diagnostics), machine.paths, machine.calls);
    const auto units = real.Units();
    if (units.empty()) {
        err << "kestrix-cli: no USB storage unit is attached\n";
        return ExitOk;
    }
    if (!std::filesystem::exists(options.workDir / "DEVICE.TXT"))
        err << "kestrix-cli: no DEVICE.TXT in " << options.workDir.string()
            << ": it names the readers' inquiry identity, so no unit can be told to be a "
               "reader\n";
    SilentConsole console;
    platform::WindowModel window;
    platform::Host host{real.Kernel(), real.Registry(), real.Modules(), real.Clock(),
                        console,       window,          real.Memory()};
    auto system = std::make_unique<app::System>(host, options.workDir);
    app::UpgradeDialog dialog(*system);
    (void)dialog.OnInitDialog();
    out << MarkedDriveListText(units, system->device.driveProbes);
    return ExitOk;
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return RunCli(arguments, out, err, std::cin);
}

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           std::istream& in) {
    return RunCli(arguments, out, err, in, RealMachine{});
}

int RunCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           std::istream& in, const RealMachine& machine) {
    const ParsedOptions parsed = ParseCliOptions(arguments);
    if (parsed.help) {
        out << CliUsage;
        return ExitOk;
    }
    if (!parsed.options) {
        err << "kestrix-cli: " << parsed.error << "\n" << CliUsage;
        return ExitUsage;
    }
    const CliOptions& options = *parsed.options;
    // Every path is looked at before anything runs: a bad one must not be found only after a
    // reader was programmed.
    if (const auto problem = core::FirstPathProblem(PathOptionsOf(options))) {
        err << "kestrix-cli: " << *problem << "\n";
        return ExitUsage;
    }
    // The real host explains a node that refuses it on the error stream, once per node.
    const linux_host::DiagnosticsSink diagnostics = [&err](std::string_view text) {
        err << "kestrix-cli: " << text << std::flush;
    };
    if (options.listDrives) return ListDrives(options, out, err, diagnostics, machine);

    std::optional<ChosenHost> chosen;
    if (options.real) {
        chosen.emplace(ChosenHost::Real(diagnostics, machine.paths, machine.calls));
    } else {
        sim::WorldLoadResult loaded = ChooseWorld(options.worldFile);
        if (!loaded.world) {
            err << "kestrix-cli: " << loaded.error << "\n";
            return ExitUsage;
        }
        chosen.emplace(ChosenHost::Simulated(std::move(*loaded.world)));
    }

    EventPrinter printer(out, options.json);
    PrinterConsole console(printer);
    platform::WindowModel window;
    window.SetObserver([&](const platform::WindowEvent& event) { printer.OnWindowEvent(event); });
    std::ofstream traceFile;
    if (options.traceFile) {
        traceFile.open(*options.traceFile);
        if (!traceFile) {
            err << "kestrix-cli: cannot write the trace file " << options.traceFile->string()
                << "\n";
            return ExitUsage;
        }
    }
    if (options.real)
        printer.OnNotice(
            "real host: the USB card readers of this machine, which the tool sees as Windows XP");
    // With --trace every kernel, registry and module call passes through the tracer.
    std::optional<trace::TracingHost> tracing;
    if (options.traceFile)
        tracing.emplace(chosen->Kernel(), chosen->Registry(), chosen->Modules(), traceFile);
    platform::Kernel& kernel = tracing ? tracing->Kernel() : chosen->Kernel();
    platform::Registry& registry = tracing ? tracing->Registry() : chosen->Registry();
    platform::Modules& modules = tracing ? tracing->Modules() : chosen->Modules();
    platform::Host host{kernel,  registry, modules,         chosen->Clock(),
                        console, window,   chosen->Memory()};

    auto system = std::make_unique<app::System>(host, options.workDir);
    system->serialLockWait.limit = options.lockTimeout;
    system->serialLockWait.onWaiting = [&err](const std::string& text) {
        err << "kestrix-cli: " << text << "\n" << std::flush;
    };
    app::UpgradeDialog dialog(*system);
    bool commandFailed = false;
    bool usageError = false;
    bool noReader = false;
    const bool started = dialog.OnInitDialog();
    const auto refuse = [&](const std::string& text) {
        err << "kestrix-cli: " << text;
        usageError = true;
    };
    if (started && options.reader) {
        if (const std::string problem = ChooseReader(*options.reader, *chosen, *system, dialog);
            !problem.empty())
            refuse(problem);
    }
    // Nothing is programmed when it is not clear which reader is meant.
    if (started && !usageError && !options.reader && HasCommandAction(options.actions)) {
        if (const std::string problem = SeveralReadersProblem(*chosen, *system); !problem.empty())
            refuse(problem);
    }
    for (const std::string& action : options.actions) {
        if (usageError) break;
        if (!started || window.Ended()) {
            // A command the dialog never got to has not succeeded either.
            commandFailed |= IsCommandAction(action);
            continue;
        }
        if (IsCommandAction(action) && !options.reader) {
            // A reader plugged in since start-up does not make the choice for the person.
            if (const std::string problem = SeveralReadersProblem(*chosen, *system);
                !problem.empty()) {
                refuse(action + ": " + problem);
                break;
            }
        }
        printer.OnAction(action);
        std::string why;
        switch (RunAction(action, dialog, *system, window, printer, *chosen, in, err, why)) {
            case ActionOutcome::Done:
                break;
            case ActionOutcome::CommandFailed:
                commandFailed = true;
                break;
            case ActionOutcome::EntryMissing:
            case ActionOutcome::Refused:
                refuse(action + ": " + why + "; the actions after it were not run\n");
                break;
        }
        if (!noReader && LooksForReaders(action)) {
            if (const std::string problem = NoReaderProblem(*chosen, *system); !problem.empty()) {
                err << "kestrix-cli: " << action << ": " << problem;
                noReader = true;
            }
        }
    }

    if (tracing) tracing->Finish();
    if (options.stateFile) {
        nlohmann::json state = StateToJson(*system);
        if (sim::SimHost* simulation = chosen->Simulation())
            state["simulation"] = SimulationToJson(*simulation);
        std::ofstream file(*options.stateFile);
        file << state.dump(2) << "\n";
        if (!file) {
            err << "kestrix-cli: cannot write the state file " << options.stateFile->string()
                << "\n";
            return ExitUsage;
        }
    }
    if (usageError) return ExitUsage;
    if (noReader) return ExitNoReader;
    return commandFailed ? ExitCommandFailed : ExitOk;
}

}  // namespace kestrix::cli
