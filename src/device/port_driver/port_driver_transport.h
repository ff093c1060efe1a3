#pragma once

#include <vector>

#include "device/memory_stick_path.h"
#include "device/port_driver/port_driver_commands.h"
#include "device/transport.h"
#include "platform/owners.h"

namespace kestrix::device {

// Windows 98, and Windows ME with the self driver: requests to a Windows 9x port driver,
// which the command opens before discovery or programming and which stays open between
// commands until a run, a failed discovery or the Close button closes it. Requests name the
// device by its number, which is its record's index in the table.
class PortDriverTransport : public Transport {
  public:
    explicit PortDriverTransport(DeviceContext& context) : Transport(context) {}

    void ReleaseHeld() override;
    // The driver is open already; the run addresses the device `selectedIndex` names.
    [[nodiscard]] RunOpening OpenForRun() override;
    void ReleaseRun() override;

    // The open driver handle, 0 when none is open.
    [[nodiscard]] platform::Handle DriverHandle() const { return driver_.Get(); }
    // Takes over the driver the other dialect holds: the family has one driver handle.
    void TakeOver(PortDriverTransport& other) { driver_ = std::move(other.driver_); }

  protected:
    platform::UniqueHandle driver_;
    std::uint8_t device_ = 0;
};

// Dialect A: 16-byte function-coded requests. The block goes unpadded (L bytes). The only
// transport that reaches the Memory Stick side.
class PortDriverATransport final : public PortDriverTransport, public MemoryStickPath {
  public:
    using PortDriverTransport::PortDriverTransport;

    [[nodiscard]] TransportKind Kind() const override { return TransportKind::PortDriverA; }

    // The commands of dialect A that discovery and the Memory Stick side use. Block reads fill
    // the first count x 512 bytes of `buffer`.
    [[nodiscard]] bool ReadBlocks(std::uint8_t device, std::span<std::uint8_t> buffer,
                                  std::uint32_t address, std::uint16_t count);
    [[nodiscard]] bool ReadBlocksAlt(std::uint8_t device, std::span<std::uint8_t> buffer,
                                     std::uint32_t address, std::uint16_t count);
    [[nodiscard]] bool WriteBlocks(std::uint8_t device, std::span<const std::uint8_t> data,
                                   std::uint32_t address, std::uint16_t count);
    // Fills the first 8 bytes of `buffer` with the revision record.
    [[nodiscard]] bool ReadFirmwareRevision(std::uint8_t device, std::span<std::uint8_t> buffer);

    [[nodiscard]] DriverOpening OpenDriver() override;
    [[nodiscard]] std::uint8_t DeviceCount() override;
    [[nodiscard]] std::uint8_t SlotCount(std::uint8_t device) override;
    [[nodiscard]] DiscoveryOutcome Discover(bool showMessages) override;
    [[nodiscard]] DiscoveryOutcome DiscoverMemoryStick(DeviceInfoBlock& firstDeviceBlock) override;
    void ReleaseHeld() override { PortDriverTransport::ReleaseHeld(); }
    [[nodiscard]] RunOpening OpenForRun() override { return PortDriverTransport::OpenForRun(); }
    [[nodiscard]] bool WriteMsControlBlock() override;
    [[nodiscard]] bool JumpToIsp() override;
    [[nodiscard]] bool GetIspStatus(std::uint8_t& status) override;
    [[nodiscard]] BlockCarrier Carrier() const override { return BlockCarrier::DriverRequest; }
    // Pins the L image bytes where they lie: no copy.
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                     protocol::IspWriteMode mode, BlockSource source) override;
};

// Dialect B: 0x06-family command blocks inside the driver's 40-byte request. The block goes
// as P bytes with L in the command block.
class PortDriverBTransport final : public PortDriverTransport {
  public:
    using PortDriverTransport::PortDriverTransport;

    [[nodiscard]] TransportKind Kind() const override { return TransportKind::PortDriverB; }

    // Fills the first 528 bytes of `buffer` with device `device`'s information (target 0).
    [[nodiscard]] bool ReadDeviceInfo(std::uint8_t device, std::span<std::uint8_t> buffer);

    [[nodiscard]] DriverOpening OpenDriver() override;
    [[nodiscard]] std::uint8_t DeviceCount() override;
    [[nodiscard]] std::uint8_t SlotCount(std::uint8_t device) override;
    [[nodiscard]] DiscoveryOutcome Discover(bool showMessages) override;
    [[nodiscard]] bool JumpToIsp() override;
    [[nodiscard]] bool GetIspStatus(std::uint8_t& status) override;
    [[nodiscard]] BlockCarrier Carrier() const override { return BlockCarrier::CommandBlock; }
    // Sends the first P bytes of the image buffer from the block buffer kept for the
    // transport's life (the call names it as its output, so it is not the image): copied for a
    // run's first block, kept for the run's later ones while the driver left it as it was.
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                     protocol::IspWriteMode mode, BlockSource source) override;

  private:
    port_driver_b::StagedBlock block_;
};

}  // namespace kestrix::device
