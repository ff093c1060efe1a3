/*
 * Sends the two port-driver dialects' requests with DeviceIoControl on the driver handle. A
 * request that carries or receives data pins a buffer in host memory and names it by token inside
 * the request, while the call itself names a prefix of the same buffer as output. Reads land in a
 * local buffer first and reach the caller only when the send succeeds. Dialect B's ISP write
 * instead sends from a StagedBlock the caller keeps, so an unchanged image can be sent again
 * without copying.
 */
#include "device/port_driver/port_driver_commands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "device/drive_paths.h"
#include "device/handles.h"
#include "protocol/port_driver_request.h"

namespace kestrix::device {

namespace {

// Both dialects open the same device path built from the driver file name, for reading and writing
// with share mode 0; only the flags differ.
DriverOpening OpenPortDriver(DeviceContext& context, platform::UniqueHandle& driver,
                             std::uint32_t flags) {
    platform::Kernel& kernel = context.host.kernel;
    // Resetting first closes a handle left by an earlier open, even when this open then fails.
    driver.Reset();
    const platform::Handle handle = kernel.CreateFileA(
        DriverDevicePath(context.settings.driverFileName),
        platform::GenericRead | platform::GenericWrite, 0, platform::OpenExisting, flags);
    // A failed open leaves no handle behind: the driver handle is either open or 0.
    return TakeOpenedHandle(kernel, handle, driver) ? DriverOpening::Opened
                                                    : DriverOpening::NotOpened;
}

// Sends one request. The driver reads and writes the buffer the request names by token;
// the call itself names the first `outputLength` bytes of that same buffer.
template <std::size_t N>
bool Send(DeviceContext& context, platform::UniqueHandle& driver, std::uint32_t code,
          const std::array<std::uint8_t, N>& request, std::span<std::uint8_t> buffer,
          std::size_t outputLength) {
    std::uint32_t returned = 0;
    // The output length is clamped to the buffer. For example, AskCount names all 8 bytes of its
    // answer, while a length of 0 names none.
    return context.host.kernel.DeviceIoControl(
        driver.Get(), code, request, buffer.first(std::min(outputLength, buffer.size())), returned);
}

// A one-byte count answer in an 8-byte buffer.
template <typename Build>
std::uint8_t AskCount(DeviceContext& context, platform::UniqueHandle& driver, std::uint32_t code,
                      Build build) {
    std::array<std::uint8_t, protocol::CountAnswerLength> answer{};
    // The pin lasts until the function returns, so the driver can write through the token during
    // Send.
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    // A failed send returns 0 without reading the answer, so callers cannot tell failure from a
    // zero count.
    if (!Send(context, driver, code, build(pinned.Token()), answer, protocol::CountAnswerLength))
        return 0;
    return answer[0];
}

}  // namespace

DriverOpening OpenPortDriverA(DeviceContext& context, platform::UniqueHandle& driver) {
    return OpenPortDriver(context, driver, 0);
}

// Dialect B differs only by opening with delete-on-close.
DriverOpening OpenPortDriverB(DeviceContext& context, platform::UniqueHandle& driver) {
    return OpenPortDriver(context, driver, platform::FileFlagDeleteOnClose);
}

// Uses the same Reset that each opening performs first.
void ClosePortDriver(platform::UniqueHandle& driver) {
    driver.Reset();
}

namespace port_driver_a {

namespace {

namespace wire = protocol::port_driver_a;

constexpr std::uint32_t Code = protocol::port_request::IoctlDialectA;

template <typename Build>
bool ReadInto(DeviceContext& context, platform::UniqueHandle& driver,
              std::span<std::uint8_t> buffer, std::uint16_t count, Build build) {
    // The length is computed in size_t from a 16-bit count. For example, count 4 needs 2,048
    // bytes.
    const std::size_t length = std::size_t{count} * protocol::BlockLength;
    if (buffer.size() < length) return false;
    // The separate answer buffer leaves the caller's buffer untouched when the send fails.
    std::vector<std::uint8_t> answer(length);
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    if (!Send(context, driver, Code, build(pinned.Token()), answer, length)) return false;
    // Exactly `length` bytes are copied; any bytes of `buffer` past them keep their old values.
    std::copy(answer.begin(), answer.end(), buffer.begin());
    return true;
}

// A one-byte answer; the status byte is handed over whatever the call's result.
bool AskByte(DeviceContext& context, platform::UniqueHandle& driver,
             const protocol::port_request::Request& request, std::array<std::uint8_t, 1>& answer) {
    // The one-byte answer array is also the call's whole output.
    return Send(context, driver, Code, request, answer, answer.size());
}

}  // namespace

bool ReadBlocks(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device,
                std::span<std::uint8_t> buffer, std::uint32_t address, std::uint16_t count) {
    return ReadInto(context, driver, buffer, count, [&](std::uint32_t token) {
        return wire::ReadBlocksRequest(device, address, count, token);
    });
}

// This differs from ReadBlocks only in the request builder.
bool ReadBlocksAlt(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device,
                   std::span<std::uint8_t> buffer, std::uint32_t address, std::uint16_t count) {
    return ReadInto(context, driver, buffer, count, [&](std::uint32_t token) {
        return wire::ReadBlocksAltRequest(device, address, count, token);
    });
}

bool WriteBlocks(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device,
                 std::span<const std::uint8_t> data, std::uint32_t address, std::uint16_t count) {
    const std::size_t length = std::size_t{count} * protocol::BlockLength;
    if (data.size() < length) return false;
    // Only the first count x 512 bytes are copied into a buffer of their own and pinned. The call
    // names none of them as output, since the length is 0.
    std::vector<std::uint8_t> copy(data.begin(),
                                   data.begin() + static_cast<std::ptrdiff_t>(length));
    const platform::PinnedBuffer pinned(context.host.memory, copy);
    return Send(context, driver, Code,
                wire::WriteBlocksRequest(device, address, count, pinned.Token()), copy, 0);
}

std::uint8_t GetDeviceCount(DeviceContext& context, platform::UniqueHandle& driver) {
    return AskCount(context, driver, Code,
                    [](std::uint32_t token) { return wire::GetDeviceCountRequest(token); });
}

std::uint8_t GetSlotCount(DeviceContext& context, platform::UniqueHandle& driver,
                          std::uint8_t device) {
    return AskCount(context, driver, Code,
                    [&](std::uint32_t token) { return wire::GetSlotCountRequest(device, token); });
}

bool ReadFirmwareRevision(DeviceContext& context, platform::UniqueHandle& driver,
                          std::uint8_t device, std::span<std::uint8_t> buffer) {
    constexpr std::size_t RecordSize = 8;
    constexpr std::size_t OutputLength = 1;  // the driver writes the record through the token
    // The driver writes the 8-byte record through the token, although the call names only its
    // first byte.
    std::array<std::uint8_t, RecordSize> answer{};
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    if (!Send(context, driver, Code, wire::ReadFirmwareRevisionRequest(device, pinned.Token()),
              answer, OutputLength))
        return false;
    // At most 8 bytes are copied; a shorter buffer gets only its own length, for example 4 bytes
    // for a 4-byte buffer.
    std::copy_n(answer.begin(), std::min(RecordSize, buffer.size()), buffer.begin());
    return true;
}

bool JumpToIsp(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device) {
    std::array<std::uint8_t, 1> answer{};
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    return AskByte(context, driver, wire::JumpToIspRequest(device, pinned.Token()), answer);
}

bool GetIspStatus(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device,
                  std::uint8_t& status) {
    std::array<std::uint8_t, 1> answer{};
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    const bool ok =
        AskByte(context, driver, wire::GetIspStatusRequest(device, pinned.Token()), answer);
    // The byte is copied even on failure; it is then 0 unless the driver wrote it.
    status = answer[0];
    return ok;
}

bool WriteIspBlock(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device,
                   std::span<const std::uint8_t> data, protocol::IspWriteMode mode) {
    // Longer data fails before anything is pinned or sent.
    if (data.size() > protocol::MaxIspBlockLength) return false;
    // The driver only reads the block: it is pinned where it lies, not copied.
    const platform::PinnedBuffer pinned(context.host.memory, data, platform::PinAccess::ReadOnly);
    // No output buffer is named: an empty span with length 0.
    return Send(context, driver, Code,
                wire::WriteIspBlockRequest(device, static_cast<std::uint32_t>(data.size()), mode,
                                           pinned.Token()),
                {}, 0);
}

}  // namespace port_driver_a

namespace port_driver_b {

namespace {

namespace wire = protocol::port_driver_b;

constexpr std::uint32_t Code = protocol::port_request::IoctlDialectB;
// A command without data still names a buffer, as every request of this dialect does.
constexpr std::size_t NoDataBufferSize = 8;

}  // namespace

// This uses the same AskCount as dialect A, with dialect B's code and request builder.
std::uint8_t GetDeviceCount(DeviceContext& context, platform::UniqueHandle& driver) {
    return AskCount(context, driver, Code,
                    [](std::uint32_t token) { return wire::GetDeviceCountRequest(token); });
}

std::uint8_t GetSlotCount(DeviceContext& context, platform::UniqueHandle& driver,
                          std::uint8_t device) {
    return AskCount(context, driver, Code,
                    [&](std::uint32_t token) { return wire::GetSlotCountRequest(device, token); });
}

bool ReadDeviceInfo(DeviceContext& context, platform::UniqueHandle& driver, std::uint32_t device,
                    std::span<std::uint8_t> buffer) {
    // A short caller buffer fails before anything is sent.
    if (buffer.size() < protocol::DeviceInfoBlockLength) return false;
    std::array<std::uint8_t, protocol::DeviceInfoBlockLength> answer{};
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    // Target 0 is named in every information read of this dialect.
    constexpr std::uint32_t Target = 0;
    if (!Send(context, driver, Code, wire::ReadDeviceInfoRequest(device, Target, pinned.Token()),
              answer, protocol::DeviceInfoBlockLength))
        return false;
    std::copy(answer.begin(), answer.end(), buffer.begin());
    return true;
}

bool JumpToIsp(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device) {
    // These zeroed bytes are pinned only so the request has a buffer to name; the call's output
    // length is 0.
    std::array<std::uint8_t, NoDataBufferSize> buffer{};
    const platform::PinnedBuffer pinned(context.host.memory, buffer);
    return Send(context, driver, Code, wire::JumpToIspRequest(device, pinned.Token()), buffer, 0);
}

bool GetIspStatus(DeviceContext& context, platform::UniqueHandle& driver, std::uint8_t device,
                  std::uint8_t& status) {
    // The driver writes 28 bytes through the token although the call names only 8.
    std::array<std::uint8_t, protocol::ExtendedIspStatusLength> answer{};
    const platform::PinnedBuffer pinned(context.host.memory, answer);
    const bool ok = Send(context, driver, Code, wire::GetIspStatusRequest(device, pinned.Token()),
                         answer, protocol::IspStatusLength);
    // Status is byte 0 of the answer and is set whatever the result.
    status = answer[0];
    return ok;
}

bool WriteIspBlock(DeviceContext& context, platform::UniqueHandle& driver, std::uint32_t device,
                   StagedBlock& block, std::span<const std::uint8_t> data, std::uint32_t length,
                   std::uint32_t paddedLength, protocol::IspWriteMode mode, BlockSource source) {
    // P over 65,536 or past the data fails before anything is copied or sent: for example, 1,000
    // bytes of data with P of 1,024 fails.
    if (paddedLength > protocol::MaxIspBlockLength || paddedLength > data.size()) return false;
    // A driver that answered bytes into the block, or a call that failed half-way, may have
    // left other bytes than the image's there: only an intact block is sent again uncopied.
    const bool held = source == BlockSource::SameAsLastBlock && block.intact &&
                      block.stagedFrom == data.data() && block.bytes.size() == paddedLength;
    // Skipping the copy needs all four conditions: the caller's promise, an intact last call, the
    // same image pointer and the same P. For example, the same image with P changing from 512 to
    // 1,024 is copied again.
    if (!held) {
        // The buffer keeps its capacity from block to block: one copy, no allocation.
        block.bytes.assign(data.begin(), data.begin() + paddedLength);
        // The source pointer is recorded so that a later SameAsLastBlock call can match it.
        block.stagedFrom = data.data();
    }
    // The pin covers exactly the P bytes that assign left in the block.
    const platform::PinnedBuffer pinned(context.host.memory, block.bytes);
    constexpr std::uint32_t Target = 0;
    // Both L and P travel in the request, together with the configuration's ROM select code.
    const auto request = wire::WriteIspBlockRequest(
        device, Target, mode, context.config.romSelectCode, length, paddedLength, pinned.Token());
    std::uint32_t returned = 0;
    // The call is made directly rather than through Send so that the returned count can be
    // checked.
    const bool sent =
        context.host.kernel.DeviceIoControl(driver.Get(), Code, request, block.bytes, returned);
    // A failed call or any returned bytes mark the block as possibly overwritten, so the next call
    // copies the image again.
    block.intact = sent && returned == 0;
    // The result does not depend on the returned count; only `intact` does.
    return sent;
}

}  // namespace port_driver_b

}  // namespace kestrix::device
