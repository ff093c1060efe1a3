#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_order.h"
#include "protocol/vendor_commands.h"

// The private request the tool's own pass-through driver takes for the three ISP commands.
namespace kestrix::protocol::self_driver {

// Device type 0x22, functions 0x801..0x803, buffered transfer, any access.
[[nodiscard]] inline constexpr std::uint32_t ControlCode(std::uint32_t deviceType,
                                                         std::uint32_t function,
                                                         std::uint32_t method,
                                                         std::uint32_t access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr std::uint32_t IoctlJumpToIsp = ControlCode(0x22, 0x801, 0, 0);
inline constexpr std::uint32_t IoctlGetIspStatus = ControlCode(0x22, 0x802, 0, 0);
inline constexpr std::uint32_t IoctlWriteIspBlock = ControlCode(0x22, 0x803, 0, 0);

inline constexpr std::size_t RequestSize = 65552;
inline constexpr std::size_t CodeOffset = 0;            // u32, the control code itself
inline constexpr std::size_t LengthOffset = 4;          // u32, L (WriteIspBlock)
inline constexpr std::size_t ModeOffset = 8;            // u32, write mode (WriteIspBlock)
inline constexpr std::size_t AnswerAddressOffset = 12;  // u32 token of the one-byte answer
inline constexpr std::size_t DataOffset = 16;
inline constexpr std::size_t DataCapacity = 65536;
// The request's header: the fields before the data.
inline constexpr std::size_t HeaderSize = DataOffset;

// Writes the header's fields (all of its bytes).
inline void PutHeader(std::span<std::uint8_t> request, std::uint32_t code, std::uint32_t length,
                      std::uint32_t mode, std::uint32_t answerToken) {
    core::PutLe32(request, CodeOffset, code);
    core::PutLe32(request, LengthOffset, length);
    core::PutLe32(request, ModeOffset, mode);
    core::PutLe32(request, AnswerAddressOffset, answerToken);
}

namespace detail {

// Writes every byte of the request: the fields, `data` at DataOffset, zeros everywhere else.
inline void Build(std::span<std::uint8_t, RequestSize> request, std::uint32_t code,
                  std::uint32_t length, std::uint32_t mode, std::uint32_t answerToken,
                  std::span<const std::uint8_t> data) {
    std::copy(data.begin(), data.end(), request.begin() + DataOffset);
    std::fill(request.begin() + DataOffset + data.size(), request.end(), std::uint8_t{0});
    PutHeader(request, code, length, mode, answerToken);
}

}  // namespace detail

// Each fills all of `request` (RequestSize bytes); bytes without a field are zero.
inline void BuildJumpToIspRequest(std::span<std::uint8_t, RequestSize> request,
                                  std::uint32_t answerToken) {
    detail::Build(request, IoctlJumpToIsp, 0, 0, answerToken, {});
}
inline void BuildGetIspStatusRequest(std::span<std::uint8_t, RequestSize> request,
                                     std::uint32_t answerToken) {
    detail::Build(request, IoctlGetIspStatus, 0, 0, answerToken, {});
}
// L is data.size(), which must not exceed DataCapacity (the excess is not copied).
inline void BuildWriteIspBlockRequest(std::span<std::uint8_t, RequestSize> request,
                                      std::span<const std::uint8_t> data, IspWriteMode mode,
                                      std::uint32_t answerToken) {
    const std::size_t length = std::min(data.size(), DataCapacity);
    detail::Build(request, IoctlWriteIspBlock, static_cast<std::uint32_t>(length),
                  static_cast<std::uint32_t>(mode), answerToken, data.first(length));
}

}  // namespace kestrix::protocol::self_driver
