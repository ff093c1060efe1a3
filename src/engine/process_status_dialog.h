#pragma once

#include <string>

#include "platform/window.h"

namespace kestrix::engine {

// Controls of the status dialog (131) that a run writes.
inline constexpr int StatusLabelId = 1014;
inline constexpr int StatusLogAreaId = 1019;

// Which text of the status dialog SetStatusText sets.
enum class StatusText { Label, LogArea };

// The modeless progress window of one programming or verify run. Constructing it creates
// a new hidden window; the run shows it, advances it and hides it on every exit. A finished
// run's window is never shown again.
class ProcessStatusDialog {
  public:
    explicit ProcessStatusDialog(platform::Window& window);

    void SetProgressRange(int low, int high) { window_.SetProgressRange(low, high); }
    void SetProgressStep(int step) { window_.SetProgressStep(step); }
    void StepProgress() { window_.StepProgress(); }
    void SetStatusText(const std::string& text, StatusText which);
    void Show() { window_.ShowWindow(platform::StatusDialogId, true); }
    void Hide() { window_.ShowWindow(platform::StatusDialogId, false); }

  private:
    platform::Window& window_;
};

}  // namespace kestrix::engine
