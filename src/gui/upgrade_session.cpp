#include "gui/upgrade_session.h"

#include "gui/dialog_bindings.h"

namespace kestrix::gui {

UpgradeSession::UpgradeSession(sim::World world, std::filesystem::path workDir, std::ostream& out,
                               MessageBoxPresenter presenter)
    : UpgradeSession(cli::ChosenHost::Simulated(std::move(world)), std::move(workDir), out,
                     std::move(presenter)) {}

UpgradeSession::UpgradeSession(cli::ChosenHost machine, std::filesystem::path workDir,
                               std::ostream& out, MessageBoxPresenter presenter)
    : machine_(std::move(machine)),
      console_(out),
      window_(std::move(presenter)),
      host_{machine_.Kernel(), machine_.Registry(), machine_.Modules(), machine_.Clock(), console_,
            window_,           machine_.Memory()},
      system_(std::make_unique<app::System>(host_, std::move(workDir))),
      dialog_(std::make_unique<app::UpgradeDialog>(*system_)) {
    BindDialogHandlers(window_, *dialog_);
}

UpgradeSession::~UpgradeSession() = default;

bool UpgradeSession::Start() {
    return dialog_->OnInitDialog();
}

platform::DialogResult UpgradeSession::Run() {
    return window_.Exec();
}

}  // namespace kestrix::gui
