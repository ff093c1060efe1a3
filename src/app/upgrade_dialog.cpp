/*
 * Drives the main dialog. Start-up detects the Windows kind, reads DEVICE.TXT through
 * RunUserIspInfo, clears the state and runs GetInfo, which opens the chosen driver when the active
 * transport needs one and fills the device list from a fresh discovery. The ISP and verify
 * handlers check in a fixed order (system, the ISP_ena flag, the hardware code, Memory Stick mode,
 * the driver, and for ISP the device count). Each refusal is shown and kept as lastRun_, and only
 * when every check passes does the handler hand over to the ISP, verify or Memory Stick flow. All
 * state lives in the shared System: the toggles in system_.app set here are what the later
 * handlers check.
 */
#include "app/upgrade_dialog.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "app/control_ids.h"
#include "app/device_report.h"
#include "app/driver_list.h"
#include "app/os_detection.h"
#include "app/preparation_flows.h"
#include "app/user_isp_info_command.h"
#include "core/hex_text.h"
#include "device/device_table_ops.h"
#include "device/discovery.h"
#include "device/hardware_code.h"
#include "device/transport.h"

namespace kestrix::app {

namespace {

using core::OsKind;
// The read limit passed when the chosen driver file name is taken from the Driver Select list.
constexpr std::size_t DriverSelectReadLimit = 19;

// Devices the ISP command programs on WinMe, Win2K and WinXP without the self driver, by the
// first four characters of the hardware code text.
constexpr std::array<std::string_view, 17> CodesProgrammedWithoutDriver = {
    "1006", "1026", "2031", "2035", "2001", "2101", "2131", "2151", "2002",
    "2044", "2132", "2152", "2153", "2143", "2154", "2144", "2301"};

// WithoutSelfDriver refuses a device whose code is not in the list while the self driver is off;
// None checks no code.
enum class CodeCheck { None, WithoutSelfDriver };
// Whether the ISP counters follow the report line when the driver fails to open.
enum class CountersAfterDriverFailure { Shown, Omitted };
// ExactlyOne runs discovery again before ISP and refuses when it leaves no device or several.
enum class DeviceCountCheck { None, ExactlyOne };

// How the ISP command treats each system. Whether a driver is opened follows from the active
// transport; the row names the message a failed open is reported with.
struct IspRule {
    OsKind osKind;
    CodeCheck codeCheck;
    // Starts the report line for a failed open. WinXP's is empty, so its line begins ": Can't Load
    // the Driver".
    const char* driverFailureCode;
    CountersAfterDriverFailure countersAfterDriverFailure;
    DeviceCountCheck deviceCountCheck;
};

// One row per accepted system; IspRuleFor finds a row by osKind.
constexpr std::array<IspRule, 4> IspRules = {{
    {OsKind::Win98, CodeCheck::None, "ISP_E3", CountersAfterDriverFailure::Shown,
     DeviceCountCheck::None},
    {OsKind::WinMe, CodeCheck::WithoutSelfDriver, "ISP_E4", CountersAfterDriverFailure::Shown,
     DeviceCountCheck::None},
    {OsKind::Win2K, CodeCheck::WithoutSelfDriver, "ISP_E6", CountersAfterDriverFailure::Omitted,
     DeviceCountCheck::ExactlyOne},
    {OsKind::WinXP, CodeCheck::WithoutSelfDriver, "", CountersAfterDriverFailure::Omitted,
     DeviceCountCheck::None},
}};

// Linear search; a kind with no row falls back to the last row, WinXP's.
const IspRule& IspRuleFor(OsKind osKind) {
    const auto* rule = std::find_if(IspRules.begin(), IspRules.end(),
                                    [&](const IspRule& r) { return r.osKind == osKind; });
    // Unknown systems are refused before a rule is looked up.
    return rule != IspRules.end() ? *rule : IspRules.back();
}

// substr on a text shorter than four characters keeps it whole. "2031A" is compared as "2031" and
// matches, while "20" matches no entry.
bool ProgrammedWithoutDriver(std::string_view hardwareCodeText) {
    const std::string_view prefix = hardwareCodeText.substr(0, 4);
    return std::find(CodesProgrammedWithoutDriver.begin(), CodesProgrammedWithoutDriver.end(),
                     prefix) != CodesProgrammedWithoutDriver.end();
}

}  // namespace

// An unknown system gets the box and ends the dialog with Cancel before any other state is
// touched.
bool UpgradeDialog::OnInitDialog() {
    system_.app.osKind = DetectOsKind(system_.host.kernel.GetVersion());
    if (system_.app.osKind == OsKind::Unknown) {
        system_.host.window.MessageBox(
            "This program must run under win9x or WinMe or Win2K or WinXP", core::ApplicationTitle,
            platform::MessageIcon::None);
        system_.host.window.EndDialog(platform::DialogResult::Cancel);
        return false;
    }
    // DEVICE.TXT is read before the reset, which does not clear deviceConfig, so the configuration
    // is in place when GetInfo runs.
    RunUserIspInfo(system_);
    ResetApplicationState();
    SetupDriverList(system_, DriverSelectListId);
    OnGetInfo();
    return true;
}

// Clears the toggles, the device table's counts and selection, the report and the counters.
// osKind, driverFileName and deviceConfig are left as they are.
void UpgradeDialog::ResetApplicationState() {
    core::AppState& app = system_.app;
    app.selfDriverSel = 0;
    app.usePortDriverB = 0;
    app.lastDriverStatus = core::DriverStatus::Success;
    app.ispEnabled = 0;
    app.msFirmwareMode = 0;
    system_.device.table.deviceCount = 0;
    system_.device.table.currentSlotCount = 0;
    system_.device.table.selectedIndex = 0;
    app.hardwareCodeText.clear();
    app.statusLog.clear();
    app.counters = core::IspCounters{};
}

// Worked out again from the application state on each call, so it follows any toggle or driver
// choice made since.
device::TransportKind UpgradeDialog::ActiveTransport() const {
    return device::SelectTransport(device::SettingsOf(system_.app));
}

void UpgradeDialog::OnGetInfo() {
    core::AppState& app = system_.app;
    platform::Window& window = system_.host.window;

    {
        device::DeviceContext context = system_.DeviceAccess();
        // The table is reset before the driver is opened, so a failed open leaves no devices from
        // an earlier GetInfo.
        device::ResetDeviceTable(context);
    }
    app.lastDriverStatus = core::DriverStatus::Success;
    app.statusLog.clear();
    std::string message;

    // Stays true when the transport needs no driver, so discovery runs directly.
    bool driverOpened = true;
    if (device::NeedsDriver(ActiveTransport())) {
        if (!OpenActiveDriver()) {
            driverOpened = false;
            message = "\nError: Can't Load the Driver " + app.driverFileName +
                      "\n  P/S: Device Not Ready Or Error Driver select.";
            // A failed open is both shown in a box and, through message, written to the report at
            // the end.
            window.MessageBox("Error!!! Device not ready Or Error Driver select",
                              MessageDialogCaption, platform::MessageIcon::Error);
        }
    }
    if (driverOpened) {
        device::DeviceContext context = system_.DeviceAccess();
        // The discovery status is kept, and the findings are taken over so hardwareCodeText
        // follows the device found now.
        app.lastDriverStatus = device::StatusOf(device::DiscoverDevices(context, false));
        system_.TakeDeviceFindings();
        if (app.lastDriverStatus != core::DriverStatus::Success) {
            message =
                "\nERROR: Device Not Ready when GET DEVICE VERSION!! "
                "\n  P/S: After ISP/Verify Device must plug-out first!";
            if (device::UsesPortDriver(ActiveTransport()))
                device::TransportFor(context).ReleaseHeld();
        } else {
            // The device list is refilled only after a successful discovery; after a failure it
            // keeps its earlier entries.
            window.ComboResetContent(DeviceSelListId);
            // A port driver may report more devices than the table holds; only the devices
            // the table can hold are offered.
            const std::uint32_t listed =
                std::min<std::uint32_t>(system_.device.table.deviceCount,
                                        static_cast<std::uint32_t>(device::DeviceTableCapacity));
            for (std::uint32_t i = 0; i < listed; ++i) {
                // Entries are named '1' + i: three devices give "1", "2", "3". OnDeviceSelChange
                // maps the first character back to the index.
                window.ComboAddString(DeviceSelListId, std::string(1, static_cast<char>('1' + i)));
            }
            window.ComboSetCurSel(DeviceSelListId,
                                  static_cast<int>(system_.device.table.selectedIndex));
        }
    }
    // The report is replaced: it is empty after a successful discovery, so only the device report
    // is shown.
    app.statusLog = message;
    ShowDeviceReport(system_);
}

bool UpgradeDialog::OpenActiveDriver() {
    core::AppState& app = system_.app;
    // usePortDriverB is set from the file name before the context is built, so the transport
    // opened follows it.
    app.usePortDriverB = device::SelectsPortDriverB(app.driverFileName) ? 1 : 0;
    device::DeviceContext context = system_.DeviceAccess();
    const device::DriverOpening opening = device::TransportFor(context).OpenDriver();
    // The status is kept whether or not the open worked; only Opened counts as success.
    app.lastDriverStatus = device::StatusOf(opening);
    return opening == device::DriverOpening::Opened;
}

void UpgradeDialog::Refuse(RunKind kind, CommandRefusal refusal, const char* text,
                           platform::MessageIcon icon) {
    system_.host.window.MessageBox(text, core::ApplicationTitle, icon);
    lastRun_ = Refusal(kind, refusal);
}

void UpgradeDialog::ShowStatusLog() {
    system_.host.window.SetItemText(platform::MainDialogId, ReportAreaId, system_.app.statusLog);
}

// Appends a blank line and then the success, error and total counts, each formatted by
// core::LowerHex.
void UpgradeDialog::AppendIspCounters() {
    core::AppState& app = system_.app;
    app.statusLog += "\n";
    app.statusLog += "\nSuccess Number Of ISP: " + core::LowerHex(app.counters.successCount);
    app.statusLog += "\n";
    app.statusLog += "Error   Number Of ISP: " + core::LowerHex(app.counters.errorCount);
    app.statusLog += "\n";
    app.statusLog += "Total   Number Of ISP: " + core::LowerHex(app.counters.totalCount);
}

RunResult UpgradeDialog::RunMsFirmwareFlow(engine::MsFlowMode mode) {
    device::DeviceContext deviceContext = system_.DeviceAccess();
    // The flow writes its report straight into statusLog and loads the image into the shared
    // firmwareImage.
    engine::MsFlowContext context{deviceContext, system_.app.statusLog, system_.firmwareImage,
                                  system_.workDir};
    const engine::MsFlowResult result = engine::RunMsFirmwareFlow(context, mode);
    // The flow's discovery identified the devices again.
    system_.TakeDeviceFindings();
    return FromMsFlow(mode == engine::MsFlowMode::Program ? RunKind::MsProgram : RunKind::MsVerify,
                      result);
}

void UpgradeDialog::OnIsp() {
    core::AppState& app = system_.app;
    // The kind is fixed before any check so that a refusal is recorded as a Memory Stick or a
    // normal program run.
    const RunKind kind = app.msFirmwareMode != 0 ? RunKind::MsProgram : RunKind::Program;
    lastRun_.reset();
    app.lastDriverStatus = core::DriverStatus::Success;
    if (app.osKind == OsKind::Unknown) {
        Refuse(kind, CommandRefusal::UnknownSystem,
               "ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP");
        return;
    }
    if (app.ispEnabled == 0) {
        Refuse(kind, CommandRefusal::NotEnabled,
               "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!");
        return;
    }
    const device::DeviceRecord* selected = device::SelectedRecord(system_.device.table);
    // Recomputed from the selected record; with none selected, from a default HardwareCode. This
    // replaces what GetInfo took over.
    app.hardwareCodeText =
        device::HardwareCodeText(selected ? selected->hardwareCode : device::HardwareCode{});

    const IspRule& rule = IspRuleFor(app.osKind);
    // Win98's row skips this check. On Win2K with the self driver off, a code starting "2031"
    // passes and one starting "3000" is refused with ISP_E5.
    if (rule.codeCheck == CodeCheck::WithoutSelfDriver && app.selfDriverSel == 0 &&
        !ProgrammedWithoutDriver(app.hardwareCodeText)) {
        Refuse(kind, CommandRefusal::HardwareCode,
               "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.");
        return;
    }
    // The Memory Stick firmware is reachable only through the Windows 9x port drivers.
    if (app.msFirmwareMode != 0 && !device::UsesPortDriver(ActiveTransport())) {
        Refuse(kind, CommandRefusal::MsNeedsPortDriver,
               "ISP_E9: MS ISP must run under win98 or WinMe with DRIVER Install.");
        return;
    }
    // A failed open is reported only in the report area, with no box. On Win98 with driver file D
    // the report reads "\nISP_E3: Can't Load the Driver : D" and then the counters.
    if (device::NeedsDriver(ActiveTransport()) && !OpenActiveDriver()) {
        std::string log = "\n";
        log += rule.driverFailureCode;
        log += ": Can't Load the Driver : ";
        log += app.driverFileName;
        app.statusLog = std::move(log);
        if (rule.countersAfterDriverFailure == CountersAfterDriverFailure::Shown) {
            AppendIspCounters();
        }
        ShowStatusLog();
        lastRun_ = Refusal(kind, CommandRefusal::DriverNotLoaded);
        return;
    }
    // Only Win2K's row asks for this.
    if (rule.deviceCountCheck == DeviceCountCheck::ExactlyOne) {
        // Discovery starts the report afresh, as GetInfo does; only the count it leaves
        // decides, not its result.
        app.statusLog.clear();
        device::DeviceContext context = system_.DeviceAccess();
        app.lastDriverStatus = device::StatusOf(device::DiscoverDevices(context, false));
        system_.TakeDeviceFindings();
        const std::uint32_t count = system_.device.table.deviceCount;
        // The count is the table's deviceCount as discovery left it, so a count above the table's
        // capacity also counts as several devices.
        if (count == 0) {
            Refuse(kind, CommandRefusal::NoDevice, "Error: Unknow error happen!!!");
            return;
        }
        if (count >= 2) {
            Refuse(kind, CommandRefusal::SeveralDevices,
                   "ISP_E7: There are more then one USB device were detected!!!\n"
                   "        ISP can't process normally!!! ",
                   platform::MessageIcon::Information);
            return;
        }
    }
    // The counters are appended and shown after either flow, whatever its result.
    lastRun_ = app.msFirmwareMode != 0 ? RunMsFirmwareFlow(engine::MsFlowMode::Program)
                                       : RunIspFlow(system_);
    AppendIspCounters();
    ShowStatusLog();
}

// Same order as OnIsp without the hardware-code and device-count checks. A failed driver open
// shows only in the report, with no counters.
void UpgradeDialog::OnVerify() {
    core::AppState& app = system_.app;
    const RunKind kind = app.msFirmwareMode != 0 ? RunKind::MsVerify : RunKind::Verify;
    lastRun_.reset();
    if (app.osKind == OsKind::Unknown) {
        Refuse(kind, CommandRefusal::UnknownSystem,
               "Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver");
        return;
    }
    if (app.ispEnabled == 0) {
        Refuse(kind, CommandRefusal::NotEnabled,
               "Before Verify Firmware, Please select the [ISP_ena] first!!!");
        return;
    }
    // Only WinMe clears the last status here; on other systems it keeps its earlier value until
    // the driver open or the flow sets it.
    if (app.osKind == OsKind::WinMe) app.lastDriverStatus = core::DriverStatus::Success;
    // The Memory Stick firmware is reachable only through the Windows 9x port drivers.
    if (app.msFirmwareMode != 0 && !device::UsesPortDriver(ActiveTransport())) {
        Refuse(kind, CommandRefusal::MsNeedsPortDriver,
               "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install.");
        return;
    }
    if (device::NeedsDriver(ActiveTransport()) && !OpenActiveDriver()) {
        app.statusLog = "\nCan't Load the Driver : " + app.driverFileName;
        lastRun_ = Refusal(kind, CommandRefusal::DriverNotLoaded);
    } else if (app.msFirmwareMode != 0) {
        lastRun_ = RunMsFirmwareFlow(engine::MsFlowMode::Verify);
    } else {
        lastRun_ = RunVerifyFlow(system_);
    }
    ShowStatusLog();
}

void UpgradeDialog::OnIspEna() {
    // Any nonzero value becomes 0, and 0 becomes 1.
    system_.app.ispEnabled = system_.app.ispEnabled ? 0 : 1;
}

void UpgradeDialog::OnIspMsFw() {
    system_.app.msFirmwareMode = system_.app.msFirmwareMode ? 0 : 1;
}

// Refills the Driver Select list for the new setting and redraws the device report without running
// GetInfo; driverFileName is not changed here.
void UpgradeDialog::OnSelfDriverSel() {
    system_.app.selfDriverSel = system_.app.selfDriverSel ? 0 : 1;
    system_.host.window.ComboResetContent(DriverSelectListId);
    SetupDriverList(system_, DriverSelectListId);
    system_.app.statusLog.clear();
    ShowDeviceReport(system_);
}

void UpgradeDialog::OnDriverSelectChange() {
    // The list offers driver files on the rows that open a driver.
    if (device::NeedsDriver(ActiveTransport())) {
        core::SetDriverFileName(system_.app, system_.host.window.ComboGetSelectedText(
                                                 DriverSelectListId, DriverSelectReadLimit));
    }
    OnGetInfo();
}

void UpgradeDialog::OnDeviceSelChange() {
    device::DeviceTable& table = system_.device.table;
    // On WinXP the box is shown and the selection stays as it was.
    if (system_.app.osKind == OsKind::WinXP) {
        system_.host.window.MessageBox("AP must run under win98 or WinMe with self-driver",
                                       core::ApplicationTitle, platform::MessageIcon::None);
        return;
    }
    const std::string chosen = system_.host.window.ComboGetSelectedText(DeviceSelListId, 1);
    std::uint32_t index = 0;
    // With fewer than two devices the first is always selected. "3" gives index 2, which is only
    // checked against the table's capacity.
    if (table.deviceCount >= 2 && !chosen.empty()) {
        const int fromText = static_cast<unsigned char>(chosen[0]) - '1';
        // An entry that names no record of the table selects the first device.
        if (fromText >= 0 && fromText < static_cast<int>(device::DeviceTableCapacity)) {
            index = static_cast<std::uint32_t>(fromText);
        }
    }
    table.selectedIndex = index;
    ShowDeviceReport(system_);
}

void UpgradeDialog::OnUserIspInfo() {
    RunUserIspInfo(system_);
}

// Releases what the transport holds before ending with Ok; OnEnter ends with Ok without releasing.
void UpgradeDialog::OnCloseButton() {
    device::DeviceContext context = system_.DeviceAccess();
    device::TransportFor(context).ReleaseHeld();
    system_.host.window.EndDialog(platform::DialogResult::Ok);
}

void UpgradeDialog::OnEnter() {
    system_.host.window.EndDialog(platform::DialogResult::Ok);
}

void UpgradeDialog::OnEscape() {
    system_.host.window.EndDialog(platform::DialogResult::Cancel);
}

}  // namespace kestrix::app
