#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "gadget/bulk_pipes.h"

// The host side of the bulk endpoints as a script: the transfers it sends on bulk-out, in
// order, and a record of what the device sends and which endpoints it halts.
namespace kestrix::gadget::test {

using Bytes = std::vector<std::uint8_t>;

class ScriptedPipes final : public BulkPipes {
  public:
    void HostSends(Bytes transfer) { fromHost_.push_back(std::move(transfer)); }

    [[nodiscard]] PipeResult Receive(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] PipeStatus Send(std::span<const std::uint8_t> data) override;
    void HaltIn() override { events.push_back("halt in"); }
    void HaltOut() override { events.push_back("halt out"); }
    void ClearHalts() override { events.push_back("clear halts"); }

    [[nodiscard]] std::size_t Unread() const { return fromHost_.size(); }

    std::vector<Bytes> sent;          // every Send, in order
    std::vector<std::string> events;  // halts and clears, in order

  private:
    std::deque<Bytes> fromHost_;
};

}  // namespace kestrix::gadget::test
