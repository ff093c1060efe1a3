// The gadget's side of the Bulk-Only Transport: any transfers a host sends on bulk-out (command
// block wrappers, data, garbage) and any class requests on endpoint 0 are served or refused as
// the transport says, never crash, and never answer more than the host asked for.
//
// Input: byte 0 picks the slot count (1 to 4); then records, each a tag byte: 'S' followed by
// an 8-byte setup packet, anything else followed by a 16-bit little-endian length (at most
// 8192) and that many bytes, one bulk-out transfer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "gadget/bot_device.h"
#include "gadget/bot_wrappers.h"
#include "gadget/bulk_pipes.h"
#include "gadget/class_requests.h"
#include "gadget/reader_units.h"
#include "platform/sim/world/world.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FuzzPipes final : public kestrix::gadget::BulkPipes {
  public:
    std::deque<Bytes> fromHost;

    kestrix::gadget::PipeResult Receive(std::span<std::uint8_t> buffer) override {
        if (fromHost.empty()) return {kestrix::gadget::PipeStatus::Gone, 0};
        Bytes& next = fromHost.front();
        const std::size_t n = std::min(buffer.size(), next.size());
        std::copy_n(next.begin(), n, buffer.begin());
        if (n < next.size()) {
            next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n));
        } else {
            fromHost.pop_front();
        }
        return {kestrix::gadget::PipeStatus::Done, n};
    }
    kestrix::gadget::PipeStatus Send(std::span<const std::uint8_t>) override {
        return kestrix::gadget::PipeStatus::Done;
    }
    void HaltIn() override {}
    void HaltOut() override {}
    void ClearHalts() override {}
};

constexpr std::size_t MaxTransfer = 8192;
constexpr int MaxCommands = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix::gadget;
    if (size < 1) return 0;
    kestrix::reader::Reader reader;
    reader.slots.clear();
    for (std::size_t i = 0; i <= data[0] % 4; ++i)
        reader.slots.push_back(static_cast<char>('E' + i));
    ReaderUnits::MakeResult made = ReaderUnits::Make(reader, PowerOn::Configured);
    if (!made.units) __builtin_trap();
    FuzzPipes pipes;
    BotDevice device(*made.units, pipes);

    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t tag = data[at++];
        if (tag == 'S') {
            if (size - at < setup::Size) break;
            const SetupPacket packet =
                ParseSetup(std::span<const std::uint8_t, setup::Size>(data + at, setup::Size));
            at += setup::Size;
            const ControlAnswer answer = AnswerControlRequest(packet, device.MaxLun());
            if (answer.reply == ControlReply::SendData && answer.data.size() > packet.length)
                __builtin_trap();
            if (answer.action == ControlAction::ResetDevice) device.Reset();
            continue;
        }
        if (size - at < 2) break;
        std::size_t length = (data[at] | std::size_t{data[at + 1]} << 8) % (MaxTransfer + 1);
        at += 2;
        length = std::min(length, size - at);
        pipes.fromHost.emplace_back(data + at, data + at + length);
        at += length;
        // A wrapper that parses names a unit the device has and a command block that fits.
        const CbwCheck check = ParseCbw(pipes.fromHost.back(), made.units->Count());
        if (check.problem == CbwProblem::None &&
            (check.wrapper.lun >= made.units->Count() || check.wrapper.cbLength == 0 ||
             check.wrapper.cbLength > cbw::MaxCbLength))
            __builtin_trap();
    }

    for (int served = 0; served < MaxCommands && !pipes.fromHost.empty(); ++served) {
        switch (device.ServeNext()) {
            case ServeResult::WaitingForReset:
            case ServeResult::Reset:
                device.Reset();  // as the host does when it finds the endpoints halted
                break;
            case ServeResult::Served:
            case ServeResult::Gone:
                break;
        }
    }
    return 0;
}
