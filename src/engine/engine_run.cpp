#include "engine/engine_run.h"

#include "core/hex_text.h"
#include "device/aspi/aspi_messages.h"

namespace kestrix::engine {

namespace {

constexpr int ProgressHigh = 15;
constexpr const char* AspiLoadFailedLine = "Load WNASPI32.DLL or Get Function Address Fail!!!";
constexpr const char* NoAspiSupportLine = "No ASPI for WIN32 support detected!!!";

std::string TooLongText(std::uint32_t length, std::uint32_t limit) {
    return "Error!!! The firmware image of " + std::to_string(length) +
           " bytes cannot be sent through this driver in one block (1 to " + std::to_string(limit) +
           " bytes)!!!";
}

// The machine's own limit names the block the run would send (the image padded where the
// row pads it) and what one command carries there.
std::string HostLimitText(std::uint32_t length, std::uint32_t block, std::uint32_t limit) {
    return "Error!!! The firmware image of " + std::to_string(length) + " bytes (a block of " +
           std::to_string(block) + " bytes) cannot be sent in one command: this system carries " +
           "at most " + std::to_string(limit) + " bytes in one command!!!";
}

}  // namespace

EngineRun::EngineRun(EngineContext& context)
    : context_(context),
      transport_(&device::TransportFor(context.device)),
      variant_(VariantFor(transport_->Kind())) {}

EngineRun::~EngineRun() {
    Release();
}

bool EngineRun::Open(std::uint32_t length) {
    platform::Window& window = context_.device.host.window;
    // A length the request cannot describe would send a length field that disagrees with
    // the data; such an image is refused before the device is touched.
    const std::uint32_t limit = transport_->MaxImageLength();
    const std::uint32_t padded = transport_->SentLength(length);
    if (length == 0 || length > limit || padded > context_.image.size()) {
        const std::string text = TooLongText(length, limit);
        window.MessageBox(text, core::ApplicationTitle, platform::MessageIcon::Error);
        AppendLine(text);
        Release();
        return false;
    }
    length_ = length;

    switch (transport_->OpenForRun()) {
        case device::RunOpening::Opened:
            // A block the machine cannot carry in one command is refused now, while the
            // reader still runs its firmware: once switched to ISP mode it would stay there.
            if (const auto limit = transport_->MaxTransferLength(); limit && padded > *limit) {
                const std::string text = HostLimitText(length, padded, *limit);
                window.MessageBox(text, core::ApplicationTitle, platform::MessageIcon::Error);
                AppendLine(text);
                break;
            }
            return true;
        case device::RunOpening::Failed:
            if (variant_.openFailureLine != nullptr) AppendLine(variant_.openFailureLine);
            break;
        case device::RunOpening::AspiNotLoaded:
            AppendLine(AspiLoadFailedLine);
            window.MessageBox(device::aspi::NoAspiSupportMessage, core::ApplicationTitle,
                              platform::MessageIcon::None);
            break;
        case device::RunOpening::AspiNoSupport:
            AppendLine(NoAspiSupportLine);
            window.MessageBox(device::aspi::NoAspiSupportMessage, core::ApplicationTitle,
                              platform::MessageIcon::None);
            break;
    }
    Release();
    return false;
}

void EngineRun::ShowDialog(const std::string& statusLine, TextAreaStart textArea) {
    dialog_.emplace(context_.device.host.window);
    dialog_->SetProgressRange(0, ProgressHigh);
    dialog_->Show();
    dialog_->SetStatusText(statusLine, StatusText::Label);
    // The report text is handed over as it is, not copied into a temporary first.
    if (textArea == TextAreaStart::StatusLog)
        dialog_->SetStatusText(context_.statusLog, StatusText::LogArea);
    else
        dialog_->SetStatusText(std::string(), StatusText::LogArea);
}

void EngineRun::Step(int step) {
    if (step == NoStep || !dialog_) return;
    dialog_->SetProgressStep(step);
    dialog_->StepProgress();
}

void EngineRun::AppendLine(std::initializer_list<std::string_view> parts) {
    context_.statusLog += '\n';
    for (const std::string_view part : parts) context_.statusLog += part;
}

void EngineRun::ShowLog() {
    if (dialog_) dialog_->SetStatusText(context_.statusLog, StatusText::LogArea);
}

void EngineRun::Wait(std::uint32_t milliseconds) {
    context_.device.host.kernel.Sleep(milliseconds);
}

bool EngineRun::WriteBlock(protocol::IspWriteMode mode) {
    // The image buffer itself goes to the transport, which pads or stages its block. Nothing
    // changes the image while a run holds it, so every block after the first is the one the
    // transport was handed last and a staging transport need not copy it again.
    context_.imageTransfer = ImageTransfer::BlockSent;
    const device::BlockSource source = nextBlock_;
    nextBlock_ = device::BlockSource::SameAsLastBlock;
    return transport_->WriteIspBlock(context_.image, length_, mode, source);
}

void EngineRun::CountRun() {
    ++context_.counters.totalCount;
    result_.counted = Counted::Yes;
}

EngineResult EngineRun::Succeed() {
    if (dialog_) dialog_->Hide();
    Release();
    result_.outcome = RunOutcome::Succeeded;
    result_.failure = EngineFailure::None;
    return Result();
}

EngineResult EngineRun::Fail(EngineFailure failure, const std::string& boxText,
                             const std::string& logText, CountError count) {
    if (dialog_) dialog_->Hide();
    context_.device.host.window.MessageBox(boxText, core::ApplicationTitle,
                                           platform::MessageIcon::Error);
    AppendLine(logText);
    if (count == CountError::Yes) ++context_.counters.errorCount;
    Release();
    result_.outcome = RunOutcome::Failed;
    result_.failure = failure;
    return Result();
}

EngineResult EngineRun::Result() const {
    EngineResult result = result_;
    result.imageTransfer = context_.imageTransfer;
    return result;
}

void EngineRun::Release() {
    if (released_) return;
    released_ = true;
    transport_->ReleaseRun();
}

std::string StatusHex(std::uint8_t status) {
    return core::LowerHex(status);
}

}  // namespace kestrix::engine
