#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "frontend/host_choice.h"
#include "gui/painting_kernel.h"
#include "gui/qt_window.h"
#include "gui/stream_console.h"
#include "platform/host.h"
#include "platform/sim/world/world.h"

namespace kestrix::gui {

// One run of the desktop tool: the host (simulated, or the real one), the window, the process
// state and the main dialog's logic bound to the window's controls. The windows keep painting
// while a run waits for its device; on a simulated machine a run's status dialog stays on the
// screen at least StatusMinimumShown.
class UpgradeSession {
  public:
    static constexpr std::chrono::milliseconds StatusMinimumShown{300};

    UpgradeSession(sim::World world, std::filesystem::path workDir, std::ostream& out,
                   MessageBoxPresenter presenter = PresentMessageBox);
    UpgradeSession(frontend::ChosenHost machine, std::filesystem::path workDir, std::ostream& out,
                   MessageBoxPresenter presenter = PresentMessageBox);
    ~UpgradeSession();
    UpgradeSession(const UpgradeSession&) = delete;
    UpgradeSession& operator=(const UpgradeSession&) = delete;

    // Starts the dialog: false when it ended during start-up (a refused system).
    [[nodiscard]] bool Start();
    // Shows the started dialog until it ends.
    platform::DialogResult Run();

    [[nodiscard]] QtWindow& Window() { return window_; }
    [[nodiscard]] app::System& System() { return *system_; }
    [[nodiscard]] app::UpgradeDialog& Dialog() { return *dialog_; }
    [[nodiscard]] frontend::ChosenHost& Machine() { return machine_; }
    // Whether a reader was chosen at start (--reader). Without one, on the real machine with
    // more than one reader attached, the ISP and verify buttons refuse with a message box
    // that lists the readers, so that nothing goes to a reader nobody chose.
    void SetReaderChosen(bool chosen) { readerChosen_ = chosen; }

  private:
    frontend::ChosenHost machine_;
    StreamConsole console_;
    QtWindow window_;
    PaintingKernel kernel_;
    platform::Host host_;
    std::unique_ptr<app::System> system_;
    std::unique_ptr<app::UpgradeDialog> dialog_;
    bool readerChosen_ = false;
};

}  // namespace kestrix::gui
