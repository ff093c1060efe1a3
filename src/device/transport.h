#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "device/block_source.h"
#include "device/device_context.h"
#include "device/driver_outcomes.h"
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

// What carries a row's firmware block: the 0x06-family command block (pass-through, port driver
// B, ASPI), which gives L in 16 bits and the padded length P in 512-byte units, or the
// driver's own request (self driver, port driver A), which gives L in 32 bits and no P.
enum class BlockCarrier { CommandBlock, DriverRequest };

// One way of reaching the card reader. Each transport carries the vendor commands of its
// column of the command catalogue; this interface holds what discovery, the dialog's
// commands and the engines ask of every one of them, and is all the engines see of a
// transport. A transport lives as long as the process (the device state's OpenTransports owns
// it) and owns what its row opens: its handles, its request buffers, the ASPI state. Each
// command takes it afresh (TransportFor), which points it at that command's context.
class Transport {
  public:
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Every call until the next Attach works on `context` (its host, settings, configuration
    // and table).
    void Attach(DeviceContext& context) { context_ = &context; }

    [[nodiscard]] virtual TransportKind Kind() const = 0;

    // Opens the driver this row needs before discovery or programming; NotOpened on the rows
    // without a driver.
    [[nodiscard]] virtual DriverOpening OpenDriver() { return DriverOpening::NotOpened; }
    // The driver's device and slot counts; 0 on the rows without a driver and when the driver
    // does not answer.
    [[nodiscard]] virtual std::uint8_t DeviceCount() { return 0; }
    [[nodiscard]] virtual std::uint8_t SlotCount(std::uint8_t /*device*/) { return 0; }
    // This transport's discovery routine on the (already emptied) device table.
    // `showMessages` matters to ASPI only.
    [[nodiscard]] virtual DiscoveryOutcome Discover(bool showMessages) = 0;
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
    // What carries this row's firmware block, and so its limits.
    [[nodiscard]] virtual BlockCarrier Carrier() const = 0;
    // The longest image the row's block command can describe: the 0x06 command block's
    // length field has 16 bits, the drivers' own requests 32 (up to 64 KiB).
    [[nodiscard]] std::uint32_t MaxImageLength() const {
        return Carrier() == BlockCarrier::CommandBlock ? protocol::MaxCommandBlockImageLength
                                                       : protocol::MaxIspBlockLength;
    }
    // The bytes one block command carries for an image of `length` bytes (L): P, L rounded up
    // to whole 512-byte units, where the command block counts units; L itself elsewhere.
    [[nodiscard]] std::uint32_t SentLength(std::uint32_t length) const {
        return Carrier() == BlockCarrier::CommandBlock ? protocol::PaddedLength(length) : length;
    }
    // One firmware block in one command: the image of `length` bytes at the start of
    // `image`, the image buffer. Each row sends it its own way (pass-through: staged into its
    // request buffer with zeros up to P; port driver B and ASPI: the first P bytes of the
    // image buffer; self driver and port driver A: the L bytes). False without sending when
    // `image` is shorter than SentLength(length). With BlockSource::SameAsLastBlock a row that
    // stages the block sends what it still holds of the previous one.
    [[nodiscard]] virtual bool WriteIspBlock(std::span<const std::uint8_t> image,
                                             std::uint32_t length, protocol::IspWriteMode mode,
                                             BlockSource source) = 0;

  protected:
    explicit Transport(DeviceContext& context) : context_(&context) {}
    [[nodiscard]] DeviceContext& Context() const { return *context_; }

  private:
    DeviceContext* context_;
};

// The transport the selection table chooses for the context's settings, as the device state
// keeps it (with whatever it holds open), working on `context`.
[[nodiscard]] Transport& TransportFor(DeviceContext& context);

}  // namespace kestrix::device
