/*
 * Models one simulated card reader. It holds the fixed configuration, a mutable state of firmware
 * images, per-command call counters, ISP flags and a status byte, and the identity it currently
 * reports. Each command path first calls CountCall, which advances that command's counter and
 * applies the fail rules. AspiStatusOf and IspStatus then read the same counter to pick forced
 * answers. Writing a block that starts with MsControlMagic toggles the Memory Stick side between
 * its main firmware and its ISP code. Replug clears the ISP state and re-reads the identity from
 * the current firmware image, so a newly programmed image changes what is reported only after a
 * replug.
 */
#include "platform/sim/reader_model.h"

#include <algorithm>

namespace kestrix::sim {

// The identity is built from config_, the moved-in copy, not from the moved-from parameter.
ReaderModel::ReaderModel(Reader config) : config_(std::move(config)), identity_(config_) {
    state_.firmware = config_.firmware;
    state_.msFirmware = config_.msFirmware;
}

// The counter is advanced before rules are matched, so calls are numbered from 1. A rule with call
// 0 matches every call; a rule for call 2 fails only the second call of that command.
bool ReaderModel::CountCall(Command command) {
    std::uint32_t& calls = state_.calls[static_cast<std::size_t>(command)];
    ++calls;
    return std::any_of(config_.faults.fail.begin(), config_.faults.fail.end(),
                       [&](const FailRule& rule) {
                           return rule.command == command && (rule.call == 0 || rule.call == calls);
                       });
}

std::uint32_t ReaderModel::Calls(Command command) const {
    return state_.calls[static_cast<std::size_t>(command)];
}

// Reads the counter without advancing it, so the status belongs to the call most recently counted.
// The first matching rule wins.
std::optional<std::uint8_t> ReaderModel::AspiStatusOf(Command command) const {
    const std::uint32_t calls = Calls(command);
    for (const auto& [rule, status] : config_.faults.aspiStatus) {
        if (rule.command == command && (rule.call == 0 || rule.call == calls)) return status;
    }
    return std::nullopt;
}

std::uint32_t ReaderModel::ReportedSlotCount() const {
    if (config_.faults.slotCount) return *config_.faults.slotCount;
    // The slot count is capped at 0xFF, while a forced count is reported unchanged.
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
    // Only one block, at InfoBlockAddress, is served; every other address or count fails.
    if (address != InfoBlockAddress || count != 1 || out.size() < BlockSize) return false;
    const InfoBlock block = InfoAnswer();
    std::copy_n(block.begin(), BlockSize, out.begin());
    return true;
}

bool ReaderModel::WriteBlocks(std::uint32_t address, std::uint32_t count,
                              std::span<const std::uint8_t> data) {
    if (address != InfoBlockAddress || count != 1 || data.size() < BlockSize) return false;
    // The last control block is kept and counted whether or not it carries the magic.
    state_.lastControlBlock.assign(data.begin(), data.begin() + BlockSize);
    ++state_.controlBlocks;
    if (std::equal(MsControlMagic.begin(), MsControlMagic.end(), data.begin())) {
        // The Memory Stick side jumps between its main firmware and its ISP code, and the
        // code that takes over reports itself ready.
        state_.msInIsp = !state_.msInIsp;
        state_.status = StatusInIsp;
    }
    return true;
}

void ReaderModel::JumpToIsp() {
    state_.inIsp = true;
    state_.status = StatusInIsp;
}

namespace {

// The identity fields as the firmware reads them from its string area; see
// docs/simulation.md. Offsets are 64-bit so that large record values cannot wrap back into
// the flash.
constexpr std::uint64_t VendorIdAt = 138;
// All these offsets are relative to the start of the string area computed in ReadIdentity.
constexpr std::uint64_t ProductIdAt = 140;
constexpr std::uint64_t ManufacturerAt = 28;
constexpr std::uint64_t ProductAt = 54;
constexpr std::size_t UsbStringBytes = 24;
constexpr std::uint64_t InquiryRevisionAt = 148;
constexpr std::uint64_t InquiryVendorAt = 156;
constexpr std::uint64_t InquiryProductAt = 164;
constexpr std::uint64_t PlainSerialAt = 80;
constexpr std::size_t SerialCharacters = 12;
constexpr std::size_t SerialDescriptorBytes = 26;

class FlashReader {
  public:
    explicit FlashReader(const std::vector<std::uint8_t>& flash) : flash_(flash) {}

    // The check is written so it cannot overflow: offset is tested first, then length against the
    // room left. With 100 bytes, offset 98 and length 4, the room is 2, so the check fails.
    [[nodiscard]] bool Has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= flash_.size() && length <= flash_.size() - offset;
    }
    [[nodiscard]] std::uint8_t At(std::uint64_t offset) const {
        return flash_[static_cast<std::size_t>(offset)];
    }
    [[nodiscard]] std::optional<std::uint16_t> Le16(std::uint64_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(At(offset) | (At(offset + 1) << 8));
    }
    [[nodiscard]] std::optional<std::string> Text(std::uint64_t offset, std::size_t length) const {
        if (!Has(offset, length)) return std::nullopt;
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(At(offset + i));
        return text;
    }

  private:
    const std::vector<std::uint8_t>& flash_;
};

// Drops trailing blanks and zero bytes alike.
std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::optional<std::string> SerialFromFlash(const FlashReader& flash, std::uint64_t start,
                                           const StringAddress& address) {
    // The descriptor's place is start plus the product of the two factors, all computed in 64
    // bits. It is recognised by a first byte of 26 (its length) and a second of 3 (the USB string
    // descriptor type). The low byte of each of the 12 UTF-16 units is taken.
    const std::uint64_t descriptor =
        start + std::uint64_t{address.serialFactorA} * std::uint64_t{address.serialFactorB};
    if (flash.Has(descriptor, SerialDescriptorBytes) && flash.At(descriptor) == 0x1A &&
        flash.At(descriptor + 1) == 0x03) {
        std::string serial;
        for (std::size_t i = 0; i < SerialCharacters; ++i)
            serial += static_cast<char>(flash.At(descriptor + 2 + 2 * i));
        return serial;
    }
    const std::uint64_t plain = start + PlainSerialAt;
    // The plain fallback needs 23 bytes, since the last character sits at plain + 22. Every
    // character must be printable ASCII (0x20 to 0x7E), or no serial is read.
    if (!flash.Has(plain, 2 * SerialCharacters - 1)) return std::nullopt;
    std::string serial;
    for (std::size_t i = 0; i < SerialCharacters; ++i) {
        const std::uint8_t byte = flash.At(plain + 2 * i);
        if (byte < 0x20 || byte > 0x7E) return std::nullopt;
        serial += static_cast<char>(byte);
    }
    return serial;
}

// Fields the flash cannot give keep the identity `identity` already holds.
void ReadIdentity(const std::vector<std::uint8_t>& firmware, const StringAddress& address,
                  Reader& identity) {
    const FlashReader flash(firmware);
    if (!flash.Has(0, 2)) return;
    const std::uint8_t kind = flash.At(0);
    const std::uint8_t format = flash.At(1);
    // Only format 0xFE with kind 1, 2, 5 or 6 has the 6-byte header; every other case starts 2
    // bytes in. The identity fields are read only for the formats that set fullArea, but the
    // serial is tried for every format.
    const bool longHeader = format == 0xFE && (kind == 1 || kind == 2 || kind == 5 || kind == 6);
    const bool fullArea = longHeader || (kind == 4 && format == 0xFC);
    // With the long header and a string area offset of 0x100, start is 0x106, so the vendor id is
    // read at 0x106 + 138.
    const std::uint64_t start = (longHeader ? 6u : 2u) + std::uint64_t{address.stringAreaOffset};
    if (fullArea) {
        if (const auto vid = flash.Le16(start + VendorIdAt)) identity.vid = *vid;
        if (const auto pid = flash.Le16(start + ProductIdAt)) identity.pid = *pid;
        if (const auto text = flash.Text(start + ManufacturerAt, UsbStringBytes))
            identity.manufacturer = WithoutTrailingBlanks(*text).substr(0, 24);
        if (const auto text = flash.Text(start + ProductAt, UsbStringBytes))
            identity.product = WithoutTrailingBlanks(*text).substr(0, 16);
        if (const auto text = flash.Text(start + InquiryRevisionAt, 4))
            identity.inquiryRevision = *text;
        if (const auto text = flash.Text(start + InquiryVendorAt, 8))
            identity.inquiryVendor = *text;
        if (const auto text = flash.Text(start + InquiryProductAt, 16))
            identity.inquiryProduct = *text;
    }
    if (const auto serial = SerialFromFlash(flash, start, address)) identity.serial = *serial;
}

}  // namespace

void ReaderModel::Replug() {
    state_.inIsp = false;
    state_.msInIsp = false;
    state_.status = 0;
    identity_ = config_;
    // The identity restarts from the configuration and is then overridden from state_.firmware,
    // which may hold an image programmed through WriteIspBlock.
    if (config_.stringAddress) ReadIdentity(state_.firmware, *config_.stringAddress, identity_);
}

std::uint8_t ReaderModel::IspStatus() const {
    // Forced ISP statuses are keyed by the current GetIspStatus call number, which the caller's
    // CountCall has just advanced.
    const auto forced = config_.faults.ispStatus.find(Calls(Command::GetIspStatus));
    if (forced != config_.faults.ispStatus.end()) return forced->second;
    return state_.status;
}

namespace {

// The device compares the bytes it receives with what its memory holds from the start.
bool Matches(const std::vector<std::uint8_t>& memory, std::span<const std::uint8_t> image) {
    // An image longer than the memory never matches, and a shorter one is compared with the
    // memory's first bytes.
    return image.size() <= memory.size() && std::equal(image.begin(), image.end(), memory.begin());
}

}  // namespace

bool ReaderModel::WriteIspBlock(std::span<const std::uint8_t> image, IspWriteMode mode,
                                std::uint8_t romSelectCode) {
    // A block is refused unless the main side or the Memory Stick side is in ISP. When both are,
    // the Memory Stick side takes it.
    if (!state_.inIsp && !state_.msInIsp) return false;
    state_.lastRomSelectCode = romSelectCode;
    if (mode == IspWriteMode::Program)
        ++state_.programWrites;
    else
        ++state_.verifyWrites;
    if (state_.msInIsp) {
        // The Memory Stick ISP code accepts a block with 0xA5 in both modes; a verify block
        // that differs from its memory is answered 0x33.
        if (mode == IspWriteMode::Program) {
            // Each program write replaces the whole image with this block rather than appending to
            // it.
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
    } else {
        // A main-side verify answers StatusVerifyPass on a match, whereas the Memory Stick side
        // answers StatusBlockWritten.
        state_.status = Matches(state_.firmware, image) ? StatusVerifyPass : StatusVerifyFail;
    }
    return true;
}

}  // namespace kestrix::sim
