/*
 * Sends the vendor commands to one adapter and target through the ASPI library, once LoadAspi has
 * resolved both entry points. Each command fills a RequestSetup with its command bytes, data
 * lengths, direction flags and kind of completion, hands it to SendRequest and polls until the
 * completion sets the done flag. The outcome is then read from the shared ASPI state: the error
 * flag for most commands, the match flag for an inquiry and the ISP status byte for a status
 * query.
 */
#include "device/aspi/aspi_commands.h"

#include "platform/aspi_layout.h"
#include "protocol/info_block.h"
#include "protocol/vendor_commands.h"

namespace kestrix::device::aspi {

namespace layout = platform::aspi;

namespace {

constexpr std::uint8_t DataInPosting = layout::FlagDataIn | layout::FlagPosting;    // 0x09
constexpr std::uint8_t DataOutPosting = layout::FlagDataOut | layout::FlagPosting;  // 0x11

constexpr std::uint32_t JumpBufferLength = 40;  // allocated, though nothing moves

void ClearFlags(AspiState& aspi) {
    aspi.done.store(0, std::memory_order_relaxed);
    aspi.error.store(0, std::memory_order_relaxed);
}

// Sends one request whose outcome is the error flag, and waits for it.
[[nodiscard]] bool SendAndCheck(DeviceContext& context, AspiState& aspi, const RequestSetup& setup,
                                std::uint32_t intervalMs) {
    // The flags are cleared before sending because the completion can run inside SendRequest when
    // ASPI finishes or refuses the request at once. Clearing them afterwards would lose that
    // outcome and leave the wait below with no end.
    ClearFlags(aspi);
    // False here means nothing was sent, so there is nothing to wait for.
    if (!SendRequest(context, aspi, setup)) return false;
    WaitForCompletion(context, aspi, intervalMs);
    return aspi.error.load(std::memory_order_acquire) == 0;
}

}  // namespace

void ClearAspiEntries(AspiState& aspi) {
    aspi.getSupportInfoEntry = 0;
    aspi.sendCommandEntry = 0;
}

std::uint8_t LoadAspi(DeviceContext& context, AspiState& aspi) {
    if (aspi.getSupportInfoEntry != 0 && aspi.sendCommandEntry != 0) return LoadSucceeded;
    platform::Modules& modules = context.host.modules;
    // A library still held from before is given back first, so that loading afresh does not
    // leave a reference behind.
    aspi.library.Reset();
    aspi.library = platform::UniqueModule(modules, modules.LoadLibraryA(LibraryName));
    if (!aspi.library.IsHeld()) {
        ClearAspiEntries(aspi);
        return LoadLibraryMissing;
    }
    aspi.getSupportInfoEntry = modules.GetProcAddress(aspi.library.Get(), SupportInfoEntryName);
    aspi.sendCommandEntry = modules.GetProcAddress(aspi.library.Get(), SendCommandEntryName);
    // Each failure path clears both entries, so after any return both are set or both are zero,
    // and the next call tries the whole load again.
    if (aspi.getSupportInfoEntry == 0 || aspi.sendCommandEntry == 0) {
        UnloadAspi(aspi);
        return LoadEntryMissing;
    }
    return LoadSucceeded;
}

void UnloadAspi(AspiState& aspi) {
    aspi.library.Reset();
    ClearAspiEntries(aspi);
}

std::uint32_t GetSupportInfo(DeviceContext& context, AspiState& aspi) {
    // With no entry the stored value is 0, which SupportInfoUsable refuses because it names no
    // adapter.
    aspi.supportInfo =
        aspi.getSupportInfoEntry == 0
            ? 0
            : context.host.modules.CallGetAspi32SupportInfo(aspi.getSupportInfoEntry);
    return aspi.supportInfo;
}

bool SupportInfoUsable(std::uint32_t supportInfo) {
    return layout::SupportAdapterCount(supportInfo) != 0 &&
           layout::SupportStatus(supportInfo) == layout::StatusCompleted;
}

bool Inquiry(DeviceContext& context, AspiState& aspi, std::uint8_t adapter, std::uint8_t target,
             const InquiryIdentities& identities) {
    // Inquiry does not use SendAndCheck because its outcome is the match flag, which a failed or
    // non-matching inquiry leaves at 0; the error flag is neither cleared nor read.
    aspi.done.store(0, std::memory_order_relaxed);
    // A match belongs to this inquiry only; an earlier one must not carry over.
    aspi.match.store(0, std::memory_order_relaxed);
    const protocol::AspiInquiryCdb cdb = protocol::AspiInquiryCdbBytes();
    const RequestSetup setup{.adapter = adapter,
                             .target = target,
                             .flags = DataInPosting,
                             .cdb = cdb,
                             .bufferLength = protocol::AspiInquiryLength,
                             .dataSize = protocol::AspiInquiryLength,
                             .completion = Completion::MatchCheck,
                             .identities = identities};
    if (!SendRequest(context, aspi, setup)) return false;
    WaitForCompletion(context, aspi, IdentifyPollMs);
    // The completion sets the match flag, together with the adapter and target that answered, only
    // for a completed inquiry that matches fb or fa.
    return aspi.match.load(std::memory_order_acquire) != 0;
}

bool ReadDeviceInfo(DeviceContext& context, AspiState& aspi, std::uint8_t adapter,
                    std::uint8_t target) {
    const protocol::Cdb cdb = protocol::ReadDeviceInfoCdb();
    const RequestSetup setup{.adapter = adapter,
                             .target = target,
                             .flags = DataInPosting,
                             .cdb = cdb,
                             .bufferLength = protocol::DeviceInfoBlockSize,
                             .dataSize = protocol::DeviceInfoBlockSize,
                             .completion = Completion::CopyInfo};
    // The information block fits the request's inline buffer, so this read allocates nothing. The
    // completion copies the received bytes into the context's block even when the status failed.
    return SendAndCheck(context, aspi, setup, IdentifyPollMs);
}

bool JumpToIsp(DeviceContext& context, AspiState& aspi, std::uint8_t adapter, std::uint8_t target) {
    const protocol::Cdb cdb = protocol::JumpToIspCdb(protocol::JumpToIspForm::Extended);
    // The block declares no data buffer, yet the request still allocates and pins JumpBufferLength
    // zeroed bytes, and their address goes into the block.
    const RequestSetup setup{.adapter = adapter,
                             .target = target,
                             .flags = DataInPosting,
                             .cdb = cdb,
                             .bufferLength = 0,
                             .dataSize = JumpBufferLength,
                             .completion = Completion::StatusOnly};
    return SendAndCheck(context, aspi, setup, IspPollMs);
}

bool GetIspStatus(DeviceContext& context, AspiState& aspi, std::uint8_t adapter,
                  std::uint8_t target, std::uint8_t& status) {
    const protocol::Cdb cdb = protocol::GetIspStatusCdb();
    const RequestSetup setup{.adapter = adapter,
                             .target = target,
                             .flags = DataInPosting,
                             .cdb = cdb,
                             .bufferLength = protocol::ExtendedIspStatusLength,
                             .dataSize = protocol::ExtendedIspStatusLength,
                             .completion = Completion::KeepStatus};
    const bool ok = SendAndCheck(context, aspi, setup, IspPollMs);
    // After a completed wait, the completion has stored data byte 0 here whether the status failed
    // or not.
    status = aspi.ispStatus;
    return ok;
}

bool WriteIspBlock(DeviceContext& context, AspiState& aspi, std::uint8_t adapter,
                   std::uint8_t target, std::span<const std::uint8_t> image, std::uint32_t length,
                   std::uint32_t paddedLength, protocol::IspWriteMode mode) {
    // This is checked before anything is sent: a 3000-byte image with a padded length of 4096
    // returns false at once, as does any padded length above one block.
    if (paddedLength > protocol::MaxIspBlockLength || paddedLength > image.size()) return false;
    const protocol::Cdb cdb =
        protocol::WriteIspBlockCdb(mode, context.config.romSelectCode, length, paddedLength);
    // The image goes out where it lies, with no copy. It outlives the request: the wait below
    // has no time limit, so this call returns only after the completion routine has released
    // the pin, and nothing writes to the image meanwhile.
    const RequestSetup setup{.adapter = adapter,
                             .target = target,
                             .flags = DataOutPosting,
                             .cdb = cdb,
                             .bufferLength = paddedLength,
                             .buffer = DataBuffer::CallersBytes,
                             .dataSize = paddedLength,
                             .output = image.first(paddedLength),
                             .completion = Completion::StatusOnly};
    // SetUpData takes the caller's bytes only when their length equals dataSize and the flags
    // carry no data-in bit. image.first(paddedLength) gives exactly that length.
    return SendAndCheck(context, aspi, setup, IspPollMs);
}

}  // namespace kestrix::device::aspi
