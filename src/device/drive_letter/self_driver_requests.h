#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "device/block_source.h"
#include "protocol/self_driver_request.h"

namespace kestrix::device::self_driver {

// The self driver's requests, kept by its transport for the whole run: one for the block, one
// for the commands without data. Each `Write` leaves every byte as the protocol's builders
// would (the fields, the data, zeros everywhere else) without clearing 64 KiB for each
// command: the block's request clears only the data bytes the block before carried past the
// new one, and the other never holds data.
class RequestBuffer {
  public:
    // L is data.size(), which must not exceed DataCapacity (the excess is not copied); a
    // command other than WriteIspBlock carries no data. With BlockSource::SameAsLastBlock and
    // the same `data` span as the block before, the data area already holds it and is kept.
    [[nodiscard]] std::span<std::uint8_t, protocol::self_driver::RequestSize> Write(
        std::uint32_t code, std::span<const std::uint8_t> data, protocol::IspWriteMode mode,
        std::uint32_t answerToken, BlockSource source = BlockSource::Fresh);

  private:
    std::unique_ptr<std::uint8_t[]> block_;     // zeros when first made
    std::unique_ptr<std::uint8_t[]> command_;   // zeros when first made, data area stays so
    std::size_t blockDataInUse_ = 0;            // data bytes of block_ that may be other than zero
    const std::uint8_t* stagedFrom_ = nullptr;  // where the data in block_ was copied from
};

}  // namespace kestrix::device::self_driver
