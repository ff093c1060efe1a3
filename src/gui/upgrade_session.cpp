/*
 * Assembles one run of the desktop tool around a chosen host and drives it: the constructor binds
 * the dialog's handlers to the window, Start runs the dialog's start-up, and Run hands control to
 * the window's event loop until the dialog ends.
 */
#include "gui/upgrade_session.h"

#include "core/app_state.h"
#include "frontend/reader_choice.h"
#include "frontend/reader_session.h"
#include "gui/dialog_bindings.h"

namespace kestrix::gui {

UpgradeSession::UpgradeSession(sim::World world, std::filesystem::path workDir, std::ostream& out,
                               MessageBoxPresenter presenter)
    : UpgradeSession(frontend::ChosenHost::Simulated(std::move(world)), std::move(workDir), out,
                     std::move(presenter)) {}

// Members are built in declaration order, each from earlier ones: the kernel needs machine and
// window, the host needs kernel, console and window, the system needs the host, and the dialog the
// system.
UpgradeSession::UpgradeSession(frontend::ChosenHost machine, std::filesystem::path workDir,
                               std::ostream& out, MessageBoxPresenter presenter)
    : machine_(std::move(machine)),
      console_(out),
      window_(std::move(presenter)),
      kernel_(machine_.Kernel(), [this] { window_.KeepPainting(); }),
      host_{kernel_, machine_.Registry(), machine_.Modules(), machine_.Clock(), console_,
            window_, machine_.Memory()},
      system_(std::make_unique<app::System>(host_, std::move(workDir))),
      dialog_(std::make_unique<app::UpgradeDialog>(*system_)) {
    if (!machine_.IsReal()) window_.SetStatusMinimumShown(StatusMinimumShown);
    BindDialogHandlers(window_, *dialog_, [this] {
        // The guard lets a command through when a reader was chosen or the box text is empty;
        // otherwise it shows that text as an error box and refuses.
        if (readerChosen_) return true;
        const std::string box = frontend::SeveralReadersBoxText(machine_, *system_);
        if (box.empty()) return true;
        window_.MessageBox(box, core::ApplicationTitle, platform::MessageIcon::Error);
        return false;
    });
}

UpgradeSession::~UpgradeSession() = default;

bool UpgradeSession::Start() {
    return dialog_->OnInitDialog();
}

platform::DialogResult UpgradeSession::Run() {
    return window_.Exec();
}

}  // namespace kestrix::gui
