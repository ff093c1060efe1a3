#pragma once

#include "device/drive_letter/drive_letter_transport.h"

namespace kestrix::device {

// Windows XP, and Windows 2000 without the self driver: 0x06-family command blocks as SCSI
// pass-through requests on the drive letter. A run opens the selected device's first drive
// letter; the drive handle is what the Close button releases.
class PassThroughTransport final : public DriveLetterTransport {
  public:
    explicit PassThroughTransport(DeviceContext& context) : DriveLetterTransport(context) {}

    [[nodiscard]] bool ReadDeviceInfo(std::span<std::uint8_t> buffer);

    [[nodiscard]] TransportKind Kind() const override { return TransportKind::PassThrough; }
    [[nodiscard]] DiscoveryOutcome Discover(bool showMessages) override;
    [[nodiscard]] RunOpening OpenForRun() override;
    void ReleaseRun() override;
    // What the host carries in one pass-through request on the drive handle.
    [[nodiscard]] std::optional<std::uint32_t> MaxTransferLength() override;
    [[nodiscard]] bool JumpToIsp() override;
    [[nodiscard]] bool GetIspStatus(std::uint8_t& status) override;
    [[nodiscard]] BlockCarrier Carrier() const override { return BlockCarrier::CommandBlock; }
    // Stages the L image bytes into the pass-through buffer's data area with zeros up to P
    // (one copy) and sends that.
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                     protocol::IspWriteMode mode, BlockSource source) override;
};

}  // namespace kestrix::device
