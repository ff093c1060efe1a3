#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "device/aspi/aspi_state.h"
#include "device/device_context.h"
#include "image/device_config.h"

// One execute-SCSI request through ASPI: the zeroed 256-byte request block, its data buffer
// (pinned in the host's address space while the request lives) and the completion routine
// that hands the outcome to the waiting thread through the flags of AspiState. A request that
// receives data has a buffer of its own; one that only sends may name the caller's bytes where
// they lie instead of a copy. Exactly one request is outstanding at a time; the flags belong
// to it. The ASPI transport that owns the state outlives every request (it lives as long as
// the process).
namespace kestrix::device::aspi {

// The two identities an inquiry answer is checked against (vendor 8, product 16,
// revision 4 each; only the first 24 bytes take part).
struct InquiryIdentities {
    image::InquiryIdentity fa = image::BlankInquiryIdentity();
    image::InquiryIdentity fb = image::BlankInquiryIdentity();
};

// What the completion routine does with the finished request.
enum class Completion {
    MatchCheck,  // inquiry: compare with the identities, remember adapter and target
    CopyInfo,    // device information: copy the 528 bytes to the information block
    KeepStatus,  // ISP status: keep data byte 0
    StatusOnly,  // only the error flag
};

// Where a request's data buffer comes from.
enum class DataBuffer {
    // `dataSize` bytes of the request's own: `output`, then zeros. Unpinned by the completion
    // routine (and freed there when longer than the device information block; shorter ones
    // lie inside the request).
    Allocated,
    // `output` itself, pinned read-only where it lies (a data-out request only). The pin is
    // released by the completion routine; the caller keeps the bytes alive and unchanged until
    // the request has completed, which WaitForCompletion guarantees as it has no time limit.
    CallersBytes,
};

struct RequestSetup {
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t flags = 0;
    std::span<const std::uint8_t> cdb;  // 6 or 12 bytes
    std::uint32_t bufferLength = 0;     // the length the block announces
    DataBuffer buffer = DataBuffer::Allocated;
    std::size_t dataSize = 0;              // the data buffer's size
    std::span<const std::uint8_t> output;  // what the data buffer starts with (see DataBuffer)
    Completion completion = Completion::StatusOnly;
    InquiryIdentities identities;  // MatchCheck only
};

// True when the answer's bytes 8..31 equal the identity's first 24 bytes as text: the
// comparison stops early where both hold a zero byte at the same position.
[[nodiscard]] bool InquiryMatches(std::span<const std::uint8_t> inquiryData,
                                  const image::InquiryIdentity& identity);

// Sends one request. The caller has cleared the flags it reads afterwards. Returns false,
// without sending, when the data buffer cannot be set up: an allocation that fails, or
// caller's bytes that are not exactly `dataSize` long or would receive data. A request that ASPI
// refuses at once (no pending status and no completion) is completed here with the status ASPI
// gave, so the done flag is always set in the end.
[[nodiscard]] bool SendRequest(DeviceContext& context, AspiState& aspi, const RequestSetup& setup);

// Waits until the done flag is set, sleeping `intervalMs` between looks. No time limit: ASPI
// completes every request it accepted. So a caller's bytes that a request sends where they lie
// are released by the completion routine before the wait returns.
void WaitForCompletion(DeviceContext& context, const AspiState& aspi, std::uint32_t intervalMs);

}  // namespace kestrix::device::aspi
