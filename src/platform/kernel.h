#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/win32_types.h"

namespace kestrix::platform {

// The kernel calls the device layer makes: opening drive and driver devices, sending
// them requests, enumerating drive letters, the system version and sleeping.
class Kernel {
  public:
    virtual ~Kernel() = default;

    [[nodiscard]] virtual std::uint32_t GetVersion() = 0;

    // Returns InvalidHandleValue on failure. No security attributes and no template are
    // ever passed, so they are not part of the call.
    [[nodiscard]] virtual Handle CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                             std::uint32_t shareMode,
                                             std::uint32_t creationDisposition,
                                             std::uint32_t flagsAndAttributes) = 0;

    // `input` and `output` may be the same memory (a pass-through request is sent and
    // answered in one buffer): an implementation reads all of `input` before it writes
    // `output`. Their sizes are the input and output lengths of the call. Buffers that a
    // request names by address are reached through the AddressSpace.
    [[nodiscard]] virtual bool DeviceIoControl(Handle device, std::uint32_t ioControlCode,
                                               std::span<const std::uint8_t> input,
                                               std::span<std::uint8_t> output,
                                               std::uint32_t& bytesReturned) = 0;

    virtual bool CloseHandle(Handle handle) = 0;

    // The most data bytes one pass-through request on the opened drive `device` can carry,
    // where the machine limits it below what the request can describe; nothing when it does
    // not (a Windows storage stack splits nothing and limits nothing the logic sends). Asked
    // before a run switches a reader into ISP mode, so that a block the machine cannot carry
    // is refused while the reader still runs its firmware.
    [[nodiscard]] virtual std::optional<std::uint32_t> MaxTransferLength(Handle /*device*/) {
        return std::nullopt;
    }

    // The physical device the opened drive `device` belongs to, as the machine names it (the
    // Linux host: the USB device's bus path, "2-1"); nothing where the machine does not tell,
    // as on Windows, where the drives of one reader are told apart only by the serial number
    // the reader reports. Discovery never takes drives of two physical devices for one reader.
    [[nodiscard]] virtual std::optional<std::string> DeviceContainer(Handle /*device*/) {
        return std::nullopt;
    }

    [[nodiscard]] virtual std::uint32_t GetLogicalDrives() = 0;

    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace kestrix::platform
