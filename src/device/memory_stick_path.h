#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "device/device_context.h"
#include "device/transport.h"
#include "protocol/vendor_commands.h"

namespace kestrix::device {

// What the Memory Stick flow asks of the transport that reaches a reader's Memory Stick side
// (port driver A, the only one that does). Every request goes to the device the last
// OpenForRun selected; the flow selects device 0.
class MemoryStickPath {
  public:
    virtual ~MemoryStickPath() = default;

    // This transport's discovery on the emptied table; `firstDeviceBlock` receives device 0's
    // information block as discovery read it.
    [[nodiscard]] virtual DiscoveryOutcome DiscoverMemoryStick(
        DeviceInfoBlock& firstDeviceBlock) = 0;
    [[nodiscard]] virtual RunOpening OpenForRun() = 0;
    // Writes the Memory Stick control block (its magic, then zeros) to InfoBlockAddress of
    // device 0, logical unit 0: the side switches between its main firmware and its ISP code.
    [[nodiscard]] virtual bool WriteMsControlBlock() = 0;
    [[nodiscard]] virtual bool GetIspStatus(std::uint8_t& status) = 0;
    // The first `length` bytes of `image`, unpadded; `source` as for Transport::WriteIspBlock.
    [[nodiscard]] virtual bool WriteIspBlock(std::span<const std::uint8_t> image,
                                             std::uint32_t length, protocol::IspWriteMode mode,
                                             BlockSource source) = 0;
    // Closes the driver.
    virtual void ReleaseHeld() = 0;
};

// Port driver A on the context's settings, as the device state keeps it (with the driver the
// command opened), for the whole Memory Stick run.
[[nodiscard]] MemoryStickPath& MemoryStickPathFor(DeviceContext& context);

}  // namespace kestrix::device
