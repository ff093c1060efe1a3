#include "gui/upgrade_runner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/dialog_actions.h"
#include "core/input_files.h"
#include "frontend/action_list.h"
#include "frontend/event_printer.h"
#include "frontend/exit_codes.h"
#include "frontend/front_end_options.h"
#include "frontend/host_choice.h"
#include "frontend/ledger_choice.h"
#include "frontend/reader_session.h"
#include "frontend/world_choice.h"
#include "gui/upgrade_options.h"
#include "gui/upgrade_session.h"
#include "gui/window_actions.h"
#include "gui/window_screenshots.h"

namespace kestrix::gui {

namespace {

constexpr const char* ToolName = "kestrix-upgrade: ";
// The transcript is for people to read, not one JSON object per line.
constexpr bool JsonLines = false;

// Why `directory` cannot take the pictures, or empty when it can be tried.
std::string ScreenshotDirProblem(const std::filesystem::path& directory) {
    const std::string named = "the screenshot directory \"" + directory.string() + "\" ";
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(directory, error);
    if (status.type() == std::filesystem::file_type::not_found) return named + "does not exist";
    if (error) return named + "cannot be looked at: " + error.message();
    if (!std::filesystem::is_directory(status)) return named + "is not a directory";
    return {};
}

using frontend::ActionsOutcome;
using frontend::ExitCodeOf;

// The actions in order, each told to `onAction` before the window performs it.
ActionsOutcome RunActions(UpgradeSession& session, const std::vector<std::string>& actions,
                          const std::function<void(const std::string&)>& onAction) {
    return frontend::RunActionList(session, actions, [&](const std::string& action) {
        onAction(action);
        return RunWindowAction(session, action) == WindowActionOutcome::EntryMissing
                   ? frontend::ActionPerformed::EntryMissing
                   : frontend::ActionPerformed::Done;
    });
}

// After start-up: --reader chooses the reader; without it, command-line actions that program
// or verify need a single reader on the real machine. Returns why the run cannot go on, empty
// when it can.
std::string ApplyReaderRules(UpgradeSession& session, const UpgradeOptions& options) {
    session.SetReaderChosen(options.reader.has_value());
    if (options.reader)
        return frontend::ChooseReader(*options.reader, session.Machine(), session.System(),
                                      session.Dialog());
    if (frontend::HasCommandAction(options.actions))
        return frontend::SeveralReadersProblem(session.Machine(), session.System());
    return {};
}

// An ISP run that waits for another copy's lock on SERIAL.TXT says so on standard error (the
// flow shows it in the report area too) and gives up after the limit the user chose.
void SetSerialLockWait(UpgradeSession& session, const UpgradeOptions& options, std::ostream& err) {
    image::SerialLockWait& wait = session.System().serialLockWait;
    wait.limit = options.lockTimeout;
    wait.onWaiting = [&err](const std::string& text) {
        err << ToolName << text << "\n" << std::flush;
    };
}

int RunForScreenshots(frontend::ChosenHost machine, const UpgradeOptions& options,
                      app::UnitRecorder* recorder, std::ostream& out, std::ostream& err) {
    frontend::EventPrinter printer(out, JsonLines);
    // Every box is answered with its only button as soon as it is shown.
    UpgradeSession session(std::move(machine), options.workDir, out,
                           [&printer](QWidget*, const std::string& text, const std::string& caption,
                                      platform::MessageIcon icon) {
                               platform::WindowEvent box;
                               box.kind = platform::WindowEvent::Kind::MessageBox;
                               box.dialog = platform::MainDialogId;
                               box.text = text;
                               box.caption = caption;
                               box.icon = icon;
                               printer.OnWindowEvent(box);
                           });
    ActionsOutcome outcome;
    SetSerialLockWait(session, options, err);
    session.System().recorder = recorder;
    if (session.Start()) {
        if (const std::string problem = ApplyReaderRules(session, options); !problem.empty()) {
            err << ToolName << problem;
            return ExitUsage;
        }
        session.Window().MainDialog().show();
        outcome = RunActions(session, options.actions,
                             [&](const std::string& action) { printer.OnAction(action); });
        if (!outcome.noReader.empty()) err << ToolName << outcome.noReader;
        if (!outcome.stopped.empty()) err << ToolName << outcome.stopped;
    }
    const ScreenshotResult result = WriteScreenshots(session.Window(), *options.screenshotDir);
    for (const std::string& error : result.errors) err << ToolName << error << "\n";
    if (result.written.empty() && result.errors.empty())
        err << ToolName << "no window is visible; nothing was written\n";
    if (ExitCodeOf(outcome) != ExitOk) return ExitCodeOf(outcome);
    return result.errors.empty() ? ExitOk : ExitScreenshotFailed;
}

}  // namespace

std::optional<int> AnswerWithoutWindow(const std::vector<std::string>& arguments,
                                       std::ostream& out) {
    const ParsedUpgradeOptions parsed = ParseUpgradeOptions(arguments);
    if (parsed.help) {
        out << UpgradeUsage;
        return ExitOk;
    }
    if (parsed.version) {
        out << "kestrix-upgrade " << KESTRIX_VERSION << "\n";
        return ExitOk;
    }
    return std::nullopt;
}

int RunUpgrade(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               MessageBoxPresenter presenter) {
    if (const std::optional<int> answered = AnswerWithoutWindow(arguments, out)) return *answered;
    const ParsedUpgradeOptions parsed = ParseUpgradeOptions(arguments);
    if (!parsed.options) {
        err << ToolName << parsed.error << "\n" << UpgradeUsage;
        return ExitUsage;
    }
    const UpgradeOptions& options = *parsed.options;
    // A path that cannot be used is found before anything runs.
    std::vector<core::PathOption> paths;
    if (options.worldFile)
        paths.push_back({"--world", *options.worldFile, core::PathRole::InputFile});
    paths.push_back({"--workdir", options.workDir, core::PathRole::Folder});
    if (const auto problem = core::FirstPathProblem(paths)) {
        err << ToolName << *problem << "\n";
        return ExitUsage;
    }
    if (options.screenshotDir) {
        if (const std::string problem = ScreenshotDirProblem(*options.screenshotDir);
            !problem.empty()) {
            err << ToolName << problem << "\n";
            return ExitUsage;
        }
    }
    // The ledger is opened before any reader is touched: one named with --ledger that cannot be
    // used stops everything here. The default one is made where a run may be recorded: in the
    // window, or for an isp or verify action.
    frontend::RecorderOpening recording;
    const bool interactive = !options.screenshotDir && options.actions.empty();
    if (options.ledger.mode == frontend::LedgerMode::Named || interactive ||
        frontend::HasCommandAction(options.actions)) {
        recording = frontend::OpenRecorder(options.ledger, options.workDir,
                                           [&err](const std::string& text) {
                                               err << ToolName << text << "\n" << std::flush;
                                           });
        if (!recording.refusal.empty()) {
            err << ToolName << recording.refusal << "\n";
            return frontend::ExitLedger;
        }
        if (!recording.warning.empty()) err << ToolName << recording.warning << "\n";
    }
    std::optional<frontend::ChosenHost> machine;
    if (options.real) {
        // A node that refuses the host is explained on the error stream, once per node.
        machine.emplace(frontend::ChosenHost::Real(
            [&err](std::string_view text) { err << ToolName << text << std::flush; }));
    } else {
        sim::WorldLoadResult loaded = frontend::ChooseWorld(options.worldFile);
        if (!loaded.world) {
            err << ToolName << loaded.error << "\n";
            return ExitUsage;
        }
        machine.emplace(frontend::ChosenHost::Simulated(std::move(*loaded.world)));
    }
    if (options.screenshotDir)
        return RunForScreenshots(std::move(*machine), options, recording.recorder.get(), out, err);

    UpgradeSession session(std::move(*machine), options.workDir, out, std::move(presenter));
    ActionsOutcome outcome;
    SetSerialLockWait(session, options, err);
    session.System().recorder = recording.recorder.get();
    if (session.Start()) {
        if (const std::string problem = ApplyReaderRules(session, options); !problem.empty()) {
            err << ToolName << problem;
            return ExitUsage;
        }
        // The actions run before the dialog is shown and its event loop starts; a stop leaves
        // the window as the refusal left it.
        outcome = RunActions(session, options.actions, [](const std::string&) {});
        if (!outcome.noReader.empty()) err << ToolName << outcome.noReader << std::flush;
        if (!outcome.stopped.empty()) err << ToolName << outcome.stopped << std::flush;
        (void)session.Run();
    }
    return ExitCodeOf(outcome);
}

}  // namespace kestrix::gui
