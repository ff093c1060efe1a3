/*
 * Finds card readers among the drive letters for the two drive-handle transports. Each present
 * letter from C to Z is opened and asked for its inquiry answer, and the answer is checked against
 * an expected identity. A drive that matches is asked for the information answer, and PlaceDevice
 * turns that answer into a table entry. The pass-through path compares with the two configured
 * identities; the self-driver path compares with a fixed 28-byte identity and tries two block
 * reads. Each letter's result replaces the earlier list in driveProbes, in letter order.
 */
#include "device/drive_letter/drive_letter_discovery.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_table_ops.h"
#include "device/drive_letter/pass_through_transport.h"
#include "device/drive_letter/self_driver_transport.h"
#include "protocol/info_block.h"

namespace kestrix::device {

namespace {

// Bit 0 of the drive mask is A, so bits 2 to 25 cover C to Z, and A and B are never probed.
constexpr unsigned FirstLetterBit = 2;  // C
constexpr unsigned LastLetterBit = 25;  // Z
constexpr std::size_t InquiryBufferSize = 528;
// In the standard inquiry answer, vendor, product and revision start at byte 8.
constexpr std::size_t InquiryIdentityOffset = 8;
constexpr std::size_t VendorProductLength = 24;
constexpr std::size_t FullIdentityLength = 28;
// The self driver's identity is compared in full, revision included. The configured identities use
// only vendor and product.
constexpr std::string_view SelfDriverIdentity = "        USB Reader      01.A";
static_assert(SelfDriverIdentity.size() == FullIdentityLength);

using InquiryBuffer = std::array<std::uint8_t, InquiryBufferSize>;

bool SameBytes(const InquiryBuffer& inquiry, std::span<const std::uint8_t> expected) {
    // Compares expected.size() bytes from offset 8; with 24 bytes these are answer bytes 8 to 31.
    return std::equal(expected.begin(), expected.end(), inquiry.begin() + InquiryIdentityOffset);
}

bool MatchesConfiguredIdentity(const DeviceContext& context, const InquiryBuffer& inquiry) {
    // Only the first 24 bytes take part, so a reader matches whatever revision it reports.
    const auto fa = std::span(context.config.inquiryIdentityFa).first(VendorProductLength);
    const auto fb = std::span(context.config.inquiryIdentityFb).first(VendorProductLength);
    return SameBytes(inquiry, fa) || SameBytes(inquiry, fb);
}

bool MatchesSelfDriverIdentity(const DeviceContext&, const InquiryBuffer& inquiry) {
    return std::equal(SelfDriverIdentity.begin(), SelfDriverIdentity.end(),
                      inquiry.begin() + InquiryIdentityOffset,
                      [](char expected, std::uint8_t byte) {
                          return static_cast<std::uint8_t>(expected) == byte;
                      });
}

// Both transports probe through the drive handle: open, inquiry, read, close. Nothing but
// INQUIRY reaches a drive whose identity is not a reader's, and nothing but INQUIRY and the
// one information read a drive that does not answer that read. What each letter turned out
// to be is kept in the device state.
template <typename DriveTransport, typename Matches, typename Read>
DiscoveryOutcome DiscoverDrives(DeviceContext& context, DriveTransport& transport, Matches matches,
                                Read read) {
    std::vector<DriveProbe>& probes = context.state.driveProbes;
    probes.clear();
    const std::uint32_t present = context.host.kernel.GetLogicalDrives();
    for (unsigned bit = FirstLetterBit; bit <= LastLetterBit; ++bit) {
        if ((present & (1u << bit)) == 0) continue;
        const auto letter = static_cast<std::uint8_t>('A' + bit);
        // The probe is recorded before opening, so a letter that cannot be opened still appears,
        // with the outcome a DriveProbe starts with.
        DriveProbe& probe = probes.emplace_back(DriveProbe{.letter = letter});
        if (!transport.OpenDrive(letter)) continue;
        // Zeroed for each letter, so bytes the answer does not fill read as zero rather than as
        // the previous drive's.
        InquiryBuffer inquiry{};
        if (!transport.Inquiry(inquiry)) {
            probe.outcome = ProbeOutcome::NoInquiryAnswer;
        } else {
            // The identity is kept even when it does not match, so the probes show what each drive
            // reported.
            std::copy_n(inquiry.begin() + InquiryIdentityOffset, probe.identity.size(),
                        probe.identity.begin());
            if (!matches(context, inquiry)) {
                probe.outcome = ProbeOutcome::OtherIdentity;
            } else if (!read()) {
                probe.outcome = ProbeOutcome::NoInformationAnswer;
            } else {
                const std::optional<std::string> container =
                    context.host.kernel.DeviceContainer(transport.DriveHandle());
                // A drive that finds no place (table full, or a sixth slot) is left out.
                probe.outcome = PlaceDevice(context, letter, container.value_or(""))
                                    ? ProbeOutcome::Reader
                                    : ProbeOutcome::NoPlace;
            }
        }
        // Reached only for drives that opened, so each opened handle is closed before the next
        // letter is tried.
        transport.CloseDrive();
    }
    // Success needs at least one record, not a certain number of drives.
    return context.state.table.deviceCount == 0 ? DiscoveryOutcome::Failed
                                                : DiscoveryOutcome::Succeeded;
}

}  // namespace

DiscoveryOutcome DiscoverPassThroughDrives(DeviceContext& context,
                                           PassThroughTransport& transport) {
    return DiscoverDrives(context, transport, MatchesConfiguredIdentity,
                          [&] { return transport.ReadDeviceInfo(context.state.infoBlock); });
}

DiscoveryOutcome DiscoverSelfDriverDrives(DeviceContext& context, SelfDriverTransport& transport) {
    auto& block = context.state.infoBlock;
    return DiscoverDrives(context, transport, MatchesSelfDriverIdentity, [&] {
        // The alternative read of one block at InfoBlockAddress is tried first; the plain read
        // runs only when it fails. Both fill the information answer that PlaceDevice reads.
        return transport.ReadBlocksAlt(block, protocol::InfoBlockAddress, 1) ||
               transport.ReadBlocks(block, protocol::InfoBlockAddress, 1);
    });
}

}  // namespace kestrix::device
