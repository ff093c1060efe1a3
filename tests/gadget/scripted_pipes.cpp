/*
 * Plays the host side of the bulk endpoints. Receive hands out the queued host transfers in order,
 * and a transfer longer than the read is split over several reads. Send records what the device
 * writes and always reports Done.
 */
#include "scripted_pipes.h"

#include <algorithm>

namespace kestrix::gadget::test {

PipeResult ScriptedPipes::Receive(std::span<std::uint8_t> buffer) {
    // An empty queue ends the script: Receive reports Gone with no bytes.
    if (fromHost_.empty()) return {PipeStatus::Gone, 0};
    Bytes& next = fromHost_.front();
    const std::size_t n = std::min(buffer.size(), next.size());
    std::copy_n(next.begin(), n, buffer.begin());
    // A transfer longer than the read goes on in the next read.
    if (n < next.size()) {
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        fromHost_.pop_front();
    }
    return {PipeStatus::Done, n};
}

PipeStatus ScriptedPipes::Send(std::span<const std::uint8_t> data) {
    sent.emplace_back(data.begin(), data.end());
    return PipeStatus::Done;
}

}  // namespace kestrix::gadget::test
