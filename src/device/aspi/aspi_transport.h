#pragma once

#include "device/aspi/aspi_request.h"
#include "device/aspi/aspi_state.h"
#include "device/transport.h"

namespace kestrix::device {

// Windows ME without the self driver: execute-SCSI requests through the ASPI library, which
// discovery and each run load afresh and unload at their end. A run first checks that the
// device at the selected record's adapter and target is still that device. The ASPI state
// (library, entry points, the flags the completion routine sets) lives here.
class AspiTransport final : public Transport {
  public:
    explicit AspiTransport(DeviceContext& context) : Transport(context) {}

    // Loads the library afresh: 0, or 1 (library missing) or 2 (an entry point missing).
    [[nodiscard]] std::uint8_t Load();
    void Unload();
    // The support information (byte 0 host adapters, byte 1 status).
    [[nodiscard]] std::uint32_t SupportInfo();
    // An inquiry to (adapter, target): true when it matched one of `identities`.
    [[nodiscard]] bool Inquiry(std::uint8_t adapter, std::uint8_t target,
                               const aspi::InquiryIdentities& identities);
    // The device information into the information block; true when it completed without error.
    [[nodiscard]] bool ReadDeviceInfo(std::uint8_t adapter, std::uint8_t target);
    // What the last requests left (the match adapter and target among it).
    [[nodiscard]] AspiState& State() { return state_; }

    [[nodiscard]] TransportKind Kind() const override { return TransportKind::Aspi; }
    [[nodiscard]] DiscoveryOutcome Discover(bool showMessages) override;
    // ASPI keeps nothing open between commands.
    void ReleaseHeld() override {}
    [[nodiscard]] RunOpening OpenForRun() override;
    void ReleaseRun() override;
    [[nodiscard]] bool JumpToIsp() override;
    [[nodiscard]] bool GetIspStatus(std::uint8_t& status) override;
    [[nodiscard]] BlockCarrier Carrier() const override { return BlockCarrier::CommandBlock; }
    // Sends the first P bytes of the image buffer with L in the command block, from the image
    // itself (pinned read-only while the request lives).
    [[nodiscard]] bool WriteIspBlock(std::span<const std::uint8_t> image, std::uint32_t length,
                                     protocol::IspWriteMode mode, BlockSource source) override;

  private:
    AspiState state_;
    std::uint8_t adapter_ = 0;
    std::uint8_t target_ = 0;
};

}  // namespace kestrix::device
