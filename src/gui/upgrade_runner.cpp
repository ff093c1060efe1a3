#include "gui/upgrade_runner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "cli/event_printer.h"
#include "cli/host_choice.h"
#include "cli/world_choice.h"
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

// Performs the actions in order until the dialog ends; an entry missing from its list is
// reported and the rest still run.
void RunActions(UpgradeSession& session, const std::vector<std::string>& actions,
                const std::function<void(const std::string&)>& onAction,
                const std::function<void(const std::string&)>& onNotice) {
    for (const std::string& action : actions) {
        if (session.Window().Ended()) return;
        onAction(action);
        if (RunWindowAction(session, action) == WindowActionOutcome::EntryMissing) {
            const char* list = action.starts_with("device=") ? "Device Sel" : "Driver Select";
            onNotice(std::string("no ") + list + " entry \"" + action.substr(7) + "\"");
        }
    }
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

int RunForScreenshots(cli::ChosenHost machine, const UpgradeOptions& options, std::ostream& out,
                      std::ostream& err) {
    cli::EventPrinter printer(out, JsonLines);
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
    SetSerialLockWait(session, options, err);
    if (session.Start()) {
        session.Window().MainDialog().show();
        RunActions(
            session, options.actions, [&](const std::string& action) { printer.OnAction(action); },
            [&](const std::string& notice) { printer.OnNotice(notice); });
    }
    const ScreenshotResult result = WriteScreenshots(session.Window(), *options.screenshotDir);
    for (const std::string& error : result.errors) err << ToolName << error << "\n";
    if (result.written.empty() && result.errors.empty())
        err << ToolName << "no window is visible; nothing was written\n";
    return result.errors.empty() ? ExitOk : ExitScreenshotFailed;
}

}  // namespace

int RunUpgrade(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               MessageBoxPresenter presenter) {
    const ParsedUpgradeOptions parsed = ParseUpgradeOptions(arguments);
    if (parsed.help) {
        out << UpgradeUsage;
        return ExitOk;
    }
    if (!parsed.options) {
        err << ToolName << parsed.error << "\n" << UpgradeUsage;
        return ExitUsage;
    }
    const UpgradeOptions& options = *parsed.options;
    // A directory that cannot be used is found before anything runs.
    if (options.screenshotDir) {
        if (const std::string problem = ScreenshotDirProblem(*options.screenshotDir);
            !problem.empty()) {
            err << ToolName << problem << "\n";
            return ExitUsage;
        }
    }
    std::optional<cli::ChosenHost> machine;
    if (options.real) {
        // A node that refuses the host is explained on the error stream, once per node.
        machine.emplace(cli::ChosenHost::Real(
            [&err](std::string_view text) { err << ToolName << text << std::flush; }));
    } else {
        sim::WorldLoadResult loaded = cli::ChooseWorld(options.worldFile);
        if (!loaded.world) {
            err << ToolName << loaded.error << "\n";
            return ExitUsage;
        }
        machine.emplace(cli::ChosenHost::Simulated(std::move(*loaded.world)));
    }
    if (options.screenshotDir) return RunForScreenshots(std::move(*machine), options, out, err);

    UpgradeSession session(std::move(*machine), options.workDir, out, std::move(presenter));
    SetSerialLockWait(session, options, err);
    if (session.Start()) {
        // The actions run before the dialog is shown and its event loop starts.
        RunActions(
            session, options.actions, [](const std::string&) {},
            [&err](const std::string& notice) { err << ToolName << notice << "\n"; });
        (void)session.Run();
    }
    return ExitOk;
}

}  // namespace kestrix::gui
