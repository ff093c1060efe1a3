#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/block_source.h"
#include "device/device_context.h"
#include "device/driver_outcomes.h"
#include "platform/owners.h"
#include "protocol/vendor_commands.h"

// The two Windows 9x port-driver transports: requests sent with DeviceIoControl to the
// driver's device, opened by the chosen driver file's base name into `driver` (the
// port-driver transport's handle).
namespace kestrix::device {

// Open the driver's device (a driver handle left open is closed first). NotOpened when it
// cannot be opened; `driver` is then 0. Dialect B opens with delete-on-close.
[[nodiscard]] DriverOpening OpenPortDriverA(DeviceContext& context, platform::UniqueHandle& driver);
[[nodiscard]] DriverOpening OpenPortDriverB(DeviceContext& context, platform::UniqueHandle& driver);
void ClosePortDriver(platform::UniqueHandle& driver);

// Dialect A. Every request names the device `device`, except GetDeviceCount, which names
// device 0.
namespace port_driver_a {

// Fill the first count x 512 bytes of `buffer` (false without sending when it is shorter).
[[nodiscard]] bool ReadBlocks(DeviceContext& context, platform::UniqueHandle& driver,
                              std::uint8_t device, std::span<std::uint8_t> buffer,
                              std::uint32_t address, std::uint16_t count);
[[nodiscard]] bool ReadBlocksAlt(DeviceContext& context, platform::UniqueHandle& driver,
                                 std::uint8_t device, std::span<std::uint8_t> buffer,
                                 std::uint32_t address, std::uint16_t count);
// Sends the first count x 512 bytes of `data`.
[[nodiscard]] bool WriteBlocks(DeviceContext& context, platform::UniqueHandle& driver,
                               std::uint8_t device, std::span<const std::uint8_t> data,
                               std::uint32_t address, std::uint16_t count);
// 0 when the request fails.
[[nodiscard]] std::uint8_t GetDeviceCount(DeviceContext& context, platform::UniqueHandle& driver);
[[nodiscard]] std::uint8_t GetSlotCount(DeviceContext& context, platform::UniqueHandle& driver,
                                        std::uint8_t device);
// Fills the first 8 bytes of `buffer` with the revision record.
[[nodiscard]] bool ReadFirmwareRevision(DeviceContext& context, platform::UniqueHandle& driver,
                                        std::uint8_t device, std::span<std::uint8_t> buffer);
[[nodiscard]] bool JumpToIsp(DeviceContext& context, platform::UniqueHandle& driver,
                             std::uint8_t device);
// `status` receives the answer byte in any case; it means something only on success.
[[nodiscard]] bool GetIspStatus(DeviceContext& context, platform::UniqueHandle& driver,
                                std::uint8_t device, std::uint8_t& status);
// Sends the block unpadded (L = data.size(), at most 65,536) and without ROM select code.
[[nodiscard]] bool WriteIspBlock(DeviceContext& context, platform::UniqueHandle& driver,
                                 std::uint8_t device, std::span<const std::uint8_t> data,
                                 protocol::IspWriteMode mode);

}  // namespace port_driver_a

// Dialect B. Every request names the device its caller gives (target 0).
namespace port_driver_b {

[[nodiscard]] std::uint8_t GetDeviceCount(DeviceContext& context, platform::UniqueHandle& driver);
[[nodiscard]] std::uint8_t GetSlotCount(DeviceContext& context, platform::UniqueHandle& driver,
                                        std::uint8_t device);
// Fills the first 528 bytes of `buffer` (false without sending when it is shorter).
[[nodiscard]] bool ReadDeviceInfo(DeviceContext& context, platform::UniqueHandle& driver,
                                  std::uint32_t device, std::span<std::uint8_t> buffer);
[[nodiscard]] bool JumpToIsp(DeviceContext& context, platform::UniqueHandle& driver,
                             std::uint8_t device);
[[nodiscard]] bool GetIspStatus(DeviceContext& context, platform::UniqueHandle& driver,
                                std::uint8_t device, std::uint8_t& status);
// The block buffer dialect B sends from, kept for the transport's life. The call names it as
// its output, so the driver may write it: it holds the image only while no call said so.
struct StagedBlock {
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* stagedFrom = nullptr;  // the image the bytes were copied from
    bool intact = false;  // the last call succeeded and returned no bytes into the block
};

// Sends the first `paddedLength` bytes of `data` through `block`; L travels in the command
// block. The image is copied into the block unless the caller promises the same image as the
// last block and the block is still intact. False without sending when P exceeds 65,536 or
// the data.
[[nodiscard]] bool WriteIspBlock(DeviceContext& context, platform::UniqueHandle& driver,
                                 std::uint32_t device, StagedBlock& block,
                                 std::span<const std::uint8_t> data, std::uint32_t length,
                                 std::uint32_t paddedLength, protocol::IspWriteMode mode,
                                 BlockSource source);

}  // namespace port_driver_b

}  // namespace kestrix::device
