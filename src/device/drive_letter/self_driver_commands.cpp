/*
 * Opens and probes the self driver's device and sends its commands along two paths. Block reads
 * and counts go through Send as pass-through requests on the drive handle. Jump, status and block
 * writes go as private control codes on the self-driver handle, built in the link's kept request
 * buffers. The counts only probe the driver, opening and at once closing its handle, whereas the
 * ISP commands need OpenSelfDriver with Keep to have left the handle open.
 */
#include "device/drive_letter/self_driver_commands.h"

#include <algorithm>
#include <array>

#include "device/drive_letter/pass_through_request.h"
#include "device/drive_paths.h"
#include "device/handles.h"
#include "protocol/self_driver_request.h"

namespace kestrix::device {

DriverOpening OpenSelfDriver(DeviceContext& context, DriveLetterLink& link,
                             SelfDriverOpening probeOnly) {
    platform::Kernel& kernel = context.host.kernel;
    // Any earlier handle is closed first, so a failed open leaves the handle at 0.
    link.selfDriver.Reset();
    const platform::Handle handle = kernel.CreateFileA(
        DriverDevicePath(context.settings.driverFileName),
        platform::GenericRead | platform::GenericWrite, 0, platform::OpenExisting, 0);
    if (!TakeOpenedHandle(kernel, handle, link.selfDriver)) {
        context.host.console.WriteStdout(SelfDriverLoadFailedLine);
        return DriverOpening::NotOpened;
    }
    // A probe only checks that the device opens; the handle is closed again, yet Opened is still
    // returned.
    if (probeOnly == SelfDriverOpening::ProbeOnly) link.selfDriver.Reset();
    return DriverOpening::Opened;
}

DriverOpening ProbeSelfDriver(DeviceContext& context, DriveLetterLink& link) {
    return OpenSelfDriver(context, link, SelfDriverOpening::ProbeOnly);
}

void CloseSelfDriver(DriveLetterLink& link) {
    link.selfDriver.Reset();
}

namespace self_driver {

namespace {

using namespace protocol::self_driver;

constexpr std::uint32_t HeaderInput = 44;
constexpr std::uint32_t WithData(std::uint32_t dataLength) {
    return static_cast<std::uint32_t>(pass_through::DataAreaOffset) + dataLength;
}

bool ReadWith(DeviceContext& context, DriveLetterLink& link, const protocol::Cdb& block,
              std::span<std::uint8_t> buffer) {
    const pass_through::Outcome outcome =
        pass_through::Send(context, link,
                           {.cdb = block,
                            .transferLength = protocol::BlockLength,
                            .inputLength = HeaderInput,
                            .outputLength = WithData(protocol::BlockLength)});
    if (!outcome.Good()) return false;
    const auto from = link.buffer->begin() + pass_through::DataAreaOffset;
    // At most one 512-byte block is copied out whatever count asked for, and never more than the
    // caller's buffer holds.
    std::copy_n(from, std::min<std::size_t>(protocol::BlockLength, buffer.size()), buffer.begin());
    return true;
}

std::uint8_t Count(DeviceContext& context, DriveLetterLink& link, const protocol::Cdb& block) {
    // A driver that cannot be opened reports 0, just like a failed request or an actual count of
    // zero.
    if (ProbeSelfDriver(context, link) != DriverOpening::Opened) return 0;
    const pass_through::Outcome outcome =
        pass_through::Send(context, link,
                           {.cdb = block,
                            .transferLength = protocol::CountAnswerLength,
                            .inputLength = HeaderInput,
                            .outputLength = WithData(protocol::CountAnswerLength)});
    // The count is the first byte of the data area.
    return outcome.Good() ? (*link.buffer)[pass_through::DataAreaOffset] : 0;
}

// One private request to the driver; the driver writes its one-byte answer through the
// token in the request, and the call names `outputLength` bytes of the same answer buffer.
bool SendIoctl(DeviceContext& context, DriveLetterLink& link, std::uint32_t code,
               std::span<const std::uint8_t> data, protocol::IspWriteMode mode,
               std::size_t outputLength, std::uint8_t& answer,
               BlockSource source = BlockSource::Fresh) {
    std::array<std::uint8_t, 1> answerBuffer{};
    // The answer byte's token goes into the request, and the pinned wrapper lives until the
    // control call has returned.
    const platform::PinnedBuffer pinnedAnswer(context.host.memory, answerBuffer);
    const std::span<std::uint8_t, RequestSize> requestBytes =
        link.requests.Write(code, data, mode, pinnedAnswer.Token(), source);
    std::uint32_t returned = 0;
    const bool ok = context.host.kernel.DeviceIoControl(
        link.selfDriver.Get(), code, requestBytes,
        std::span<std::uint8_t>(answerBuffer).first(outputLength), returned);
    // Taken even when the call fails, matching what GetIspStatus promises.
    answer = answerBuffer[0];
    return ok;
}

}  // namespace

bool ReadBlocks(DeviceContext& context, DriveLetterLink& link, std::span<std::uint8_t> buffer,
                std::uint32_t address, std::uint8_t count) {
    return ReadWith(context, link, protocol::ReadBlocksCdb(address, count), buffer);
}

bool ReadBlocksAlt(DeviceContext& context, DriveLetterLink& link, std::span<std::uint8_t> buffer,
                   std::uint32_t address, std::uint8_t count) {
    return ReadWith(context, link, protocol::ReadBlocksAltCdb(address, count), buffer);
}

std::uint8_t GetDeviceCount(DeviceContext& context, DriveLetterLink& link) {
    return Count(context, link, protocol::GetDeviceCountCdb());
}

std::uint8_t GetSlotCount(DeviceContext& context, DriveLetterLink& link) {
    return Count(context, link, protocol::GetSlotCountCdb());
}

bool JumpToIsp(DeviceContext& context, DriveLetterLink& link) {
    std::uint8_t ignored = 0;
    // Write puts the mode into the header only for block writes, so Program has no effect here;
    // the answer byte is dropped.
    return SendIoctl(context, link, IoctlJumpToIsp, {}, protocol::IspWriteMode::Program, 1,
                     ignored);
}

bool GetIspStatus(DeviceContext& context, DriveLetterLink& link, std::uint8_t& status) {
    return SendIoctl(context, link, IoctlGetIspStatus, {}, protocol::IspWriteMode::Program, 1,
                     status);
}

bool WriteIspBlock(DeviceContext& context, DriveLetterLink& link,
                   std::span<const std::uint8_t> data, protocol::IspWriteMode mode,
                   BlockSource source) {
    // An oversized block is refused without sending, rather than left for Write to truncate.
    if (data.size() > DataCapacity) return false;
    std::uint8_t ignored = 0;
    // Sent with no output bytes; source lets Write skip recopying a block that is still in place.
    return SendIoctl(context, link, IoctlWriteIspBlock, data, mode, 0, ignored, source);
}

}  // namespace self_driver

}  // namespace kestrix::device
