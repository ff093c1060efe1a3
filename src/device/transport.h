#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "device/device_context.h"
#include "device/transport_selection.h"
#include "protocol/vendor_commands.h"

namespace kestrix::device {

// How opening a transport for a programming or verify run ended.
enum class RunOpening {
    Opened,
    Failed,         // the drive or the driver could not be opened, or the device changed
    AspiNotLoaded,  // the ASPI library or one of its entry points is missing
    AspiNoSupport,  // ASPI reports no host adapter, or its support query did not complete
};

// One way of reaching the card reader. Each transport carries the vendor commands of its
// column of the command catalogue; this interface holds what discovery, the dialog's
// commands and the engines ask of every one of them. A transport object is made for one
// command (MakeTransport) and works on the device subsystem's process-wide state, so what a
// command leaves open (a port driver, the drive handle) stays open after it.
class Transport {
  public:
    virtual ~Transport() = default;

    [[nodiscard]] virtual TransportKind Kind() const = 0;

    // Opens the driver this row needs before discovery or programming: 0 when it could be
    // opened; 1 when not, and on the rows without a driver.
    [[nodiscard]] virtual std::uint8_t OpenDriver() { return 1; }
    // The driver's device and slot counts; 0 on the rows without a driver and when the driver
    // does not answer.
    [[nodiscard]] virtual std::uint8_t DeviceCount() { return 0; }
    [[nodiscard]] virtual std::uint8_t SlotCount(std::uint8_t /*device*/) { return 0; }
    // This transport's discovery routine on the (already emptied) device table: 0 success,
    // 1 or 2 failure. `showMessages` matters to ASPI only.
    [[nodiscard]] virtual std::uint8_t Discover(bool showMessages) = 0;
    // What the Close button releases: the handle this row keeps open between commands.
    virtual void ReleaseHeld() = 0;

    // Opens the transport for a run on the selected device of the table; every ISP command
    // after it goes to that device. After a failed opening the caller reports the failure,
    // then releases with ReleaseRun as after a run (the ASPI library is unloaded only after
    // its box has been shown).
    [[nodiscard]] virtual RunOpening OpenForRun() = 0;
    // Gives back what the run holds: the drive or driver handle, or the ASPI library.
    virtual void ReleaseRun() = 0;
    // After a successful OpenForRun: the most data bytes the machine carries in one block
    // command on the opened device, where it limits them; nothing where it does not.
    [[nodiscard]] virtual std::optional<std::uint32_t> MaxTransferLength() { return std::nullopt; }

    [[nodiscard]] virtual bool JumpToIsp() = 0;
    // `status` receives the answer byte in any case; it means something only on success.
    [[nodiscard]] virtual bool GetIspStatus(std::uint8_t& status) = 0;
    // One firmware block of true length `length` (L) and padded length `paddedLength` (P),
    // in one command. `data` is what the row sends: the L image bytes, or the first P bytes
    // of the image buffer. The pass-through row copies the L bytes into its request buffer,
    // with zeros up to P, and sends that.
    [[nodiscard]] virtual bool WriteIspBlock(std::span<const std::uint8_t> data,
                                             std::uint32_t length, std::uint32_t paddedLength,
                                             protocol::IspWriteMode mode) = 0;
};

// The transport the selection table chooses for the context's settings.
[[nodiscard]] std::unique_ptr<Transport> MakeTransport(DeviceContext& context);

}  // namespace kestrix::device
