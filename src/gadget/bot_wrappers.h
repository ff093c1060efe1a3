#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The two wrappers of the Bulk-Only Transport: the 31-byte command block wrapper the host
// sends on bulk-out before every command, and the 13-byte status wrapper the device answers
// with on bulk-in after it. Both are little-endian and read and written field by field.
namespace kestrix::gadget {

namespace cbw {
inline constexpr std::size_t Size = 31;
inline constexpr std::uint32_t Signature = 0x43425355;  // "USBC"
inline constexpr std::size_t SignatureOffset = 0;       // 4 bytes
inline constexpr std::size_t TagOffset = 4;             // 4 bytes, echoed in the status
inline constexpr std::size_t TransferLengthOffset = 8;  // 4 bytes
inline constexpr std::size_t FlagsOffset = 12;          // bit 7: data-in; bits 0-6 reserved
inline constexpr std::size_t LunOffset = 13;            // bits 0-3; bits 4-7 reserved
inline constexpr std::size_t CbLengthOffset = 14;       // bits 0-4; bits 5-7 reserved
inline constexpr std::size_t CbOffset = 15;             // 16 bytes, the first CbLength used
inline constexpr std::size_t MaxCbLength = 16;
inline constexpr std::uint8_t FlagDataIn = 0x80;
}  // namespace cbw

namespace csw {
inline constexpr std::size_t Size = 13;
inline constexpr std::uint32_t Signature = 0x53425355;  // "USBS"
inline constexpr std::size_t SignatureOffset = 0;       // 4 bytes
inline constexpr std::size_t TagOffset = 4;             // 4 bytes
inline constexpr std::size_t ResidueOffset = 8;         // 4 bytes
inline constexpr std::size_t StatusOffset = 12;         // 1 byte
}  // namespace csw

// Which way the host means to move the data of a command.
enum class Flow : std::uint8_t { None, In, Out };

enum class CommandStatus : std::uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

// Why a command block wrapper is not served. The first two make it invalid, the others
// leave it valid but not meaningful; the device treats all alike.
enum class CbwProblem : std::uint8_t {
    None,
    WrongLength,
    BadSignature,
    ReservedBitsSet,
    LunOutOfRange,
    BadCbLength,
};

struct CommandBlockWrapper {
    std::uint32_t tag = 0;
    std::uint32_t transferLength = 0;
    Flow flow = Flow::None;  // None when transferLength is 0, whatever the flag says
    std::uint8_t lun = 0;
    std::array<std::uint8_t, cbw::MaxCbLength> cb{};
    std::uint8_t cbLength = 0;

    [[nodiscard]] std::span<const std::uint8_t> Cdb() const { return {cb.data(), cbLength}; }
};

struct CbwCheck {
    CbwProblem problem = CbwProblem::None;
    CommandBlockWrapper wrapper;  // meaningful only without a problem
};

// Reads one transfer received on bulk-out as a command block wrapper for a device with
// `lunCount` logical units.
[[nodiscard]] CbwCheck ParseCbw(std::span<const std::uint8_t> transfer, std::size_t lunCount);

[[nodiscard]] std::array<std::uint8_t, cbw::Size> EncodeCbw(const CommandBlockWrapper& wrapper);

[[nodiscard]] std::array<std::uint8_t, csw::Size> EncodeCsw(std::uint32_t tag,
                                                            std::uint32_t residue,
                                                            CommandStatus status);

[[nodiscard]] const char* CbwProblemText(CbwProblem problem);

}  // namespace kestrix::gadget
