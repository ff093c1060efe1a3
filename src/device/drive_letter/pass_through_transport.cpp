#include "device/drive_letter/pass_through_transport.h"

#include "device/device_table_ops.h"
#include "device/drive_letter/drive_letter_discovery.h"
#include "device/drive_letter/pass_through_commands.h"

namespace kestrix::device {

bool PassThroughTransport::OpenDrive(std::uint8_t letter) {
    return pass_through::OpenDrive(context_, letter);
}

void PassThroughTransport::CloseDrive() {
    pass_through::CloseDrive(context_);
}

bool PassThroughTransport::Inquiry(std::span<std::uint8_t> buffer) {
    return pass_through::Inquiry(context_, buffer);
}

bool PassThroughTransport::ReadDeviceInfo(std::span<std::uint8_t> buffer) {
    return pass_through::ReadDeviceInfo(context_, buffer);
}

DiscoveryOutcome PassThroughTransport::Discover(bool) {
    return DiscoverPassThroughDrives(context_, *this);
}

void PassThroughTransport::ReleaseHeld() {
    pass_through::CloseDrive(context_);
}

RunOpening PassThroughTransport::OpenForRun() {
    const DeviceRecord* selected = SelectedRecord(context_.state.table);
    if (selected == nullptr) return RunOpening::Failed;
    return pass_through::OpenSelectedDrive(context_, *selected) == 0 ? RunOpening::Opened
                                                                     : RunOpening::Failed;
}

void PassThroughTransport::ReleaseRun() {
    pass_through::CloseDrive(context_);
}

std::optional<std::uint32_t> PassThroughTransport::MaxTransferLength() {
    if (!context_.state.driveHandle.IsHeld()) return std::nullopt;
    return context_.host.kernel.MaxTransferLength(context_.state.driveHandle.Get());
}

bool PassThroughTransport::JumpToIsp() {
    return pass_through::JumpToIsp(context_);
}

bool PassThroughTransport::GetIspStatus(std::uint8_t& status) {
    return pass_through::GetIspStatus(context_, status);
}

bool PassThroughTransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                         protocol::IspWriteMode mode) {
    const std::uint32_t paddedLength = SentLength(length);
    if (paddedLength > image.size()) return false;
    // The image is staged once, straight from the caller's buffer, with its padding.
    pass_through::StageIspData(context_.state, image.first(length), paddedLength);
    return pass_through::WriteIspBlock(context_, length, paddedLength, mode);
}

}  // namespace kestrix::device
