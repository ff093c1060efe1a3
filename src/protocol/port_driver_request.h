/*
 * Builds the byte images of the requests sent to the two port-driver dialects, with every numeric
 * field written little-endian through PutLe32. Dialect A requests all come from BuildA, which
 * packs the device into the top byte of the addressing word with unit 0 and puts a block count or
 * a write mode in its low 16 bits. Dialect B's two counts go through the plain Build with B's own
 * function numbers. Its other commands go through CdbRequestFor, which wraps a command block from
 * vendor_commands.h with device, target, direction, transfer length and buffer token. The builders
 * only place the buffer tokens they are given and never touch the buffers themselves.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/byte_order.h"
#include "protocol/vendor_commands.h"

// The requests of the two Windows 9x port-driver dialects. Dialect A (control code 0x41)
// speaks 16-byte function-coded requests; dialect B (0x42) counts with the same 16-byte
// request and carries a 0x06-family command block in a 40-byte request for the rest.
// Buffer addresses are 32-bit tokens of pinned buffers.
namespace kestrix::protocol {

namespace port_request {

inline constexpr std::uint32_t IoctlDialectA = 0x41;
inline constexpr std::uint32_t IoctlDialectB = 0x42;

// 16-byte function-coded request.
inline constexpr std::size_t RequestSize = 16;
// The four fields are back-to-back little-endian words that together fill all 16 bytes, and Build
// writes every one of them.
inline constexpr std::size_t FunctionOffset = 0;        // u32
inline constexpr std::size_t ParameterOffset = 4;       // u32, address or length
inline constexpr std::size_t AddressingOffset = 8;      // u32, device | unit | count or mode
inline constexpr std::size_t BufferAddressOffset = 12;  // u32 token
using Request = std::array<std::uint8_t, RequestSize>;

// Bits 31-24 device number, 23-16 logical unit, 15-0 block count or write mode.
inline constexpr unsigned AddressingDeviceShift = 24;
inline constexpr unsigned AddressingUnitShift = 16;
inline constexpr std::uint32_t AddressingCountMask = 0xFFFF;
// Worked example: device 2, unit 0, count 8 gives 0x02000008. The three accessors below take it
// apart again: AddressingDevice gives 2, AddressingUnit gives 0 and AddressingCount gives 8.
[[nodiscard]] inline constexpr std::uint32_t AddressingWord(std::uint8_t device, std::uint8_t unit,
                                                            std::uint16_t countOrMode) {
    // The unit is a full byte, so it cannot spill into the device bits. countOrMode is 16 bits
    // wide, so it fills only bits 15-0.
    return (std::uint32_t{device} << AddressingDeviceShift) |
           (std::uint32_t{unit} << AddressingUnitShift) | countOrMode;
}
[[nodiscard]] inline constexpr std::uint8_t AddressingDevice(std::uint32_t word) {
    return static_cast<std::uint8_t>(word >> AddressingDeviceShift);
}
// The cast to 8 bits drops the device byte that is still above the unit after the shift.
[[nodiscard]] inline constexpr std::uint8_t AddressingUnit(std::uint32_t word) {
    return static_cast<std::uint8_t>(word >> AddressingUnitShift);
}
[[nodiscard]] inline constexpr std::uint16_t AddressingCount(std::uint32_t word) {
    return static_cast<std::uint16_t>(word & AddressingCountMask);
}

// 40-byte command-block request.
inline constexpr std::size_t CdbRequestSize = 40;
inline constexpr std::size_t CdbFunctionOffset = 0;  // u32, always ExecuteCdb
inline constexpr std::size_t DeviceOffset = 4;       // u32
inline constexpr std::size_t TargetOffset = 8;       // u32
// The 12-byte Cdb fills the first 12 bytes of this area. The last 4 bytes stay zero from the
// request's zero initialisation, and DirectionOffset follows directly at 12 + 16 = 28.
inline constexpr std::size_t CdbOffset = 12;         // 16 bytes: the block, then zeros
inline constexpr std::size_t CdbAreaSize = 16;
inline constexpr std::size_t DirectionOffset = 28;         // u32
inline constexpr std::size_t TransferLengthOffset = 32;    // u32
inline constexpr std::size_t CdbBufferAddressOffset = 36;  // u32 token
using CdbRequest = std::array<std::uint8_t, CdbRequestSize>;

// The value is stored as a u32 at DirectionOffset, so these numbers are the ones the request
// carries and must keep their values.
enum class Direction : std::uint32_t { None = 0, In = 1, Out = 2 };

// The answers the drivers write through the buffer token: the counts' 8 bytes, a revision
// record's 8.
inline constexpr std::size_t CountAnswerSize = 8;
// Both answers are 8 bytes, so the buffer behind the caller's token must hold at least that many.
inline constexpr std::size_t RevisionAnswerSize = 8;

namespace detail {

// Both dialects share this layout. Dialect B's counts call it directly, while dialect A goes
// through BuildA.
[[nodiscard]] inline Request Build(std::uint32_t function, std::uint32_t parameter,
                                   std::uint32_t addressing, std::uint32_t buffer) {
    Request request{};
    core::PutLe32(request, FunctionOffset, function);
    core::PutLe32(request, ParameterOffset, parameter);
    core::PutLe32(request, AddressingOffset, addressing);
    core::PutLe32(request, BufferAddressOffset, buffer);
    return request;
}

// Dialect A: the addressing word names the device, logical unit 0.
[[nodiscard]] inline Request BuildA(std::uint32_t function, std::uint8_t device,
                                    std::uint32_t parameter, std::uint16_t countOrMode,
                                    std::uint32_t buffer) {
    // Example: ReadBlocks of 4 blocks at address 0x100 on device 1 yields function 0x01, parameter
    // 0x100 and addressing 0x01000004.
    return Build(function, parameter, AddressingWord(device, 0, countOrMode), buffer);
}

}  // namespace detail

}  // namespace port_request

namespace port_driver_a {

// Dialect A's function numbers, written at FunctionOffset. They are numbered apart from dialect
// B's 1 to 3 below.
inline constexpr std::uint32_t FunctionReadBlocks = 0x01;
inline constexpr std::uint32_t FunctionReadBlocksAlt = 0x1F;
inline constexpr std::uint32_t FunctionWriteBlocks = 0x20;
inline constexpr std::uint32_t FunctionGetDeviceCount = 0x0A;
inline constexpr std::uint32_t FunctionGetSlotCount = 0x0B;
inline constexpr std::uint32_t FunctionReadFirmwareRevision = 0x1A;
inline constexpr std::uint32_t FunctionJumpToIsp = 0x14;
inline constexpr std::uint32_t FunctionGetIspStatus = 0x15;
inline constexpr std::uint32_t FunctionWriteIspBlock = 0x16;

// The logical unit is always 0 in this tool.
[[nodiscard]] inline port_request::Request ReadBlocksRequest(std::uint8_t device,
                                                             std::uint32_t address,
                                                             std::uint16_t count,
                                                             std::uint32_t buffer) {
    return port_request::detail::BuildA(FunctionReadBlocks, device, address, count, buffer);
}
[[nodiscard]] inline port_request::Request ReadBlocksAltRequest(std::uint8_t device,
                                                                std::uint32_t address,
                                                                std::uint16_t count,
                                                                std::uint32_t buffer) {
    return port_request::detail::BuildA(FunctionReadBlocksAlt, device, address, count, buffer);
}
[[nodiscard]] inline port_request::Request WriteBlocksRequest(std::uint8_t device,
                                                              std::uint32_t address,
                                                              std::uint16_t count,
                                                              std::uint32_t buffer) {
    return port_request::detail::BuildA(FunctionWriteBlocks, device, address, count, buffer);
}
// Always asks with device number 0.
[[nodiscard]] inline port_request::Request GetDeviceCountRequest(std::uint32_t answer) {
    // Parameter and count are also zero. The answer token is where the driver writes its
    // CountAnswerSize-byte count.
    return port_request::detail::BuildA(FunctionGetDeviceCount, 0, 0, 0, answer);
}
[[nodiscard]] inline port_request::Request GetSlotCountRequest(std::uint8_t device,
                                                               std::uint32_t answer) {
    return port_request::detail::BuildA(FunctionGetSlotCount, device, 0, 0, answer);
}
[[nodiscard]] inline port_request::Request ReadFirmwareRevisionRequest(std::uint8_t device,
                                                                       std::uint32_t answer) {
    return port_request::detail::BuildA(FunctionReadFirmwareRevision, device, 0, 0, answer);
}
[[nodiscard]] inline port_request::Request JumpToIspRequest(std::uint8_t device,
                                                            std::uint32_t answer) {
    return port_request::detail::BuildA(FunctionJumpToIsp, device, 0, 0, answer);
}
[[nodiscard]] inline port_request::Request GetIspStatusRequest(std::uint8_t device,
                                                               std::uint32_t answer) {
    return port_request::detail::BuildA(FunctionGetIspStatus, device, 0, 0, answer);
}
// L travels unpadded; no ROM select code.
[[nodiscard]] inline port_request::Request WriteIspBlockRequest(std::uint8_t device,
                                                                std::uint32_t length,
                                                                IspWriteMode mode,
                                                                std::uint32_t data) {
    // The write mode (Program 0, Verify 1) takes the count's place in the low 16 bits of the
    // addressing word, and L goes in the parameter word. For example, verifying 1000 bytes on
    // device 0 gives parameter 1000 and addressing 0x00000001.
    return port_request::detail::BuildA(FunctionWriteIspBlock, device, length,
                                        static_cast<std::uint16_t>(mode), data);
}

}  // namespace port_driver_a

namespace port_driver_b {

// Dialect B's function numbers. The counts use the 16-byte layout, and everything else travels as
// ExecuteCdb in the 40-byte layout.
inline constexpr std::uint32_t FunctionGetDeviceCount = 1;
inline constexpr std::uint32_t FunctionGetSlotCount = 2;
inline constexpr std::uint32_t FunctionExecuteCdb = 3;

// Requests of the ISP commands address the selected target, 0.
inline constexpr std::uint32_t SelectedTarget = 0;

[[nodiscard]] inline port_request::CdbRequest CdbRequestFor(std::uint32_t device,
                                                            std::uint32_t target, const Cdb& block,
                                                            port_request::Direction direction,
                                                            std::uint32_t transferLength,
                                                            std::uint32_t buffer) {
    // Starting from a zeroed request leaves the four CDB-area bytes after the 12-byte block at
    // zero.
    port_request::CdbRequest request{};
    core::PutLe32(request, port_request::CdbFunctionOffset, FunctionExecuteCdb);
    core::PutLe32(request, port_request::DeviceOffset, device);
    core::PutLe32(request, port_request::TargetOffset, target);
    // The command block is copied byte for byte in its own order; only the surrounding u32 fields
    // are converted to little-endian.
    std::copy(block.begin(), block.end(), request.begin() + port_request::CdbOffset);
    core::PutLe32(request, port_request::DirectionOffset, static_cast<std::uint32_t>(direction));
    core::PutLe32(request, port_request::TransferLengthOffset, transferLength);
    core::PutLe32(request, port_request::CdbBufferAddressOffset, buffer);
    return request;
}

[[nodiscard]] inline port_request::Request GetDeviceCountRequest(std::uint32_t answer) {
    // Same layout as dialect A's device-count request, differing only in the function number (1
    // instead of 0x0A).
    return port_request::detail::Build(FunctionGetDeviceCount, 0, 0, answer);
}
[[nodiscard]] inline port_request::Request GetSlotCountRequest(std::uint8_t device,
                                                               std::uint32_t answer) {
    // As in dialect A, the device goes in bits 31-24 of the addressing word, while the parameter
    // word stays zero.
    return port_request::detail::Build(FunctionGetSlotCount, 0,
                                       port_request::AddressingWord(device, 0, 0), answer);
}
[[nodiscard]] inline port_request::CdbRequest ReadDeviceInfoRequest(std::uint32_t device,
                                                                    std::uint32_t target,
                                                                    std::uint32_t answer) {
    // Reads DeviceInfoBlockLength (528) bytes into the answer buffer. Unlike the ISP commands, it
    // addresses the caller's target.
    return CdbRequestFor(device, target, ReadDeviceInfoCdb(), port_request::Direction::In,
                         DeviceInfoBlockLength, answer);
}
[[nodiscard]] inline port_request::CdbRequest JumpToIspRequest(std::uint32_t device,
                                                               std::uint32_t buffer) {
    // There is no data phase, so the direction is None and the length 0, yet the buffer token is
    // still written. The Extended form sets both byte 4 and byte 5 of the block to 0x08.
    return CdbRequestFor(device, SelectedTarget, JumpToIspCdb(JumpToIspForm::Extended),
                         port_request::Direction::None, 0, buffer);
}
[[nodiscard]] inline port_request::CdbRequest GetIspStatusRequest(std::uint32_t device,
                                                                  std::uint32_t answer) {
    // Asks for ExtendedIspStatusLength (28) bytes, the longer status answer, whose first byte
    // holds one of the isp_status.h values.
    return CdbRequestFor(device, SelectedTarget, GetIspStatusCdb(), port_request::Direction::In,
                         ExtendedIspStatusLength, answer);
}
[[nodiscard]] inline port_request::CdbRequest WriteIspBlockRequest(
    std::uint32_t device, std::uint32_t target, IspWriteMode mode, std::uint8_t romSelectCode,
    std::uint32_t length, std::uint32_t paddedLength, std::uint32_t data) {
    // Worked example: L 1000 with P 1024, mode Program and ROM select code r gives the block 06 B1
    // 00 r E8 03 02 and a data-out length of 1024. The caller passes P as PaddedLength(L), and the
    // buffer must hold P bytes.
    return CdbRequestFor(device, target,
                         WriteIspBlockCdb(mode, romSelectCode, length, paddedLength),
                         port_request::Direction::Out, paddedLength, data);
}

}  // namespace port_driver_b

}  // namespace kestrix::protocol
