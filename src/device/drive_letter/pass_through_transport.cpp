/*
 * Connects the pass-through transport's interface to the pass-through commands and to drive-letter
 * discovery, all acting on the link this transport owns. A run opens the selected record's first
 * drive letter and releases it by closing the drive handle. An ISP write stages the caller's image
 * into the data area and then sends it.
 */
#include "device/drive_letter/pass_through_transport.h"

#include "device/device_table_ops.h"
#include "device/drive_letter/drive_letter_discovery.h"
#include "device/drive_letter/pass_through_commands.h"

namespace kestrix::device {

bool PassThroughTransport::ReadDeviceInfo(std::span<std::uint8_t> buffer) {
    return pass_through::ReadDeviceInfo(Context(), link_, buffer);
}

DiscoveryOutcome PassThroughTransport::Discover(bool) {
    return DiscoverPassThroughDrives(Context(), *this);
}

RunOpening PassThroughTransport::OpenForRun() {
    const DeviceRecord* selected = SelectedRecord(Context().state.table);
    // With no selected record, nothing is opened or closed and the run fails.
    if (selected == nullptr) return RunOpening::Failed;
    return pass_through::OpenSelectedDrive(Context(), link_, *selected) ? RunOpening::Opened
                                                                        : RunOpening::Failed;
}

void PassThroughTransport::ReleaseRun() {
    CloseDrive();
}

std::optional<std::uint32_t> PassThroughTransport::MaxTransferLength() {
    // Without an open drive handle there is nothing to ask the host about, so the limit is empty.
    if (!link_.drive.IsHeld()) return std::nullopt;
    return Context().host.kernel.MaxTransferLength(link_.drive.Get());
}

bool PassThroughTransport::JumpToIsp() {
    return pass_through::JumpToIsp(Context(), link_);
}

bool PassThroughTransport::GetIspStatus(std::uint8_t& status) {
    return pass_through::GetIspStatus(Context(), link_, status);
}

bool PassThroughTransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                         protocol::IspWriteMode mode, BlockSource source) {
    // SentLength turns L into the padded P; the image must hold at least P bytes, or the call
    // fails before anything is staged or sent.
    const std::uint32_t paddedLength = SentLength(length);
    if (paddedLength > image.size()) return false;
    // The image is staged once, straight from the caller's buffer, with its padding; a run's
    // later blocks keep what the buffer still holds of it.
    pass_through::StageIspData(link_, image.first(length), paddedLength, source);
    return pass_through::WriteIspBlock(Context(), link_, length, paddedLength, mode);
}

}  // namespace kestrix::device
