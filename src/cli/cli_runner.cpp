#include "cli/cli_runner.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "app/control_ids.h"
#include "app/dialog_actions.h"
#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "cli/cli_options.h"
#include "cli/option_paths.h"
#include "cli/simulation_state.h"
#include "cli/state_json.h"
#include "frontend/event_printer.h"
#include "frontend/exit_codes.h"
#include "frontend/host_choice.h"
#include "frontend/reader_choice.h"
#include "frontend/reader_session.h"
#include "frontend/world_choice.h"
#include "platform/linux/sg_nodes.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"
#include "trace/tracing_host.h"

namespace kestrix::cli {

using frontend::ChooseReader;
using frontend::ChooseWorld;
using frontend::ChosenHost;
using frontend::CommandExitCode;
using frontend::EventPrinter;
using frontend::HasCommandAction;
using frontend::MarkedDriveListText;
using frontend::NoReaderProblem;
using frontend::PrinterConsole;
using frontend::ReplugAction;
using frontend::SeveralReadersProblem;

namespace {

enum class ActionOutcome { Done, EntryMissing, Refused, CommandFailed };

// The text of the first message box shown from event `first` on, if one was.
std::optional<std::string> MessageBoxSince(const platform::WindowModel& window, std::size_t first) {
    const auto& events = window.Events();
    for (std::size_t i = first; i < events.size(); ++i)
        if (events[i].kind == platform::WindowEvent::Kind::MessageBox) return events[i].text;
    return std::nullopt;
}

// A failed ISP run whose image reached the reader used up its serial number: said on the error
// stream and, with --json, as an event.
void ReportConsumedSerial(const app::System& system, EventPrinter& printer, std::ostream& err) {
    if (!system.consumedSerial) return;
    err << "kestrix-cli: the failed run used up serial number " << system.consumedSerial->serial
        << " (" << system.consumedSerial->reason << "); no other reader will get it\n";
    printer.OnSerialConsumed(system.consumedSerial->serial, system.consumedSerial->reason);
}

// A simulated machine replugs its readers itself; on the real one a person does it, and
// says when with Enter (or the end of the input).
void Replug(ChosenHost& host, EventPrinter& printer, std::istream& in) {
    if (sim::SimHost* simulation = host.Simulation()) return simulation->Replug();
    printer.OnNotice("unplug the readers and plug them in again, then press Enter");
    std::string line;
    std::getline(in, line);
}

// Runs one action on the dialog through its row of the action table. A selection that names
// no entry of its list, or that the dialog refused (Device Sel on Windows XP), is reported in
// `why`; a command that did not succeed, by its result.
ActionOutcome RunAction(const std::string& name, app::UpgradeDialog& dialog,
                        const app::System& system, platform::WindowModel& window,
                        EventPrinter& printer, ChosenHost& host, std::istream& in,
                        std::ostream& err, std::string& why) {
    if (name == ReplugAction) {
        Replug(host, printer, in);
        return ActionOutcome::Done;
    }
    const app::NamedAction named = app::FindDialogAction(name);
    // The options admit known actions only.
    if (!named.action) return ActionOutcome::Done;
    const app::DialogAction& action = *named.action;
    if (action.input == app::ActionInput::Choose &&
        !window.ChooseComboEntry(action.control, std::string(named.entry))) {
        why = "no " + std::string(action.caption) + " entry \"" + std::string(named.entry) + "\"";
        return ActionOutcome::EntryMissing;
    }
    const std::size_t first = window.Events().size();
    app::Perform(action, dialog);
    if (action.control == app::IspButtonId) ReportConsumedSerial(system, printer, err);
    if (action.effect == app::ActionEffect::RunsCommand)
        return CommandExitCode(dialog.LastRun()) == ExitOk ? ActionOutcome::Done
                                                           : ActionOutcome::CommandFailed;
    // The dialog refuses a Device Sel choice with a message box and keeps the device it had.
    if (action.control == app::DeviceSelListId) {
        if (const std::optional<std::string> box = MessageBoxSince(window, first)) {
            why = "the dialog refused the Device Sel choice: \"" + *box + "\"";
            return ActionOutcome::Refused;
        }
    }
    return ActionOutcome::Done;
}

// What an action is to the run around it, from its row of the table (replug has none).
app::ActionEffect EffectOf(std::string_view name) {
    const app::DialogAction* action = app::FindDialogAction(name).action;
    return action ? action->effect : app::ActionEffect::None;
}

// The machine --real runs on, with what the options allow of it.
RealMachine RealMachineOf(const CliOptions& options, const RealMachine& machine) {
    RealMachine real = machine;
    if (options.allowLaterWindows) frontend::AllowLaterWindows(real);
    return real;
}

// Standard output that nobody reads: --list-drives prints only its list.
class SilentConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

// --list-drives: every USB storage unit with its letter, marked by what the start-up
// discovery found at it (nothing but INQUIRY and the reader's information command is sent).
int ListDrives(const CliOptions& options, std::ostream& out, std::ostream& err,
               frontend::DiagnosticsSink diagnostics, const RealMachine& machine) {
    ChosenHost real = ChosenHost::Real(std::move(diagnostics), RealMachineOf(options, machine));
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
    const frontend::DiagnosticsSink diagnostics = [&err](std::string_view text) {
        err << "kestrix-cli: " << text << std::flush;
    };
    if (options.listDrives) return ListDrives(options, out, err, diagnostics, machine);

    std::optional<ChosenHost> chosen;
    if (options.real) {
        chosen.emplace(ChosenHost::Real(diagnostics, RealMachineOf(options, machine)));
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
    if (options.real) printer.OnNotice(chosen->RealDescription());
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
            commandFailed |= EffectOf(action) == app::ActionEffect::RunsCommand;
            continue;
        }
        if (EffectOf(action) == app::ActionEffect::RunsCommand && !options.reader) {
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
        if (!noReader && EffectOf(action) != app::ActionEffect::None) {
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
