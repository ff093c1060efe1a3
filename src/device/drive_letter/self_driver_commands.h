#pragma once

#include <cstdint>
#include <span>

#include "device/block_source.h"
#include "device/device_context.h"
#include "device/drive_letter/drive_letter_link.h"
#include "device/driver_outcomes.h"
#include "protocol/vendor_commands.h"

// The tool's own pass-through driver: its device is opened by the driver file's base name;
// the block reads and counts travel as 0xFF-family command blocks on the drive handle,
// the three ISP commands as private control codes on the driver's device.
namespace kestrix::device {

inline constexpr const char* SelfDriverLoadFailedLine = "Loading HvBrdg.Sys is Failed!\n";

enum class SelfDriverOpening { Keep, ProbeOnly };

// Opens the self driver's device into the link's self-driver handle (one left open is closed
// first). Opened, or NotOpened with the handle 0 and the failure line on the standard output.
// A probe closes the handle again at once.
[[nodiscard]] DriverOpening OpenSelfDriver(DeviceContext& context, DriveLetterLink& link,
                                           SelfDriverOpening opening);
[[nodiscard]] DriverOpening ProbeSelfDriver(DeviceContext& context, DriveLetterLink& link);
void CloseSelfDriver(DriveLetterLink& link);

namespace self_driver {

// On the drive handle. Fill the first 512 bytes of `buffer`, whatever `count` is.
[[nodiscard]] bool ReadBlocks(DeviceContext& context, DriveLetterLink& link,
                              std::span<std::uint8_t> buffer, std::uint32_t address,
                              std::uint8_t count);
[[nodiscard]] bool ReadBlocksAlt(DeviceContext& context, DriveLetterLink& link,
                                 std::span<std::uint8_t> buffer, std::uint32_t address,
                                 std::uint8_t count);
// Probe the driver first; 0 when it cannot be opened or the request fails.
[[nodiscard]] std::uint8_t GetDeviceCount(DeviceContext& context, DriveLetterLink& link);
[[nodiscard]] std::uint8_t GetSlotCount(DeviceContext& context, DriveLetterLink& link);

// On the open self driver, each request written into the link's kept requests.
[[nodiscard]] bool JumpToIsp(DeviceContext& context, DriveLetterLink& link);
// `status` receives the answer byte in any case; it means something only on success.
[[nodiscard]] bool GetIspStatus(DeviceContext& context, DriveLetterLink& link,
                                std::uint8_t& status);
// Sends the block unpadded (L = data.size(), at most 65,536) and without ROM select code;
// `source` as for Transport::WriteIspBlock.
[[nodiscard]] bool WriteIspBlock(DeviceContext& context, DriveLetterLink& link,
                                 std::span<const std::uint8_t> data, protocol::IspWriteMode mode,
                                 BlockSource source = BlockSource::Fresh);

}  // namespace self_driver

}  // namespace kestrix::device
