#include "device/aspi/aspi_request.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <optional>

#include "core/byte_order.h"
#include "platform/aspi_layout.h"
#include "protocol/info_block.h"

namespace kestrix::device::aspi {

namespace layout = platform::aspi;

namespace {

constexpr std::size_t InquiryTextOffset = 8;
constexpr std::size_t InquiryTextLength = 24;
// The data buffers the tool's own requests have of their own (at most the device information
// block) lie inside the request; a longer one is allocated.
constexpr std::size_t InlineDataSize = protocol::DeviceInfoBlockSize;

// Everything one request owns. The completion routine releases the data buffer and its pin
// and then its share of the object; whoever drops the last share frees the block.
struct Request {
    std::array<std::uint8_t, layout::RequestBlockSize> block{};
    // The data buffer, when the request has its own: `inlineData`, or `allocated` when longer.
    std::array<std::uint8_t, InlineDataSize> inlineData{};
    std::unique_ptr<std::uint8_t[]> allocated;
    std::span<const std::uint8_t> data;  // the data buffer: the request's own or the caller's
    std::optional<platform::PinnedBuffer> pin;
    Completion completion = Completion::StatusOnly;
    InquiryIdentities identities;
    // Set by whichever side completes the request first, so that it completes only once.
    std::atomic<bool> finished{false};
};

// Records the outcome, frees the data buffer and publishes the done flag last.
void Finish(Request& request, AspiState& aspi, DeviceInfoBlock& infoBlock, std::uint8_t status) {
    const bool completed = status == layout::StatusCompleted;
    const std::span<const std::uint8_t> data = request.data;
    switch (request.completion) {
        case Completion::MatchCheck:
            if (completed && (InquiryMatches(data, request.identities.fb) ||
                              InquiryMatches(data, request.identities.fa))) {
                aspi.matchAdapter = request.block[layout::AdapterOffset];
                aspi.matchTarget = request.block[layout::TargetOffset];
                aspi.match.store(1, std::memory_order_release);
            }
            break;
        case Completion::CopyInfo:
            if (!completed) aspi.error.store(1, std::memory_order_release);
            std::copy_n(data.begin(), std::min(data.size(), infoBlock.size()), infoBlock.begin());
            break;
        case Completion::KeepStatus:
            if (!completed) aspi.error.store(1, std::memory_order_release);
            aspi.ispStatus = data.empty() ? 0 : data[0];
            break;
        case Completion::StatusOnly:
            if (!completed) aspi.error.store(1, std::memory_order_release);
            break;
    }
    request.pin.reset();
    request.allocated.reset();
    request.data = {};
}

// Gives the request its data buffer and pins it; false when it cannot.
bool SetUpData(Request& request, platform::AddressSpace& memory, const RequestSetup& setup) {
    switch (setup.buffer) {
        case DataBuffer::CallersBytes:
            // Sent where they lie: ASPI only reads them, through a pin that does not let the
            // other side write, so a request that receives data cannot use them.
            if (setup.output.size() != setup.dataSize || (setup.flags & layout::FlagDataIn) != 0)
                return false;
            request.data = setup.output;
            request.pin.emplace(memory, setup.output, platform::PinAccess::ReadOnly);
            return true;
        case DataBuffer::Allocated: {
            // What the request sends, then zeros; each byte written once.
            std::uint8_t* bytes = request.inlineData.data();
            if (setup.dataSize > request.inlineData.size()) {
                request.allocated.reset(new (std::nothrow) std::uint8_t[setup.dataSize]);
                if (!request.allocated) return false;
                bytes = request.allocated.get();
            }
            const std::span<std::uint8_t> buffer(bytes, setup.dataSize);
            const std::size_t outputLength = std::min(setup.output.size(), setup.dataSize);
            std::copy_n(setup.output.begin(), outputLength, buffer.begin());
            std::fill(buffer.begin() + outputLength, buffer.end(), std::uint8_t{0});
            request.data = buffer;
            request.pin.emplace(memory, buffer);
            return true;
        }
    }
    return false;
}

void BuildBlock(Request& request, const RequestSetup& setup) {
    std::span<std::uint8_t> block(request.block);
    block[layout::CommandOffset] = layout::ExecuteScsiCommand;
    block[layout::AdapterOffset] = setup.adapter;
    block[layout::FlagsOffset] = setup.flags;
    block[layout::TargetOffset] = setup.target;
    block[layout::LunOffset] = 0;
    core::PutLe32(block, layout::BufferLengthOffset, setup.bufferLength);
    core::PutLe32(block, layout::BufferAddressOffset, request.pin->Token());
    block[layout::SenseLengthOffset] = layout::SenseLength;
    const std::size_t cdbLength = std::min(setup.cdb.size(), layout::CdbCapacity);
    block[layout::CdbLengthOffset] = static_cast<std::uint8_t>(cdbLength);
    std::copy_n(setup.cdb.begin(), cdbLength, block.begin() + layout::CdbOffset);
}

}  // namespace

bool InquiryMatches(std::span<const std::uint8_t> inquiryData,
                    const image::InquiryIdentity& identity) {
    if (inquiryData.size() < InquiryTextOffset + InquiryTextLength) return false;
    for (std::size_t i = 0; i < InquiryTextLength; ++i) {
        const std::uint8_t answer = inquiryData[InquiryTextOffset + i];
        if (answer != identity[i]) return false;
        if (answer == 0) return true;  // both texts end here
    }
    return true;
}

bool SendRequest(DeviceContext& context, AspiState& aspi, const RequestSetup& setup) {
    auto request = std::make_shared<Request>();
    if (!SetUpData(*request, context.host.memory, setup)) return false;
    request->completion = setup.completion;
    request->identities = setup.identities;
    BuildBlock(*request, setup);

    DeviceInfoBlock& infoBlock = context.state.infoBlock;
    auto complete = [&aspi, &infoBlock](Request& finishing, std::uint8_t status) {
        if (finishing.finished.exchange(true, std::memory_order_acq_rel)) return false;
        Finish(finishing, aspi, infoBlock, status);
        return true;
    };

    const platform::ProcAddress entry = aspi.sendCommandEntry;
    if (entry == 0) {
        // Nothing to send through: the request fails at once.
        if (complete(*request, layout::StatusInvalidCommand))
            aspi.done.store(1, std::memory_order_release);
        return true;
    }

    platform::AspiPostRoutine postRoutine = [request, complete,
                                             &aspi](std::span<std::uint8_t> block) mutable {
        const bool mine = complete(*request, block[layout::StatusOffset]);
        request.reset();
        if (mine) aspi.done.store(1, std::memory_order_release);
    };
    const std::uint32_t status =
        context.host.modules.CallSendAspi32Command(entry, request->block, std::move(postRoutine));
    if (status != layout::StatusPending) {
        // ASPI posts a request only when it accepted it as pending; a request it finished or
        // refused at once is completed here (unless the routine already ran).
        if (complete(*request, static_cast<std::uint8_t>(status)))
            aspi.done.store(1, std::memory_order_release);
    }
    return true;
}

void WaitForCompletion(DeviceContext& context, const AspiState& aspi, std::uint32_t intervalMs) {
    while (aspi.done.load(std::memory_order_acquire) == 0) context.host.kernel.Sleep(intervalMs);
}

}  // namespace kestrix::device::aspi
