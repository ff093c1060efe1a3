#include "device/drive_letter/self_driver_transport.h"

#include "device/drive_letter/drive_letter_discovery.h"
#include "device/drive_letter/pass_through_commands.h"
#include "device/drive_letter/self_driver_commands.h"

namespace kestrix::device {

DriverOpening SelfDriverTransport::OpenDriver() {
    return ProbeSelfDriver(context_);
}

std::uint8_t SelfDriverTransport::DeviceCount() {
    return self_driver::GetDeviceCount(context_);
}

// The driver answers for the drive that is open; the device number is not part of its
// request.
std::uint8_t SelfDriverTransport::SlotCount(std::uint8_t) {
    return self_driver::GetSlotCount(context_);
}

bool SelfDriverTransport::OpenDrive(std::uint8_t letter) {
    return pass_through::OpenDrive(context_, letter);
}

void SelfDriverTransport::CloseDrive() {
    pass_through::CloseDrive(context_);
}

bool SelfDriverTransport::Inquiry(std::span<std::uint8_t> buffer) {
    return pass_through::Inquiry(context_, buffer);
}

bool SelfDriverTransport::ReadBlocks(std::span<std::uint8_t> buffer, std::uint32_t address,
                                     std::uint8_t count) {
    return self_driver::ReadBlocks(context_, buffer, address, count);
}

bool SelfDriverTransport::ReadBlocksAlt(std::span<std::uint8_t> buffer, std::uint32_t address,
                                        std::uint8_t count) {
    return self_driver::ReadBlocksAlt(context_, buffer, address, count);
}

DiscoveryOutcome SelfDriverTransport::Discover(bool) {
    return DiscoverSelfDriverDrives(context_, *this);
}

void SelfDriverTransport::ReleaseHeld() {
    pass_through::CloseDrive(context_);
}

RunOpening SelfDriverTransport::OpenForRun() {
    return OpenSelfDriver(context_, SelfDriverOpening::Keep) == DriverOpening::Opened
               ? RunOpening::Opened
               : RunOpening::Failed;
}

void SelfDriverTransport::ReleaseRun() {
    CloseSelfDriver(context_);
}

bool SelfDriverTransport::JumpToIsp() {
    return self_driver::JumpToIsp(context_, requests_);
}

bool SelfDriverTransport::GetIspStatus(std::uint8_t& status) {
    return self_driver::GetIspStatus(context_, requests_, status);
}

bool SelfDriverTransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                        protocol::IspWriteMode mode) {
    if (length > image.size()) return false;
    return self_driver::WriteIspBlock(context_, requests_, image.first(length), mode);
}

}  // namespace kestrix::device
