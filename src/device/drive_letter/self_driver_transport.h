#pragma once

#include "device/drive_letter/drive_letter_transport.h"

namespace kestrix::device {

// Windows 2000 with the self driver: 0xFF-family command blocks on the drive letter for
// discovery, the three ISP commands as private requests to the tool's own driver. The driver
// is only probed before discovery; a run keeps it open until it ends.
class SelfDriverTransport final : public DriveLetterTransport {
  public:
    explicit SelfDriverTransport(DeviceContext& context) : DriveLetterTransport(context) {}

    // Fill the first 512 bytes of `buffer`, whatever `count` is.
    [[nodiscard]] bool ReadBlocks(std::span<std::uint8_t> buffer, std::uint32_t address,
                                  std::uint8_t count);
    [[nodiscard]] bool ReadBlocksAlt(std::span<std::uint8_t> buffer, std::uint32_t address,
                                     std::uint8_t count);

    [[nodiscard]] TransportKind Kind() const override { return TransportKind::SelfDriver; }
    [[nodiscard]] DriverOpening OpenDriver() override;
    [[nodiscard]] std::uint8_t DeviceCount() override;
    [[nodiscard]] std::uint8_t SlotCount(std::uint8_t device) override;
    [[nodiscard]] DiscoveryOutcome Discover(bool showMessages) override;
    [[nodiscard]] RunOpening OpenForRun() override;
    void ReleaseRun() override;
    [[nodiscard]] bool JumpToIsp() override;
    [[nodiscard]] bool GetIspStatus(std::uint8_t& status) override;
    [[nodiscard]] BlockCarrier Carrier() const override { return BlockCarrier::DriverRequest; }
    // Sends the L image bytes unpadded, copied once into the request kept for blocks.
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                     protocol::IspWriteMode mode, BlockSource source) override;
};

}  // namespace kestrix::device
