#include "gadget/bot_device.h"

#include <algorithm>
#include <array>

namespace kestrix::gadget {

namespace {
// Data moves in pieces of this size: a multiple of every bulk packet size, so that only the
// last piece of a transfer can be short.
constexpr std::size_t ChunkSize = 64 * 1024;
// A command block wrapper is read into a buffer larger than one, so that a longer transfer
// shows up as one of the wrong length instead of being cut to fit.
constexpr std::size_t WrapperReadSize = 512;
}  // namespace

ServeResult ResultOf(PipeStatus status) {
    switch (status) {
        case PipeStatus::Done:
            return ServeResult::Served;
        case PipeStatus::Reset:
            return ServeResult::Reset;
        case PipeStatus::Gone:
            break;
    }
    return ServeResult::Gone;
}

std::uint8_t BotDevice::MaxLun() const {
    const std::size_t count = units_.Count();
    return static_cast<std::uint8_t>(count == 0 ? 0 : count - 1);
}

void BotDevice::Reset() {
    awaitingReset_ = false;
    pipes_.ClearHalts();
}

ServeResult BotDevice::ServeNext() {
    if (awaitingReset_) return ServeResult::WaitingForReset;
    std::array<std::uint8_t, WrapperReadSize> buffer{};
    const PipeResult received = pipes_.Receive(buffer);
    if (received.status != PipeStatus::Done) return ResultOf(received.status);

    const CbwCheck check =
        ParseCbw(std::span<const std::uint8_t>(buffer.data(), received.length), units_.Count());
    last_ = CommandRecord{};
    last_.problem = check.problem;
    if (check.problem != CbwProblem::None) {
        pipes_.HaltIn();
        pipes_.HaltOut();
        awaitingReset_ = true;
        return ServeResult::WaitingForReset;
    }
    const CommandBlockWrapper& wrapper = check.wrapper;
    last_.wrapper = wrapper;
    const DataPlan plan = units_.Plan(wrapper.lun, wrapper.Cdb());
    const Flow device = plan.length == 0 ? Flow::None : plan.flow;

    switch (wrapper.flow) {
        case Flow::None: {
            // The host moves no data: a command that wants data cannot run.
            if (device != Flow::None) return Finish(wrapper, 0, CommandStatus::PhaseError);
            const UnitResult result = units_.Execute(wrapper.lun, wrapper.Cdb(), {}, {});
            return Finish(wrapper, 0, result.status);
        }
        case Flow::In:
            return ServeDataIn(wrapper, {device, plan.length});
        case Flow::Out:
            return ServeDataOut(wrapper, {device, plan.length});
    }
    return ServeResult::Gone;
}

ServeResult BotDevice::ServeDataIn(const CommandBlockWrapper& wrapper, const DataPlan& plan) {
    const std::uint32_t hostLength = wrapper.transferLength;
    if (plan.flow == Flow::Out) {
        // The host waits for data the device means to receive.
        pipes_.HaltIn();
        return Finish(wrapper, hostLength, CommandStatus::PhaseError);
    }
    const DataPlan granted{plan.flow,
                           plan.flow == Flow::In ? std::min(plan.length, hostLength) : 0};
    UnitResult result = units_.Execute(wrapper.lun, wrapper.Cdb(), granted, {});
    if (result.status == CommandStatus::PhaseError) {
        pipes_.HaltIn();
        return Finish(wrapper, hostLength, CommandStatus::PhaseError);
    }
    if (result.dataIn.size() > granted.length) result.dataIn.resize(granted.length);
    const PipeStatus sent = SendPadded(result.dataIn, hostLength);
    if (sent != PipeStatus::Done) return ResultOf(sent);
    const auto residue = static_cast<std::uint32_t>(hostLength - result.dataIn.size());
    // The device had more to send than the host would take.
    const bool cut = plan.flow == Flow::In && plan.length > hostLength;
    return Finish(wrapper, residue, cut ? CommandStatus::PhaseError : result.status);
}

ServeResult BotDevice::ServeDataOut(const CommandBlockWrapper& wrapper, const DataPlan& plan) {
    const std::uint32_t hostLength = wrapper.transferLength;
    if (plan.flow == Flow::In) {
        // The host sends data to a command that means to answer with data.
        pipes_.HaltOut();
        return Finish(wrapper, hostLength, CommandStatus::PhaseError);
    }
    const std::uint32_t keep = plan.flow == Flow::Out ? std::min(plan.length, hostLength) : 0;
    std::vector<std::uint8_t> kept;
    const PipeStatus received = ReceiveData(hostLength, keep, kept);
    if (received != PipeStatus::Done) return ResultOf(received);
    // The device means to receive more than the host sends.
    if (plan.flow == Flow::Out && plan.length > hostLength)
        return Finish(wrapper, 0, CommandStatus::PhaseError);
    const auto used = static_cast<std::uint32_t>(kept.size());
    const UnitResult result = units_.Execute(wrapper.lun, wrapper.Cdb(), {plan.flow, used}, kept);
    return Finish(wrapper, hostLength - used, result.status);
}

ServeResult BotDevice::Finish(const CommandBlockWrapper& wrapper, std::uint32_t residue,
                              CommandStatus status) {
    last_.status = status;
    last_.residue = residue;
    const auto bytes = EncodeCsw(wrapper.tag, residue, status);
    return ResultOf(pipes_.Send(bytes));
}

PipeStatus BotDevice::SendPadded(const std::vector<std::uint8_t>& data, std::uint32_t total) {
    std::vector<std::uint8_t> chunk;
    std::size_t sent = 0;
    while (sent < total) {
        const std::size_t n = std::min<std::size_t>(ChunkSize, total - sent);
        chunk.assign(n, 0);
        if (sent < data.size()) {
            const std::size_t fromData = std::min(n, data.size() - sent);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(sent), fromData, chunk.begin());
        }
        const PipeStatus status = pipes_.Send(chunk);
        if (status != PipeStatus::Done) return status;
        sent += n;
    }
    return PipeStatus::Done;
}

PipeStatus BotDevice::ReceiveData(std::uint32_t total, std::uint32_t keep,
                                  std::vector<std::uint8_t>& kept) {
    kept.clear();
    kept.reserve(keep);
    std::vector<std::uint8_t> chunk;
    std::size_t received = 0;
    while (received < total) {
        chunk.resize(std::min<std::size_t>(ChunkSize, total - received));
        const PipeResult got = pipes_.Receive(chunk);
        if (got.status != PipeStatus::Done) return got.status;
        const std::size_t n = std::min(got.length, chunk.size());
        if (kept.size() < keep) {
            const std::size_t take = std::min<std::size_t>(n, keep - kept.size());
            kept.insert(kept.end(), chunk.begin(),
                        chunk.begin() + static_cast<std::ptrdiff_t>(take));
        }
        received += n;
        // A zero-length transfer ends the data early; the residue tells the host.
        if (n == 0) break;
    }
    return PipeStatus::Done;
}

}  // namespace kestrix::gadget
