#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// What drive-letter discovery found at one present letter, kept for the front ends: they name
// the drives that are not card readers, and why, when no reader was found.
namespace kestrix::device {

inline constexpr std::size_t InquiryIdentityLength = 28;  // vendor 8, product 16, revision 4

enum class ProbeOutcome {
    Reader,               // identified and placed in the table
    OpenFailed,           // the drive could not be opened
    NoInquiryAnswer,      // INQUIRY failed; nothing else was sent
    OtherIdentity,        // the inquiry identity is not a reader's; nothing else was sent
    NoInformationAnswer,  // the identity matched, the information command failed
    NoPlace,              // a reader, but the table had no room for it
};

struct DriveProbe {
    std::uint8_t letter = 0;
    ProbeOutcome outcome = ProbeOutcome::OpenFailed;
    // INQUIRY bytes 8 to 35 when the drive answered it, else zeros.
    std::array<std::uint8_t, InquiryIdentityLength> identity{};
};

}  // namespace kestrix::device
