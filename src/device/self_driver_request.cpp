/*
 * Fills the fixed-size request the self driver takes for its three ISP commands. Every byte is
 * rewritten, so a reused buffer carries nothing over from an earlier request. Each public builder
 * supplies the code, and for block writes the length and mode. All four fields are stored as
 * little-endian 32-bit values, and the answer token is stored as given.
 */
#include "device/self_driver_request.h"

#include <algorithm>

#include "core/byte_order.h"

namespace kestrix::device::self_driver {

namespace {

// Writes every byte of the request: the fields, `data` at DataOffset, zeros everywhere else.
void Build(std::span<std::uint8_t, RequestSize> request, std::uint32_t code, std::uint32_t length,
           std::uint32_t mode, std::uint32_t answerToken, std::span<const std::uint8_t> data) {
    std::fill_n(request.begin(), DataOffset, std::uint8_t{0});
    // `data` must fit between DataOffset and the end of the request. BuildWriteIspBlockRequest
    // clips it to DataCapacity; the other builders pass nothing.
    std::copy(data.begin(), data.end(), request.begin() + DataOffset);
    std::fill(request.begin() + DataOffset + data.size(), request.end(), std::uint8_t{0});
    // The fields are written after the zero fill, so the fill cannot clear them.
    core::PutLe32(request, CodeOffset, code);
    core::PutLe32(request, LengthOffset, length);
    core::PutLe32(request, ModeOffset, mode);
    core::PutLe32(request, AnswerAddressOffset, answerToken);
}

}  // namespace

void BuildJumpToIspRequest(std::span<std::uint8_t, RequestSize> request,
                           std::uint32_t answerToken) {
    Build(request, IoctlJumpToIsp, 0, 0, answerToken, {});
}

void BuildGetIspStatusRequest(std::span<std::uint8_t, RequestSize> request,
                              std::uint32_t answerToken) {
    Build(request, IoctlGetIspStatus, 0, 0, answerToken, {});
}

void BuildWriteIspBlockRequest(std::span<std::uint8_t, RequestSize> request,
                               std::span<const std::uint8_t> data, IspWriteMode mode,
                               std::uint32_t answerToken) {
    // Longer data is cut to DataCapacity without an error. The length field then reports the bytes
    // actually copied, not `data.size()`.
    const std::size_t length = std::min(data.size(), DataCapacity);
    Build(request, IoctlWriteIspBlock, static_cast<std::uint32_t>(length),
          static_cast<std::uint32_t>(mode), answerToken, data.first(length));
}

}  // namespace kestrix::device::self_driver
