/*
 * Fills the self driver's fixed-size request buffers for each control code. Block writes use one
 * kept buffer and other commands another, each allocated on first use and reused afterwards, so an
 * unchanged block can stay in place between calls.
 */
#include "device/drive_letter/self_driver_requests.h"

#include <algorithm>

namespace kestrix::device::self_driver {

namespace wire = protocol::self_driver;

std::span<std::uint8_t, wire::RequestSize> RequestBuffer::Write(std::uint32_t code,
                                                                std::span<const std::uint8_t> data,
                                                                protocol::IspWriteMode mode,
                                                                std::uint32_t answerToken,
                                                                BlockSource source) {
    const bool carriesBlock = code == wire::IoctlWriteIspBlock;
    // Separate buffers keep a jump or status request from overwriting block data that is still
    // staged.
    std::unique_ptr<std::uint8_t[]>& bytes = carriesBlock ? block_ : command_;
    if (!bytes) bytes = std::make_unique<std::uint8_t[]>(wire::RequestSize);
    const std::span<std::uint8_t, wire::RequestSize> request(bytes.get(), wire::RequestSize);
    std::uint32_t length = 0;
    if (carriesBlock) {
        const std::size_t n = std::min(data.size(), wire::DataCapacity);
        const auto dataArea = request.begin() + wire::DataOffset;
        // Reuse needs the caller's consent plus the same pointer and size; anything else copies
        // the data again.
        const bool held = source == BlockSource::SameAsLastBlock && data.data() == stagedFrom_ &&
                          n == blockDataInUse_;
        if (!held) {
            std::copy_n(data.begin(), n, dataArea);
            // Example: a 4,096-byte block after an 8,192-byte one zeroes bytes 4,096 to 8,191, so
            // no old data trails the new block.
            if (blockDataInUse_ > n)
                std::fill(dataArea + n, dataArea + blockDataInUse_, std::uint8_t{0});
            blockDataInUse_ = n;
            stagedFrom_ = data.data();
        }
        length = static_cast<std::uint32_t>(n);
    }
    // The header is rewritten on every call, even for a held block; other codes carry length 0 and
    // mode 0.
    wire::PutHeader(request, code, length, carriesBlock ? static_cast<std::uint32_t>(mode) : 0,
                    answerToken);
    return request;
}

}  // namespace kestrix::device::self_driver
