#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The two bulk endpoints of the device as the transport logic sees them: on FunctionFS they
// are the endpoint files, in tests a script of host transfers.
namespace kestrix::gadget {

enum class PipeStatus : std::uint8_t {
    Done,
    Reset,  // a Bulk-Only Mass Storage Reset cut the transfer short
    Gone,   // the host went away (deconfigured, unplugged) or the device is stopping
};

struct PipeResult {
    PipeStatus status = PipeStatus::Done;
    std::size_t length = 0;
};

class BulkPipes {
  public:
    virtual ~BulkPipes() = default;

    // One transfer from the host on bulk-out, at most buffer.size() bytes.
    [[nodiscard]] virtual PipeResult Receive(std::span<std::uint8_t> buffer) = 0;
    // Sends all of `data` on bulk-in; a transfer the host reads on.
    [[nodiscard]] virtual PipeStatus Send(std::span<const std::uint8_t> data) = 0;
    virtual void HaltIn() = 0;
    virtual void HaltOut() = 0;
    virtual void ClearHalts() = 0;
};

}  // namespace kestrix::gadget
