/*
 * Builds each 0x06-family request for the drive handle and hands it to Send, which fills the
 * pass-through buffer's header; answers are then copied out of the data area at offset 80.
 * OpenDrive or OpenSelectedDrive must have put a handle in the link before any command is sent.
 * StageIspData and WriteIspBlock work as a pair: staging fills the data area that WriteIspBlock
 * then sends uncleared, and link.staged tracks what later requests overwrite, so a repeated block
 * need not be copied again.
 */
#include "device/drive_letter/pass_through_commands.h"

#include <algorithm>

#include "device/drive_letter/pass_through_request.h"
#include "device/drive_paths.h"
#include "device/handles.h"

namespace kestrix::device::pass_through {

namespace {

// Output length of a data-in command: the header area plus the data.
constexpr std::uint32_t WithData(std::uint32_t dataLength) {
    // Example: the 36-byte inquiry answer needs an output length of 80 + 36 = 116.
    return static_cast<std::uint32_t>(DataAreaOffset) + dataLength;
}
// Input length for requests that send no data: only the first 44 bytes go in, stopping short of
// the sense area at 48.
constexpr std::uint32_t HeaderInput = 44;

// Copies the answer out of the data area.
void TakeAnswer(const DriveLetterLink& link, std::span<std::uint8_t> buffer, std::size_t length) {
    const auto from = link.buffer->begin() + DataAreaOffset;
    // The copy stops at the caller's buffer size, so a short buffer gets a truncated answer
    // instead of an overrun.
    std::copy_n(from, std::min(length, buffer.size()), buffer.begin());
}

}  // namespace

bool OpenDrive(DeviceContext& context, DriveLetterLink& link, std::uint8_t letter) {
    // Closing first means a failed open leaves the drive handle at 0 rather than still pointing at
    // the previous drive.
    link.drive.Reset();
    platform::Kernel& kernel = context.host.kernel;
    const platform::Handle handle = kernel.CreateFileA(
        DrivePath(letter), platform::GenericRead | platform::GenericWrite,
        platform::FileShareRead | platform::FileShareWrite, platform::OpenExisting, 0);
    return TakeOpenedHandle(kernel, handle, link.drive);
}

void CloseDrive(DriveLetterLink& link) {
    link.drive.Reset();
    // Forgetting the staged block with the handle makes the next StageIspData copy its whole block
    // anew.
    link.staged = {};
}

bool OpenSelectedDrive(DeviceContext& context, DriveLetterLink& link, const DeviceRecord& record) {
    CloseDrive(link);
    // The drive handle is already closed at this point, so a refused record leaves no stale handle
    // behind.
    if (record.inUse == 0 || record.driveLetters[0] == 0) return false;
    return OpenDrive(context, link, record.driveLetters[0]);
}

bool Inquiry(DeviceContext& context, DriveLetterLink& link, std::span<std::uint8_t> buffer) {
    const Outcome outcome = Send(context, link,
                                 {.cdb = protocol::InquiryCdb(0),
                                  .transferLength = protocol::InquiryLength,
                                  .inputLength = HeaderInput,
                                  .outputLength = WithData(protocol::InquiryLength)});
    // On failure the caller's buffer is left as it was.
    if (!outcome.Good()) return false;
    TakeAnswer(link, buffer, protocol::InquiryLength);
    return true;
}

bool ReadDeviceInfo(DeviceContext& context, DriveLetterLink& link, std::span<std::uint8_t> buffer) {
    const Outcome outcome = Send(context, link,
                                 {.cdb = protocol::ReadDeviceInfoCdb(),
                                  .transferLength = protocol::DeviceInfoBlockLength,
                                  .inputLength = HeaderInput,
                                  .outputLength = WithData(protocol::DeviceInfoBlockLength)});
    if (!outcome.Good()) return false;
    TakeAnswer(link, buffer, protocol::DeviceInfoBlockLength);
    return true;
}

bool JumpToIsp(DeviceContext& context, DriveLetterLink& link) {
    return Send(context, link,
                {.cdb = protocol::JumpToIspCdb(protocol::JumpToIspForm::DriveLetter),
                 .transferLength = 0,
                 .inputLength = HeaderInput,
                 .outputLength = WithData(0)})
        .Good();
}

bool GetIspStatus(DeviceContext& context, DriveLetterLink& link, std::uint8_t& status) {
    const Outcome outcome = Send(context, link,
                                 {.cdb = protocol::GetIspStatusCdb(),
                                  .transferLength = protocol::IspStatusLength,
                                  .timeoutSeconds = LongTimeoutSeconds,
                                  .inputLength = HeaderInput,
                                  .outputLength = WithData(protocol::IspStatusLength)});
    // Read whether or not the command succeeded; Send zeroed this byte before the call, so after a
    // failure it holds whatever the call left there.
    status = (*link.buffer)[DataAreaOffset];
    return outcome.Good();
}

void StageIspData(DriveLetterLink& link, std::span<const std::uint8_t> data,
                  std::uint32_t paddedLength, BlockSource source) {
    PassThroughBuffer& buffer = *link.buffer;
    const std::size_t length = std::min(data.size(), DataAreaSize);
    // L is capped at the data area and P is kept between L and the area's size: L 700 with P 512
    // gives P 700, while L 700 with P 1024 keeps 1024.
    const std::size_t padded = std::clamp<std::size_t>(paddedLength, length, DataAreaSize);
    StagedPassThroughBlock& staged = link.staged;
    // The block counts as still held only when the caller says so and the pointer, L and P all
    // match the last staging; any mismatch restages everything.
    const bool held = source == BlockSource::SameAsLastBlock && staged.source == data.data() &&
                      staged.length == length && staged.padded == padded;
    // Of a block the data area still holds, only what later requests wrote over is staged again.
    const std::size_t restage = held ? std::min(staged.overwritten, padded) : padded;
    const auto area = buffer.begin() + DataAreaOffset;
    // Header and sense areas are zeroed on every staging, because WriteIspBlock sends them without
    // clearing.
    std::fill_n(buffer.begin(), DataAreaOffset, std::uint8_t{0});
    // Example: a held block with 600 bytes overwritten, L 1000 and P 1024 recopies bytes 0 to 599
    // and leaves 600 to 1023 as they are; a fresh one copies 1000 bytes and zeroes 1000 to 1023.
    std::copy_n(data.begin(), std::min(length, restage), area);
    if (restage > length) std::fill(area + length, area + restage, std::uint8_t{0});
    // overwritten starts at 0 here; Send raises it as later requests clear or read into the data
    // area.
    staged = {.source = data.data(), .length = length, .padded = padded, .overwritten = 0};
}

bool WriteIspBlock(DeviceContext& context, DriveLetterLink& link, std::uint32_t length,
                   std::uint32_t paddedLength, protocol::IspWriteMode mode) {
    // Example: P 1000 is not a multiple of 512, so the call fails before anything is sent.
    if (paddedLength > protocol::MaxIspBlockLength || paddedLength % protocol::BlockLength != 0)
        return false;
    // Clearing is off and the request is data-out, so Send neither wipes the staged bytes nor
    // raises staged.overwritten, and the block stays reusable for the next write.
    return Send(context, link,
                {.cdb = protocol::WriteIspBlockCdb(mode, context.config.romSelectCode, length,
                                                   paddedLength),
                 .dataIn = false,
                 .transferLength = paddedLength,
                 .timeoutSeconds = LongTimeoutSeconds,
                 .inputLength = WithData(paddedLength),
                 .outputLength = WithData(paddedLength),
                 .clearBuffer = false})
        .Good();
}

}  // namespace kestrix::device::pass_through
