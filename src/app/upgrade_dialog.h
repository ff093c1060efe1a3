#pragma once

#include <optional>

#include "app/run_result.h"
#include "app/system.h"
#include "device/transport_selection.h"
#include "engine/ms_firmware_flow.h"

namespace kestrix::app {

// The main dialog's logic: start-up and the handlers of its buttons, check boxes and combo
// boxes. Every handler runs to completion before the next one is called.
class UpgradeDialog {
  public:
    explicit UpgradeDialog(System& system) : system_(system) {}

    // Detects the system, reads DEVICE.TXT, resets the state, fills the Driver Select list
    // and runs GetInfo. False when the system is refused (the dialog has then ended).
    [[nodiscard]] bool OnInitDialog();

    void OnGetInfo();
    // WIN9xISP: checks the system, the flags and the device, then programs the selected
    // device and appends the ISP counters to the report. Its result is kept as LastRun().
    void OnIsp();
    // WIN9xVER: checks the system and the flags, then verifies the selected device. Its result
    // is kept as LastRun().
    void OnVerify();
    void OnIspEna();
    void OnIspMsFw();
    void OnSelfDriverSel();
    void OnDriverSelectChange();
    void OnDeviceSelChange();
    void OnUserIspInfo();
    void OnCloseButton();
    void OnEnter();
    void OnEscape();

    // How the last ISP or verify command ended, refusals included; empty before the first.
    [[nodiscard]] const std::optional<RunResult>& LastRun() const { return lastRun_; }

  private:
    [[nodiscard]] device::TransportKind ActiveTransport() const;
    void ResetApplicationState();
    // Opens the driver of the active transport and keeps its status as LastDriverStatus.
    [[nodiscard]] bool OpenActiveDriver();
    [[nodiscard]] RunResult RunMsFirmwareFlow(engine::MsFlowMode mode);
    void AppendIspCounters();
    void ShowStatusLog();
    // Shows a command's refusal and keeps it as the last run's result.
    void Refuse(RunKind kind, CommandRefusal refusal, const char* text,
                platform::MessageIcon icon = platform::MessageIcon::None);

    System& system_;
    std::optional<RunResult> lastRun_;
};

}  // namespace kestrix::app
