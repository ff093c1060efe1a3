/*
 * Simulates one card reader answering its vendor commands. ReaderModel keeps the configuration in
 * config_, a working identity_ copied from it, and state_ with the firmware images, ISP flags,
 * last status byte and per-command call counts. CountCall raises a command's count and says
 * whether a fail rule hits that call. AspiStatusOf and IspStatus look up faults by the same counts
 * without raising them. Firmware changes through JumpToIsp or a Memory Stick control block, then
 * WriteIspBlock in Program or Verify mode. Replug leaves ISP and rebuilds the identity, reading it
 * from the programmed firmware when a string address is configured.
 */
#include "reader/reader_model.h"

#include <algorithm>

#include "image/string_area_reader.h"
#include "protocol/info_block.h"
#include "protocol/isp_status.h"
#include "protocol/ms_control_block.h"

namespace kestrix::reader {

using protocol::InfoBlockAddress;
using protocol::IspWriteMode;
using protocol::StatusBlockWritten;
using protocol::StatusInIsp;
using protocol::StatusVerifyFail;
using protocol::StatusVerifyPass;
using protocol::info_layout::BlockSize;

ReaderModel::ReaderModel(Reader config) : config_(std::move(config)), identity_(config_) {
    // Verify compares with these copies, so until a Program write replaces them the configured
    // images count as what the flash holds.
    state_.firmware = config_.firmware;
    state_.msFirmware = config_.msFirmware;
}

bool ReaderModel::CountCall(Command command) {
    std::uint32_t& calls = state_.calls[static_cast<std::size_t>(command)];
    // The count goes up before the rules are tested, so call 2 means the second call. With
    // {ReadBlocks, call 2} the first call gives false, the second true and the third false again;
    // call 0 matches every call.
    ++calls;
    return std::any_of(config_.faults.fail.begin(), config_.faults.fail.end(),
                       [&](const FailRule& rule) {
                           return rule.command == command && (rule.call == 0 || rule.call == calls);
                       });
}

std::uint32_t ReaderModel::Calls(Command command) const {
    return state_.calls[static_cast<std::size_t>(command)];
}

std::optional<std::uint8_t> ReaderModel::AspiStatusOf(Command command) const {
    // The count is read, not raised, so the lookup matches the call CountCall last counted; the
    // first matching entry wins.
    const std::uint32_t calls = Calls(command);
    for (const auto& [rule, status] : config_.faults.aspiStatus) {
        if (rule.command == command && (rule.call == 0 || rule.call == calls)) return status;
    }
    return std::nullopt;
}

std::uint32_t ReaderModel::ReportedSlotCount() const {
    if (config_.faults.slotCount) return *config_.faults.slotCount;
    // Without a fault override the count is the number of slots, capped at 255; an override is
    // reported as given, even above 255.
    return static_cast<std::uint32_t>(std::min<std::size_t>(config_.slots.size(), 0xFF));
}

InfoBlock ReaderModel::InfoAnswer() const {
    return BuildInfoBlock(identity_, state_.msInIsp);
}

std::array<std::uint8_t, InquiryAnswerSize> ReaderModel::InquiryAnswer() const {
    return BuildInquiry(
        {identity_.inquiryVendor, identity_.inquiryProduct, identity_.inquiryRevision, true});
}

bool ReaderModel::ReadBlocks(std::uint32_t address, std::uint32_t count,
                             std::span<std::uint8_t> out) const {
    // Only a single block at the info block address is served. Any other address, a count other
    // than 1, or a buffer shorter than one block gives false. A longer buffer gets only the first
    // BlockSize bytes.
    if (address != InfoBlockAddress || count != 1 || out.size() < BlockSize) return false;
    const InfoBlock block = InfoAnswer();
    std::copy_n(block.begin(), BlockSize, out.begin());
    return true;
}

bool ReaderModel::WriteBlocks(std::uint32_t address, std::uint32_t count,
                              std::span<const std::uint8_t> data) {
    if (address != InfoBlockAddress || count != 1 || data.size() < BlockSize) return false;
    // Every accepted write is recorded and counted, whether or not it is a Memory Stick control
    // block.
    state_.lastControlBlock.assign(data.begin(), data.begin() + BlockSize);
    ++state_.controlBlocks;
    if (protocol::ms_control::IsControlBlock(data)) {
        // The Memory Stick side jumps between its main firmware and its ISP code, and the
        // code that takes over reports itself ready.
        state_.msInIsp = !state_.msInIsp;
        state_.status = StatusInIsp;
    }
    return true;
}

void ReaderModel::JumpToIsp() {
    // Only the main side enters ISP; msInIsp is left as it was.
    state_.inIsp = true;
    state_.status = StatusInIsp;
}

namespace {

template <std::size_t N>
[[nodiscard]] std::string TextOf(const image::AreaField<N>& field) {
    return std::string(field.bytes.begin(), field.bytes.end());
}

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The serial a replugged reader reports: its descriptor at the serial slot, or else the bare
// characters at string area offset 80 when all twelve are printable.
std::optional<std::string> SerialFromFlash(const image::StringAreaFields& area) {
    // A valid serial descriptor wins. Otherwise the bare characters are used only when read and
    // all within 0x20 to 0x7E; a failure keeps the serial already held.
    if (const auto serial = image::SerialOfDescriptor(area.serialDescriptor))
        return std::string(serial->begin(), serial->end());
    if (!area.deviceTxtSerial.IsRead()) return std::nullopt;
    const auto& characters = area.deviceTxtSerial.bytes;
    if (!std::all_of(characters.begin(), characters.end(),
                     [](std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }))
        return std::nullopt;
    return TextOf(area.deviceTxtSerial);
}

// The identity fields as the firmware reads them from its string area; see
// docs/simulation.md. Fields the flash cannot give keep the identity `identity` already holds.
void ReadIdentity(const std::vector<std::uint8_t>& firmware, const StringAddress& address,
                  Reader& identity) {
    const image::StringAddressRecord record{.stringAreaOffset = address.stringAreaOffset,
                                            .serialFactorA = address.serialFactorA,
                                            .serialFactorB = address.serialFactorB};
    // If the string area cannot be read, the identity stays as it is, serial included.
    const auto area = image::ReadStringArea(firmware, record, image::RowSelection::Every);
    if (!area) return;
    // Other image cases change only the serial. Here the manufacturer and product are trimmed and
    // cut to the same 24- and 16-byte limits the JSON keeps, while the inquiry fields are taken
    // untrimmed as the flash holds them.
    if (image::TakesFullStringArea(area->imageCase)) {
        if (area->vendorId.IsRead()) identity.vid = image::Le16Of(area->vendorId);
        if (area->productId.IsRead()) identity.pid = image::Le16Of(area->productId);
        if (area->manufacturer.IsRead())
            identity.manufacturer = WithoutTrailingBlanks(TextOf(area->manufacturer)).substr(0, 24);
        if (area->product.IsRead())
            identity.product = WithoutTrailingBlanks(TextOf(area->product)).substr(0, 16);
        if (area->inquiryRevision.IsRead())
            identity.inquiryRevision = TextOf(area->inquiryRevision);
        if (area->inquiryVendor.IsRead()) identity.inquiryVendor = TextOf(area->inquiryVendor);
        if (area->inquiryProduct.IsRead()) identity.inquiryProduct = TextOf(area->inquiryProduct);
    }
    if (const auto serial = SerialFromFlash(*area)) identity.serial = *serial;
}

}  // namespace

void ReaderModel::Replug() {
    state_.inIsp = false;
    state_.msInIsp = false;
    // Call counts and the firmware images survive a replug; only the ISP flags, the status byte
    // and the identity are reset.
    state_.status = 0;
    // The identity is rebuilt from the configuration each time, so fields the flash cannot give
    // never carry over from an earlier replug.
    identity_ = config_;
    if (config_.stringAddress) ReadIdentity(state_.firmware, *config_.stringAddress, identity_);
}

std::uint8_t ReaderModel::IspStatus() const {
    // The key is the current GetIspStatus count, so {2: 0x55} makes the second counted call answer
    // 0x55; other calls get the modelled status.
    const auto forced = config_.faults.ispStatus.find(Calls(Command::GetIspStatus));
    if (forced != config_.faults.ispStatus.end()) return forced->second;
    return state_.status;
}

namespace {

// The device compares the bytes it receives with what its memory holds from the start.
bool Matches(const std::vector<std::uint8_t>& memory, std::span<const std::uint8_t> image) {
    // Compares a prefix: with 100 bytes in memory, a matching 60-byte image passes and a 120-byte
    // image fails.
    return image.size() <= memory.size() && std::equal(image.begin(), image.end(), memory.begin());
}

}  // namespace

bool ReaderModel::WriteIspBlock(std::span<const std::uint8_t> image, IspWriteMode mode,
                                std::uint8_t romSelectCode) {
    // Outside both ISP modes the block is refused before any counter, status or ROM select code
    // changes.
    if (!state_.inIsp && !state_.msInIsp) return false;
    state_.lastRomSelectCode = romSelectCode;
    if (mode == IspWriteMode::Program)
        ++state_.programWrites;
    else
        ++state_.verifyWrites;
    // When both flags are set the Memory Stick side takes the block.
    if (state_.msInIsp) {
        // The Memory Stick ISP code accepts a block with 0xA5 in both modes; a verify block
        // that differs from its memory is answered 0x33.
        if (mode == IspWriteMode::Program) {
            // Program replaces the whole stored image rather than writing into it, so a shorter
            // block also shortens what later verifies compare against.
            state_.msFirmware.assign(image.begin(), image.end());
            state_.msProgrammedLength = image.size();
            state_.status = StatusBlockWritten;
        } else {
            state_.status =
                Matches(state_.msFirmware, image) ? StatusBlockWritten : StatusVerifyFail;
        }
        return true;
    }
    if (mode == IspWriteMode::Program) {
        state_.firmware.assign(image.begin(), image.end());
        state_.programmedLength = image.size();
        state_.status = StatusBlockWritten;
        // The observer sees only main-firmware Program writes, after the image and status are
        // updated; Memory Stick writes and verifies never call it.
        if (flashObserver_) flashObserver_(state_.firmware);
    } else {
        state_.status = Matches(state_.firmware, image) ? StatusVerifyPass : StatusVerifyFail;
    }
    return true;
}

}  // namespace kestrix::reader
