/*
 * Maps the port-driver transports' interface calls onto the dialect A and dialect B command
 * functions, each given the attached context and the single driver handle the family shares. The
 * base class closes that handle both for the Close button and after a run. Its run opening opens
 * nothing and only records the table's selected index as the device number. Discovery, count and
 * read calls name their device explicitly. JumpToIsp, GetIspStatus and WriteIspBlock use the
 * number OpenForRun stored, so OpenForRun has to come before them.
 */
#include "device/port_driver/port_driver_transport.h"

#include "device/port_driver/port_driver_commands.h"
#include "device/port_driver/port_driver_discovery.h"
#include "protocol/info_block.h"
#include "protocol/ms_control_block.h"

namespace kestrix::device {

// Closes the shared driver handle, as ReleaseRun below also does, so after either one the next
// discovery or programming needs OpenDriver again.
void PortDriverTransport::ReleaseHeld() {
    ClosePortDriver(driver_);
}

RunOpening PortDriverTransport::OpenForRun() {
    // The stored number is the record index held in selectedIndex, narrowed to 8 bits: index 2
    // makes the later ISP calls address device 2. Discovery leaves selectedIndex at 0.
    device_ = static_cast<std::uint8_t>(Context().state.table.selectedIndex);
    return RunOpening::Opened;
}

void PortDriverTransport::ReleaseRun() {
    ClosePortDriver(driver_);
}

DriverOpening PortDriverATransport::OpenDriver() {
    return OpenPortDriverA(Context(), driver_);
}

std::uint8_t PortDriverATransport::DeviceCount() {
    return port_driver_a::GetDeviceCount(Context(), driver_);
}

std::uint8_t PortDriverATransport::SlotCount(std::uint8_t device) {
    return port_driver_a::GetSlotCount(Context(), driver_, device);
}

bool PortDriverATransport::ReadBlocks(std::uint8_t device, std::span<std::uint8_t> buffer,
                                      std::uint32_t address, std::uint16_t count) {
    return port_driver_a::ReadBlocks(Context(), driver_, device, buffer, address, count);
}

bool PortDriverATransport::ReadBlocksAlt(std::uint8_t device, std::span<std::uint8_t> buffer,
                                         std::uint32_t address, std::uint16_t count) {
    return port_driver_a::ReadBlocksAlt(Context(), driver_, device, buffer, address, count);
}

bool PortDriverATransport::WriteBlocks(std::uint8_t device, std::span<const std::uint8_t> data,
                                       std::uint32_t address, std::uint16_t count) {
    return port_driver_a::WriteBlocks(Context(), driver_, device, data, address, count);
}

bool PortDriverATransport::ReadFirmwareRevision(std::uint8_t device,
                                                std::span<std::uint8_t> buffer) {
    return port_driver_a::ReadFirmwareRevision(Context(), driver_, device, buffer);
}

// The flag is ignored, and no copy of device 0's information block is asked for.
DiscoveryOutcome PortDriverATransport::Discover(bool) {
    return DiscoverPortDriverA(Context(), *this);
}

DiscoveryOutcome PortDriverATransport::DiscoverMemoryStick(DeviceInfoBlock& firstDeviceBlock) {
    // Same discovery as Discover, but device 0's information block is also copied into
    // `firstDeviceBlock`.
    return DiscoverPortDriverA(Context(), *this, &firstDeviceBlock);
}

bool PortDriverATransport::WriteMsControlBlock() {
    // Goes to device 0 as one block at the information-block address, not to the `device_` that
    // OpenForRun sets, so it works without a run being opened.
    const protocol::ms_control::Block block = protocol::ms_control::MakeBlock();
    return WriteBlocks(0, block, protocol::InfoBlockAddress, 1);
}

bool PortDriverATransport::JumpToIsp() {
    return port_driver_a::JumpToIsp(Context(), driver_, device_);
}

bool PortDriverATransport::GetIspStatus(std::uint8_t& status) {
    return port_driver_a::GetIspStatus(Context(), driver_, device_, status);
}

bool PortDriverATransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                         protocol::IspWriteMode mode, BlockSource) {
    // A length past the end of the image is refused without sending. Otherwise only the first L
    // bytes go, unpadded, as the DriverRequest carrier takes them.
    if (length > image.size()) return false;
    return port_driver_a::WriteIspBlock(Context(), driver_, device_, image.first(length), mode);
}

DriverOpening PortDriverBTransport::OpenDriver() {
    return OpenPortDriverB(Context(), driver_);
}

std::uint8_t PortDriverBTransport::DeviceCount() {
    return port_driver_b::GetDeviceCount(Context(), driver_);
}

std::uint8_t PortDriverBTransport::SlotCount(std::uint8_t device) {
    return port_driver_b::GetSlotCount(Context(), driver_, device);
}

bool PortDriverBTransport::ReadDeviceInfo(std::uint8_t device, std::span<std::uint8_t> buffer) {
    return port_driver_b::ReadDeviceInfo(Context(), driver_, device, buffer);
}

DiscoveryOutcome PortDriverBTransport::Discover(bool) {
    return DiscoverPortDriverB(Context(), *this);
}

bool PortDriverBTransport::JumpToIsp() {
    return port_driver_b::JumpToIsp(Context(), driver_, device_);
}

bool PortDriverBTransport::GetIspStatus(std::uint8_t& status) {
    return port_driver_b::GetIspStatus(Context(), driver_, device_, status);
}

bool PortDriverBTransport::WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                         protocol::IspWriteMode mode, BlockSource source) {
    // Dialect B passes the whole image, L and P together: SentLength rounds L up to 512-byte
    // units, so L 1000 gives P 1024. It also passes its staged block buffer and the block source,
    // which decides whether that buffer is refilled or reused.
    return port_driver_b::WriteIspBlock(Context(), driver_, device_, block_, image, length,
                                        SentLength(length), mode, source);
}

}  // namespace kestrix::device
