/*
 * Runs the upgrade tool on Windows. RunWin32Upgrade strips the test-only options, parses the rest,
 * checks paths, picks a real or simulated machine and builds a Session. The Session ties the
 * machine, a console stream, the Win32 window, the host and the dialog logic together. It binds
 * every entry of the dialog action table to a window control, so a click, choice or key from the
 * command line takes the same path as a person's input. The modal loop calls start from
 * WM_INITDIALOG and shown once the dialog is up. Shown runs the command-line actions and, with
 * --check-layout, the layout check before ending the dialog.
 */
#include "win32_window/win32_upgrade.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "app/dialog_actions.h"
#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "core/app_state.h"
#include "core/input_files.h"
#include "frontend/action_list.h"
#include "frontend/event_printer.h"
#include "frontend/exit_codes.h"
#include "frontend/front_end_options.h"
#include "frontend/host_choice.h"
#include "frontend/reader_session.h"
#include "frontend/real_machine.h"
#include "frontend/world_choice.h"
#include "gui/dialog_layout.h"
#include "gui/stream_console.h"
#include "gui/upgrade_options.h"
#include "platform/host.h"
#include "win32_window/layout_check.h"

namespace kestrix::win32_window {

namespace {

constexpr const char* ToolName = "kestrix-upgrade: ";
constexpr const char* CheckLayoutOption = "--check-layout";
constexpr const char* TraceBoxesOption = "--trace-boxes";
// As kestrix-cli.exe's: --real on Windows Vista and later, with Windows XP's rules.
constexpr const char* AllowLaterWindowsOption = "--allow-later-windows";
// How long --check-layout keeps each dialog on the screen for a picture.
constexpr std::chrono::milliseconds LayoutHold{1500};
// Exit code of a layout check with any mismatch; one without mismatches ends with ExitOk.
constexpr int ExitLayoutMismatch = 1;

// Takes a test option out of the arguments; whether it was there.
bool TakeOption(std::vector<std::string>& arguments, const char* option) {
    // Removes only the first occurrence; a repeated option stays in the arguments and reaches
    // ParseUpgradeOptions.
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    if (found == arguments.end()) return false;
    arguments.erase(found);
    return true;
}

// Handles the paint and window messages of the thread for a while (input reaches no handler
// meanwhile: one is running).
void KeepOnScreen(std::chrono::milliseconds hold) {
    // A steady clock, so changes of the wall clock neither stretch nor cut the hold.
    const auto until = std::chrono::steady_clock::now() + hold;
    while (std::chrono::steady_clock::now() < until) {
        MSG message;
        // Drains every message queued for the thread, with no window filter, so the dialogs keep
        // painting; the hold lasts at least `hold`, overshooting by up to one sleep and one round
        // of dispatching.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(15);
    }
}

// One run of the tool: the machine, the window, the process state and the dialog's logic,
// bound to the window's controls through the dialog's action table.
class Session {
  public:
    // Member order matters: host_ refers to machine_, console_ and window_, system_ to host_, and
    // dialog_ to system_. Members are built in declaration order, which matches, and destroyed in
    // reverse, so the dialog goes before what it uses.
    Session(HINSTANCE instance, frontend::ChosenHost machine, std::filesystem::path workDir,
            std::ostream& out, MessageBoxPresenter presenter)
        : machine_(std::move(machine)),
          console_(out),
          window_(instance, std::move(presenter)),
          host_{machine_.Kernel(),  machine_.Registry(),
                machine_.Modules(), machine_.Clock(),
                console_,           window_,
                machine_.Memory()},
          system_(std::make_unique<app::System>(host_, std::move(workDir))),
          dialog_(std::make_unique<app::UpgradeDialog>(*system_)) {
        // Each bound handler keeps `this` and a reference to its table entry, so the Session must
        // stay where it was built while the window can still call them.
        for (const app::DialogAction& action : app::DialogActions) {
            window_.BindControl(action.control, [this, &action] {
                // Only actions that run commands are gated; choices and other clicks always reach
                // the dialog.
                if (action.effect == app::ActionEffect::RunsCommand && !CommandAllowed()) return;
                app::Perform(action, *dialog_);
            });
        }
    }

    void SetReaderChosen(bool chosen) { readerChosen_ = chosen; }
    [[nodiscard]] Win32Window& Window() { return window_; }
    [[nodiscard]] app::System& System() { return *system_; }
    [[nodiscard]] app::UpgradeDialog& Dialog() { return *dialog_; }
    [[nodiscard]] frontend::ChosenHost& Machine() { return machine_; }

  private:
    // On the real machine with more than one reader and none chosen, programming and
    // verifying refuse with a box that lists the readers.
    bool CommandAllowed() {
        // A reader chosen on the command line lifts the check for the whole run.
        if (readerChosen_) return true;
        const std::string box = frontend::SeveralReadersBoxText(machine_, *system_);
        // Empty box text means there is nothing to refuse, so the command goes ahead.
        if (box.empty()) return true;
        window_.MessageBox(box, core::ApplicationTitle, platform::MessageIcon::Error);
        return false;
    }

    frontend::ChosenHost machine_;
    gui::StreamConsole console_;
    Win32Window window_;
    platform::Host host_;
    std::unique_ptr<app::System> system_;
    std::unique_ptr<app::UpgradeDialog> dialog_;
    bool readerChosen_ = false;
};

// One action as a person would give it to the dialog.
frontend::ActionPerformed PerformAction(Session& session, const std::string& name) {
    using frontend::ActionPerformed;
    // Replugging only acts on a simulation; on the real machine it does nothing and still counts
    // as Done.
    if (name == frontend::ReplugAction) {
        if (sim::SimHost* simulation = session.Machine().Simulation()) simulation->Replug();
        return ActionPerformed::Done;
    }
    const app::NamedAction named = app::FindDialogAction(name);
    // A name not found in the table is not reported here; it counts as Done.
    if (!named.action) return ActionPerformed::Done;
    switch (named.action->input) {
        case app::ActionInput::Click:
            session.Window().Click(named.action->control);
            return ActionPerformed::Done;
        case app::ActionInput::Choose:
            // EntryMissing when no list entry equals the given text exactly.
            return session.Window().Choose(named.action->control, std::string(named.entry))
                       ? ActionPerformed::Done
                       : ActionPerformed::EntryMissing;
        case app::ActionInput::Key:
            session.Window().PressKey(named.action->control);
            return ActionPerformed::Done;
    }
    // Reached only for an input value outside the three handled cases.
    return ActionPerformed::Done;
}

frontend::ActionsOutcome RunActions(Session& session, const std::vector<std::string>& actions) {
    // RunActionList gets the session and a callback that performs one named action at a time.
    return frontend::RunActionList(session, actions, [&](const std::string& action) {
        return PerformAction(session, action);
    });
}

// Shows a run's status dialog as a run would, and checks both dialogs.
int CheckLayout(Session& session, HINSTANCE instance, std::ostream& out) {
    Win32Window& window = session.Window();
    // The main dialog is checked first, as it stands right after start-up and the command-line
    // actions.
    LayoutCheckResult main = CheckDialogLayout(
        window.MainHandle(), instance, platform::MainDialogId, gui::MainDialogTemplate(), out);
    // The READY lines are flushed at once so a test reading `out` knows a picture can be taken
    // during the following hold.
    out << "READY main\n" << std::flush;
    KeepOnScreen(LayoutHold);
    // The status dialog is built fresh and filled as a run fills it: range 0 to 15 with step 5 and
    // one step, so the bar stands at 5 of 15, a third.
    window.CreateStatusDialog();
    window.SetProgressRange(0, 15);
    window.ShowWindow(platform::StatusDialogId, true);
    window.SetItemText(platform::StatusDialogId, app::StatusLabelId, "    ISP status : ");
    // The log area gets the main dialog's report text, so both dialogs show the same text in their
    // pictures.
    window.SetItemText(platform::StatusDialogId, app::StatusLogAreaId,
                       window.GetItemText(platform::MainDialogId, app::ReportAreaId));
    window.SetProgressStep(5);
    window.StepProgress();
    const LayoutCheckResult status =
        CheckDialogLayout(window.StatusHandle(), instance, platform::StatusDialogId,
                          gui::StatusDialogTemplate(), out);
    out << "READY status\n" << std::flush;
    KeepOnScreen(LayoutHold);
    // Hidden again after its picture; Run destroys the status dialog when the modal loop ends.
    window.ShowWindow(platform::StatusDialogId, false);
    const int checked = main.checked + status.checked;
    const int mismatches = main.mismatches + status.mismatches;
    out << "layout-check: " << checked << " controls checked, " << mismatches << " mismatches\n"
        << std::flush;
    return mismatches == 0 ? frontend::ExitOk : ExitLayoutMismatch;
}

}  // namespace

int RunWin32Upgrade(HINSTANCE instance, std::vector<std::string> arguments, std::ostream& out,
                    std::ostream& err) {
    // Test options are removed before parsing, in any order and anywhere in the arguments.
    const bool allowLaterWindows = TakeOption(arguments, AllowLaterWindowsOption);
    const bool checkLayout = TakeOption(arguments, CheckLayoutOption);
    const bool traceBoxes = TakeOption(arguments, TraceBoxesOption);
    const gui::ParsedUpgradeOptions parsed = gui::ParseUpgradeOptions(arguments);
    // Help and version are answered before any option error is looked at.
    if (parsed.help) {
        out << gui::UpgradeUsage;
        return frontend::ExitOk;
    }
    if (parsed.version) {
        out << "kestrix-upgrade " << KESTRIX_VERSION << "\n";
        return frontend::ExitOk;
    }
    if (!parsed.options) {
        err << ToolName << parsed.error << "\n" << gui::UpgradeUsage;
        return frontend::ExitUsage;
    }
    const gui::UpgradeOptions& options = *parsed.options;
    if (allowLaterWindows && !options.real) {
        err << ToolName << AllowLaterWindowsOption << " needs --real\n" << gui::UpgradeUsage;
        return frontend::ExitUsage;
    }
    if (options.screenshotDir) {
        err << ToolName
            << "--screenshot is not offered on Windows; take pictures of the screen instead\n";
        return frontend::ExitUsage;
    }
    // --world is checked only when given, --workdir always; only the first problem found is
    // reported.
    std::vector<core::PathOption> paths;
    if (options.worldFile)
        paths.push_back({"--world", *options.worldFile, core::PathRole::InputFile});
    paths.push_back({"--workdir", options.workDir, core::PathRole::Folder});
    if (const auto problem = core::FirstPathProblem(paths)) {
        err << ToolName << *problem << "\n";
        return frontend::ExitUsage;
    }
    std::optional<frontend::ChosenHost> machine;
    // What the real host explains (access denied, a refused system) goes to standard error and,
    // once the dialog exists, into a box: a GUI program's standard error is rarely seen.
    Win32Window* explainIn = nullptr;
    if (options.real) {
        frontend::RealMachine real;
        if (allowLaterWindows) frontend::AllowLaterWindows(real);
        machine.emplace(frontend::ChosenHost::Real(
            [&err, &explainIn](std::string_view text) {
                err << ToolName << text << std::flush;
                if (explainIn)
                    explainIn->MessageBox(std::string(text), core::ApplicationTitle,
                                          platform::MessageIcon::Error);
            },
            real));
    } else {
        sim::WorldLoadResult loaded = frontend::ChooseWorld(options.worldFile);
        // A world that cannot be loaded ends the tool with the usage exit code before any window
        // exists.
        if (!loaded.world) {
            err << ToolName << loaded.error << "\n";
            return frontend::ExitUsage;
        }
        machine.emplace(frontend::ChosenHost::Simulated(std::move(*loaded.world)));
    }

    // Without --trace-boxes the presenter shows the box directly.
    MessageBoxPresenter presenter = PresentMessageBox;
    if (traceBoxes) {
        presenter = [&out](HWND owner, const std::string& text, const std::string& caption,
                           platform::MessageIcon icon) {
            // One line before the box and one after it is closed, so a test sees both when the box
            // is up and when it was answered.
            out << "MESSAGEBOX icon=" << frontend::IconName(icon) << " caption=\"" << caption
                << "\" text=\"" << text << "\"\n"
                << std::flush;
            PresentMessageBox(owner, text, caption, icon);
            out << "MESSAGEBOX answered\n" << std::flush;
        };
    }
    Session session(instance, std::move(*machine), options.workDir, out, std::move(presenter));
    // From here on explanations also appear in a box owned by the main dialog, or by no window
    // before the dialog exists.
    explainIn = &session.Window();
    session.System().serialLockWait.limit = options.lockTimeout;
    // Each waiting message from the serial lock goes to standard error, flushed at once.
    session.System().serialLockWait.onWaiting = [&err](const std::string& text) {
        err << ToolName << text << "\n" << std::flush;
    };

    int exitCode = frontend::ExitOk;
    frontend::ActionsOutcome outcome;
    // Runs inside WM_INITDIALOG as a handler; when OnInitDialog returns false, start does nothing
    // more.
    const auto start = [&] {
        if (!session.Dialog().OnInitDialog()) return;
        session.SetReaderChosen(options.reader.has_value());
        std::string problem;
        if (options.reader) {
            problem = frontend::ChooseReader(*options.reader, session.Machine(), session.System(),
                                             session.Dialog());
        } else if (frontend::HasCommandAction(options.actions)) {
            problem = frontend::SeveralReadersProblem(session.Machine(), session.System());
        }
        if (!problem.empty()) {
            err << ToolName << problem << std::flush;
            exitCode = frontend::ExitUsage;
            // Ending during WM_INITDIALOG makes OnMainMessage skip the icon and the shown message,
            // so the dialog closes before it is ever shown.
            session.Window().EndDialog(platform::DialogResult::Cancel);
        }
    };
    // Runs from the posted shown message, not as a handler, so each action's command reaches its
    // handler one at a time.
    const auto shown = [&] {
        outcome = RunActions(session, options.actions);
        if (!outcome.noReader.empty()) err << ToolName << outcome.noReader << std::flush;
        if (!outcome.stopped.empty()) err << ToolName << outcome.stopped << std::flush;
        // The layout check runs only if the actions left the dialog open, and always ends it
        // afterwards with Cancel.
        if (checkLayout && !session.Window().Ended()) {
            (void)session.Window().RunAsHandler(
                [&] { exitCode = CheckLayout(session, instance, out); });
            session.Window().EndDialog(platform::DialogResult::Cancel);
        }
    };
    (void)session.Window().Run(start, shown);
    // An exit code set by start or by the layout check wins over the outcome of the actions.
    if (exitCode != frontend::ExitOk) return exitCode;
    return frontend::ExitCodeOf(outcome);
}

}  // namespace kestrix::win32_window
