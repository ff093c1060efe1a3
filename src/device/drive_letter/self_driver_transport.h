#pragma once

#include "device/transport.h"

namespace kestrix::device {

// Windows 2000 with the self driver: 0xFF-family command blocks on the drive letter for
// discovery, the three ISP commands as private requests to the tool's own driver. The driver
// is only probed before discovery; a run keeps it open until it ends.
class SelfDriverTransport final : public Transport {
  public:
    explicit SelfDriverTransport(DeviceContext& context) : context_(context) {}

    // The commands of the self-driver column that travel on the drive handle.
    [[nodiscard]] bool OpenDrive(std::uint8_t letter);
    void CloseDrive();
    [[nodiscard]] bool Inquiry(std::span<std::uint8_t> buffer);
    // Fill the first 512 bytes of `buffer`, whatever `count` is.
    [[nodiscard]] bool ReadBlocks(std::span<std::uint8_t> buffer, std::uint32_t address,
                                  std::uint8_t count);
    [[nodiscard]] bool ReadBlocksAlt(std::span<std::uint8_t> buffer, std::uint32_t address,
                                     std::uint8_t count);

    [[nodiscard]] TransportKind Kind() const override { return TransportKind::SelfDriver; }
    [[nodiscard]] std::uint8_t OpenDriver() override;
    [[nodiscard]] std::uint8_t DeviceCount() override;
    [[nodiscard]] std::uint8_t SlotCount(std::uint8_t device) override;
    [[nodiscard]] std::uint8_t Discover(bool showMessages) override;
    void ReleaseHeld() override;
    [[nodiscard]] RunOpening OpenForRun() override;
    void ReleaseRun() override;
    [[nodiscard]] bool JumpToIsp() override;
    [[nodiscard]] bool GetIspStatus(std::uint8_t& status) override;
    // Sends `data` (L bytes) unpadded; P is not part of the driver's request.
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> data, std::uint32_t length,
                                     std::uint32_t paddedLength,
                                     protocol::IspWriteMode mode) override;

  private:
    DeviceContext& context_;
};

}  // namespace kestrix::device
