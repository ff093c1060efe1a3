/*
 * Forwards each call of the self-driver row to the self_driver command functions or to the
 * drive-letter discovery and opening routines, always passing the context and the link_ handle.
 * OpenDriver only probes the driver, while OpenForRun opens it with SelfDriverOpening::Keep so the
 * handle stays open for the later ISP commands until ReleaseRun closes it.
 */
#include "device/drive_letter/self_driver_transport.h"

#include "device/drive_letter/drive_letter_discovery.h"
#include "device/drive_letter/self_driver_commands.h"

namespace kestrix::device {

DriverOpening SelfDriverTransport::OpenDriver() {
    return ProbeSelfDriver(Context(), link_);
}

std::uint8_t SelfDriverTransport::DeviceCount() {
    return self_driver::GetDeviceCount(Context(), link_);
}

// The driver answers for the drive that is open; the device number is not part of its
// request.
std::uint8_t SelfDriverTransport::SlotCount(std::uint8_t) {
    return self_driver::GetSlotCount(Context(), link_);
}

bool SelfDriverTransport::ReadBlocks(std::span<std::uint8_t> buffer, std::uint32_t address,
                                     std::uint8_t count) {
    return self_driver::ReadBlocks(Context(), link_, buffer, address, count);
}

bool SelfDriverTransport::ReadBlocksAlt(std::span<std::uint8_t> buffer, std::uint32_t address,
                                        std::uint8_t count) {
    return self_driver::ReadBlocksAlt(Context(), link_, buffer, address, count);
}

// The message flag is unused. Discovery receives this transport itself, so its commands reach the
// drives through this same object.
DiscoveryOutcome SelfDriverTransport::Discover(bool) {
    return DiscoverSelfDriverDrives(Context(), *this);
}

// Any opening other than Opened becomes RunOpening::Failed.
RunOpening SelfDriverTransport::OpenForRun() {
    return OpenSelfDriver(Context(), link_, SelfDriverOpening::Keep) == DriverOpening::Opened
               ? RunOpening::Opened
               : RunOpening::Failed;
}

void SelfDriverTransport::ReleaseRun() {
    CloseSelfDriver(link_);
}

bool SelfDriverTransport::JumpToIsp() {
    return self_driver::JumpToIsp(Context(), link_);
}

bool SelfDriverTransport::GetIspStatus(std::uint8_t& status) {
    return self_driver::GetIspStatus(Context(), link_, status);
}

bool SelfDriverTransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                        protocol::IspWriteMode mode, BlockSource source) {
    // A length past the image's end fails without sending. Otherwise only that prefix goes on: for
    // example, a 4,096-byte image with length 1,000 sends 1,000 bytes.
    if (length > image.size()) return false;
    return self_driver::WriteIspBlock(Context(), link_, image.first(length), mode, source);
}

}  // namespace kestrix::device
