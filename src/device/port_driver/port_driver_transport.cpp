#include "device/port_driver/port_driver_transport.h"

#include "device/port_driver/port_driver_commands.h"
#include "device/port_driver/port_driver_discovery.h"

namespace kestrix::device {

void PortDriverTransport::ReleaseHeld() {
    ClosePortDriver(context_);
}

RunOpening PortDriverTransport::OpenForRun() {
    device_ = static_cast<std::uint8_t>(context_.state.table.selectedIndex);
    return RunOpening::Opened;
}

void PortDriverTransport::ReleaseRun() {
    ClosePortDriver(context_);
}

std::uint8_t PortDriverATransport::OpenDriver() {
    return OpenPortDriverA(context_);
}

std::uint8_t PortDriverATransport::DeviceCount() {
    return port_driver_a::GetDeviceCount(context_);
}

std::uint8_t PortDriverATransport::SlotCount(std::uint8_t device) {
    return port_driver_a::GetSlotCount(context_, device);
}

bool PortDriverATransport::ReadBlocks(std::uint8_t device, std::span<std::uint8_t> buffer,
                                      std::uint32_t address, std::uint16_t count) {
    return port_driver_a::ReadBlocks(context_, device, buffer, address, count);
}

bool PortDriverATransport::ReadBlocksAlt(std::uint8_t device, std::span<std::uint8_t> buffer,
                                         std::uint32_t address, std::uint16_t count) {
    return port_driver_a::ReadBlocksAlt(context_, device, buffer, address, count);
}

bool PortDriverATransport::WriteBlocks(std::uint8_t device, std::span<const std::uint8_t> data,
                                       std::uint32_t address, std::uint16_t count) {
    return port_driver_a::WriteBlocks(context_, device, data, address, count);
}

bool PortDriverATransport::ReadFirmwareRevision(std::uint8_t device,
                                                std::span<std::uint8_t> buffer) {
    return port_driver_a::ReadFirmwareRevision(context_, device, buffer);
}

std::uint8_t PortDriverATransport::Discover(bool) {
    return DiscoverPortDriverA(context_, *this);
}

bool PortDriverATransport::JumpToIsp() {
    return port_driver_a::JumpToIsp(context_, device_);
}

bool PortDriverATransport::GetIspStatus(std::uint8_t& status) {
    return port_driver_a::GetIspStatus(context_, device_, status);
}

bool PortDriverATransport::WriteIspBlock(std::span<const std::uint8_t> data, std::uint32_t length,
                                         std::uint32_t, protocol::IspWriteMode mode) {
    if (length > data.size()) return false;
    return port_driver_a::WriteIspBlock(context_, device_, data.first(length), mode);
}

std::uint8_t PortDriverBTransport::OpenDriver() {
    return OpenPortDriverB(context_);
}

std::uint8_t PortDriverBTransport::DeviceCount() {
    return port_driver_b::GetDeviceCount(context_);
}

std::uint8_t PortDriverBTransport::SlotCount(std::uint8_t device) {
    return port_driver_b::GetSlotCount(context_, device);
}

bool PortDriverBTransport::ReadDeviceInfo(std::uint8_t device, std::span<std::uint8_t> buffer) {
    return port_driver_b::ReadDeviceInfo(context_, device, buffer);
}

std::uint8_t PortDriverBTransport::Discover(bool) {
    return DiscoverPortDriverB(context_, *this);
}

bool PortDriverBTransport::JumpToIsp() {
    return port_driver_b::JumpToIsp(context_, device_);
}

bool PortDriverBTransport::GetIspStatus(std::uint8_t& status) {
    return port_driver_b::GetIspStatus(context_, device_, status);
}

bool PortDriverBTransport::WriteIspBlock(std::span<const std::uint8_t> data, std::uint32_t length,
                                         std::uint32_t paddedLength, protocol::IspWriteMode mode) {
    return port_driver_b::WriteIspBlock(context_, device_, data, length, paddedLength, mode);
}

}  // namespace kestrix::device
