/*
 * Runs one Memory Stick program or verify as a single MsFlowRun. Run builds the report header and
 * dialog, loads the ROM file and discovers device 0. It then jumps the device into its ISP code,
 * reads that code's revision and sends the image in one to three block transfers, jumping back
 * where three were allowed. Each step that fails calls Fail and returns false, so Run just stops.
 * The destructor reselects device 0 on every exit, and RunMsFirmwareFlow reads the outcome from
 * failure_ and imageTransfer_.
 */
#include "engine/ms_firmware_flow.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "device/memory_stick_path.h"
#include "engine/engine_run.h"
#include "engine/process_status_dialog.h"
#include "image/rom_code_file.h"
#include "protocol/info_block.h"
#include "protocol/isp_status.h"
#include "protocol/vendor_commands.h"

namespace kestrix::engine {

namespace {

// Upper end of the bar; a run whose first transfer is answered 0xA5 steps 1 + 3 + 2 + 2 + 2 = 10
// and fills it.
constexpr int ProgressHigh = 10;
constexpr std::uint32_t WaitAfterJumpMs = 100;
// Length of the revision field that MsRevisionText reads from the information block.
constexpr std::size_t RevisionLength = 8;
constexpr int MaxAttempts = 3;

// Main Memory Stick firmware revisions whose ISP code takes one attempt and cannot jump back,
// and which cannot verify.
constexpr std::array<std::string_view, 3> OldMsRevisions = {"verM1.1a", "verM1.2a", "verM1.2b"};

// Separator line that frames the report header.
const std::string Rule(56, '=');

// The texts that differ between the two modes.
struct ModeTexts {
    const char* title;
    const char* statusLabel;
    const char* mainRevisionLine;
    const char* unknownIspRevision;
    const char* transferError;
    const char* successTail;
    protocol::IspWriteMode writeMode;
};

constexpr ModeTexts ProgramTexts{
    .title = "==  MS Internal System Program Ver1.10                ==",
    .statusLabel = "    ISP status : ",
    .mainRevisionLine = "MS 32K Revision[before ISP]:",
    .unknownIspRevision = "Not Support Get Version.",
    .transferError = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!",
    .successTail = " [Write Data sucessfull]",
    .writeMode = protocol::IspWriteMode::Program,
};

constexpr ModeTexts VerifyTexts{
    .title = "==  MS Romcode Verify Program  Ver1.10                ==",
    .statusLabel = " Verify status : ",
    .mainRevisionLine = "MS 32K Revision :",
    .unknownIspRevision =
        "Not Support Get Version!!!\nWarning: Device must remove from PC, then connect again.",
    .transferError = "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!",
    .successTail = " [Verify Data sucessfull]",
    .writeMode = protocol::IspWriteMode::Verify,
};

// Where a failure closes the port driver: before its dialog is hidden and its box shown, or
// after its box and report line.
enum class DriverClose { First, Last };

// How many block transfers a run makes.
enum class Attempts { Single, UpToThree };

// Built, run once and read once by RunMsFirmwareFlow.
class MsFlowRun {
  public:
    MsFlowRun(MsFlowContext& context, MsFlowMode mode)
        : context_(context),
          texts_(mode == MsFlowMode::Program ? ProgramTexts : VerifyTexts),
          mode_(mode),
          path_(&device::MemoryStickPathFor(context.device)) {}

    // Runs on every exit, early failures included, so the caller finds device 0 selected after any
    // run.
    ~MsFlowRun() { context_.device.state.table.selectedIndex = 0; }

    // Not copyable: it holds references into the caller's context and owns the dialog.
    MsFlowRun(const MsFlowRun&) = delete;
    MsFlowRun& operator=(const MsFlowRun&) = delete;

    void Run();
    // Succeeded only while no failure was recorded; NotAccepted is a failure, so a run whose
    // transfers were all refused reports Failed.
    [[nodiscard]] MsFlowResult Result() const {
        return {.outcome = failure_ == MsFailure::None ? RunOutcome::Succeeded : RunOutcome::Failed,
                .failure = failure_,
                .imageTransfer = imageTransfer_};
    }

  private:
    [[nodiscard]] bool JumpIntoIspCode();
    [[nodiscard]] bool TakeIspCodeRevision(bool oldRevision, Attempts& attempts);
    [[nodiscard]] bool Transfer(Attempts attempts, bool& written);
    [[nodiscard]] bool JumpBack();

    // Sends the control block to device 0, logical unit 0. A failed write is reported by its
    // own box and closes the driver; false then.
    [[nodiscard]] bool WriteMsControlBlock();
    [[nodiscard]] bool Discover() {
        return path_->DiscoverMemoryStick(firstDeviceBlock_) == device::DiscoveryOutcome::Succeeded;
    }

    void ShowDialog();
    // Sets the bar's step size and advances by it once, so Step(3) moves the bar three points.
    void Step(int step) {
        dialog_->SetProgressStep(step);
        dialog_->StepProgress();
    }
    void Append(const std::string& line) {
        log_ += '\n';
        log_ += line;
    }
    // The report text becomes the run's log, and the dialog shows it.
    void ShowLog() {
        context_.statusLog = log_;
        dialog_->SetStatusText(log_, StatusText::LogArea);
    }
    void Box(const std::string& text, platform::MessageIcon icon) {
        context_.device.host.window.MessageBox(text, core::ApplicationTitle, icon);
    }
    void CloseDriver() { path_->ReleaseHeld(); }
    void Fail(MsFailure failure, DriverClose close, const std::string& boxText,
              const std::string& logText);
    void Fail(MsFailure failure, DriverClose close, const std::string& text) {
        Fail(failure, close, text, text);
    }

    MsFlowContext& context_;
    // One of the two constant text sets, chosen by mode in the constructor.
    const ModeTexts& texts_;
    MsFlowMode mode_;
    // Port driver A, for the whole run (the device state keeps it and the driver it holds).
    device::MemoryStickPath* path_;
    // Empty until ShowDialog; Run calls ShowDialog before any step that writes to the dialog or
    // can fail.
    std::optional<ProcessStatusDialog> dialog_;
    std::string log_;
    // Device 0's information block as the latest discovery read it: the revisions are those
    // of the device the run programs, also when more devices are attached.
    device::DeviceInfoBlock firstDeviceBlock_{};
    // The first failure of the run, and whether a block transfer was started.
    MsFailure failure_ = MsFailure::None;
    ImageTransfer imageTransfer_ = ImageTransfer::NothingSent;
};

void MsFlowRun::Run() {
    const std::string& romFile = context_.device.config.msRomCodeFile;
    log_ = Rule;
    Append(texts_.title);
    Append(Rule);
    Append("==  ROMCODE = " + romFile +
           " || VxD DRIVER = " + context_.device.settings.driverFileName + " ");
    Append(Rule);
    // Copied before the dialog appears so that a ROM-file failure's line follows the header.
    context_.statusLog = log_;
    ShowDialog();

    // LoadRomCodeFile returns a failure description on error, whose box and report texts can
    // differ; nothing has been sent, so imageTransfer_ stays NothingSent.
    if (const auto failure =
            image::LoadRomCodeFile(context_.workDir, romFile, context_.image, MsRomCapacity)) {
        Fail(MsFailure::RomFile, DriverClose::Last, failure->boxText, failure->logText);
        return;
    }
    // Fills firstDeviceBlock_ with device 0's block, from which the main firmware's revision is
    // read below.
    if (!Discover()) {
        Fail(MsFailure::Discovery, DriverClose::First,
             "ERROR: Device Not Ready for ISP!! \n"
             "  P/S: May be the [MS Card not insert] or other problem!!!");
        return;
    }
    const std::string mainRevision = MsRevisionText(firstDeviceBlock_);
    Append(texts_.mainRevisionLine + mainRevision);
    // Copied again so that later failure lines follow the revision line.
    context_.statusLog = log_;
    // An old revision gets one transfer and no jump back; in verify mode it is refused before any
    // control block is sent.
    const bool oldRevision = std::find(OldMsRevisions.begin(), OldMsRevisions.end(),
                                       mainRevision) != OldMsRevisions.end();
    if (mode_ == MsFlowMode::Verify && oldRevision) {
        Fail(MsFailure::VerifyNotSupported, DriverClose::First,
             "ERROR: Device Not Support Verify Cammand!! ");
        return;
    }

    if (!JumpIntoIspCode()) return;
    // TakeIspCodeRevision may narrow this to Single; the value then sets both the transfer count
    // and whether JumpBack runs.
    Attempts attempts = Attempts::UpToThree;
    if (!TakeIspCodeRevision(oldRevision, attempts)) return;
    bool written = false;
    if (!Transfer(attempts, written)) return;

    // written is true only when some attempt was answered 0xA5; otherwise every allowed attempt
    // got another status.
    if (written) {
        Append(std::string("SUCCESS! ISP STATUS:") + "a5" + texts_.successTail);
    } else {
        failure_ = MsFailure::NotAccepted;
        // Shown while the dialog is still up, and not written to the report.
        Box("Error!!! MS ISP OR Verify Fail!!!", platform::MessageIcon::Error);
    }
    ShowLog();

    // With Single there is no jump back; a failed jump back has already closed the driver and
    // hidden the dialog through Fail.
    if (attempts == Attempts::UpToThree && !JumpBack()) return;
    CloseDriver();
    dialog_->Hide();
}

// The label comes from the mode's texts, the log area shows the header built so far, and the bar
// then starts at 1 of 10.
void MsFlowRun::ShowDialog() {
    dialog_.emplace(context_.device.host.window);
    dialog_->SetProgressRange(0, ProgressHigh);
    dialog_->Show();
    dialog_->SetStatusText(texts_.statusLabel, StatusText::Label);
    dialog_->SetStatusText(log_, StatusText::LogArea);
    Step(1);
}

bool MsFlowRun::JumpIntoIspCode() {
    // A failed write has already shown its own box and closed the driver inside
    // WriteMsControlBlock.
    if (!WriteMsControlBlock()) {
        Fail(MsFailure::JumpControlBlock, DriverClose::Last, "Error!!! JMP MS ISP STATUS ERROR!!!");
        return false;
    }
    // Unlike the jump back, the jump into the ISP code waits before the status request.
    context_.device.host.kernel.Sleep(WaitAfterJumpMs);
    std::uint8_t status = 0;
    if (!path_->GetIspStatus(status)) {
        Fail(MsFailure::JumpStatusRequest, DriverClose::First,
             "Error!!! GET MS ISP STATUS ERROR!!!");
        return false;
    }
    if (status != protocol::StatusInIsp) {
        Fail(MsFailure::JumpStatus, DriverClose::First,
             "Error!!! DEBUG : JMP MS ISP reponse status : " + StatusHex(status) + "\n" +
                 "Error!!! JMP MS ISP reponse status  != 0x9c !!!");
        return false;
    }
    Append(std::string("SUCCESS! MS ISP STATUS:") + "9c" + " [F/W jump into MS ISP now]");
    ShowLog();
    Step(3);
    return true;
}

// Rediscovers device 0 and reads the ISP code's revision from the same field as the main
// firmware's.
bool MsFlowRun::TakeIspCodeRevision(bool oldRevision, Attempts& attempts) {
    // The device now answers from its ISP code.
    if (!Discover()) {
        Fail(MsFailure::IspCodeDiscovery, DriverClose::First,
             "ERROR: Device Not Support Verify Cammand!! \n"
             "  P/S: Device must remove from PC, then connect again.");
        return false;
    }
    std::string revision = MsRevisionText(firstDeviceBlock_);
    // A text starting with ver allows three attempts unless the main firmware is old; any other
    // text, an empty one included, means one attempt, and the mode's unknown-revision note is
    // logged in its place.
    if (revision.starts_with("ver")) {
        attempts = oldRevision ? Attempts::Single : Attempts::UpToThree;
    } else {
        attempts = Attempts::Single;
        revision = texts_.unknownIspRevision;
    }
    Append("MS 4K_ISPCode  Revision :" + revision);
    ShowLog();
    Step(2);
    return true;
}

// Sends the whole image as one block per attempt. It returns false only when a write or a status
// request fails, and sets written on a 0xA5 answer.
bool MsFlowRun::Transfer(Attempts attempts, bool& written) {
    const int count = attempts == Attempts::Single ? 1 : MaxAttempts;
    const std::uint32_t length = context_.image.length;
    for (int attempt = 0; attempt < count; ++attempt) {
        if (attempt == 1) Append("Warning! Retry program the Firmware : 1st Time!!!");
        if (attempt == 2) Append("Warning! Retry program the Firmware : 2st Time!!!");
        ShowLog();
        // Set before the write so that a failing write still reports that bytes may have reached
        // the device.
        imageTransfer_ = ImageTransfer::BlockSent;
        if (!path_->WriteIspBlock(context_.image.bytes, length, texts_.writeMode,
                                  device::BlockSource::Fresh)) {
            Fail(MsFailure::Transfer, DriverClose::Last, texts_.transferError);
            return false;
        }
        Step(2);
        std::uint8_t status = 0;
        if (!path_->GetIspStatus(status)) {
            Fail(MsFailure::Transfer, DriverClose::First, texts_.transferError);
            return false;
        }
        Step(2);
        if (status == protocol::StatusBlockWritten) {
            written = true;
            return true;
        }
        // A wrong status is logged, not boxed, and the loop tries again while attempts remain;
        // after the last one the function still returns true with written false.
        Append("Error!!! DEBUG : MS ISP reponse status : " + StatusHex(status) + "\n" +
               "Error!!! JMP MS ISP reponse status  != 0xA5 !!!");
        Step(2);
    }
    return true;
}

bool MsFlowRun::JumpBack() {
    if (!WriteMsControlBlock()) {
        Fail(MsFailure::JumpBackControlBlock, DriverClose::First,
             "Error!!! JMP MS ISP STATUS ERROR!!!", "Error!!! JMP MS 32K STATUS ERROR!!!");
        return false;
    }
    // The main firmware answers at once: no wait.
    std::uint8_t status = 0;
    if (!path_->GetIspStatus(status)) {
        Fail(MsFailure::JumpBackStatusRequest, DriverClose::First,
             "Error!!! GET MS ISP STATUS ERROR!!!", "Error!!! GET MS 32K STATUS ERROR!!!");
        return false;
    }
    if (status != protocol::StatusInIsp) {
        Fail(MsFailure::JumpBackStatus, DriverClose::First,
             "Error!!! DEBUG : JMP MS ISP reponse status : " + StatusHex(status) + "\n" +
                 "Error!!! JMP MS 32K reponse status  != 0x9c !!!");
        return false;
    }
    Append(std::string("SUCCESS! MS STATUS:") + "9c" + " [F/W jump into MS 32K now]");
    ShowLog();
    return true;
}

// Used both for the jump into the ISP code and for the jump back.
bool MsFlowRun::WriteMsControlBlock() {
    // Every request of the run goes to device 0, logical unit 0, whichever device is selected.
    context_.device.state.table.selectedIndex = 0;
    (void)path_->OpenForRun();
    // The write's result alone decides the return value; the open above is not checked.
    if (!path_->WriteMsControlBlock()) {
        Box("Write data Error\n", platform::MessageIcon::None);
        CloseDriver();
        return false;
    }
    return true;
}

// Keeps the first failure, so NotAccepted set before a failed jump back survives. The line goes to
// statusLog, not to log_, and every caller returns right after Fail.
void MsFlowRun::Fail(MsFailure failure, DriverClose close, const std::string& boxText,
                     const std::string& logText) {
    if (failure_ == MsFailure::None) failure_ = failure;
    if (close == DriverClose::First) CloseDriver();
    dialog_->Hide();
    Box(boxText, platform::MessageIcon::Error);
    context_.statusLog += '\n';
    context_.statusLog += logText;
    if (close == DriverClose::Last) CloseDriver();
}

}  // namespace

// The destructor reselects device 0 after the result has been taken.
MsFlowResult RunMsFirmwareFlow(MsFlowContext& context, MsFlowMode mode) {
    MsFlowRun run(context, mode);
    run.Run();
    return run.Result();
}

std::string MsRevisionText(const device::DeviceInfoBlock& block) {
    std::string text;
    for (std::size_t i = 0; i < RevisionLength; ++i) {
        // i ^ 1 swaps each byte pair: i = 0, 1, 2, 3 read offsets +1, +0, +3, +2, so stored bytes
        // e v M r . 1 a 1 give verM1.1a; a field of zeros gives an empty text.
        const std::uint8_t byte = block[protocol::info_layout::MsRevisionOffset + (i ^ 1)];
        if (byte != 0) text += static_cast<char>(byte);
    }
    return text;
}

}  // namespace kestrix::engine
