/*
 * Decides from a command block alone, before any data moves, whether the reader's firmware takes
 * it, whether the firmware refuses its form, and which way and how far its data phase goes. The
 * three public functions share IsVendorFamily's opcode test. DataPhaseOf runs BlockFormProblem
 * before anything else on a vendor block, so a refused block reports no data phase, and both
 * functions look the command up with CommandOf.
 */
#include "reader/data_phase.h"

#include <algorithm>
#include <array>

#include "reader/hex_text.h"
#include "reader/info_block.h"

namespace kestrix::reader {

namespace {

using namespace protocol::cdb;
using protocol::info_layout::BlockSize;

constexpr std::size_t InquiryAllocationOffset = InquiryLengthOffset;
constexpr std::size_t IspUnitsOffset = UnitsOffset;
constexpr std::size_t VendorCdbLength = protocol::CdbSize;

// One fixed byte a vendor subcommand must carry: for a block whose second byte is `sub`, the byte
// at `offset` must equal `value`.
struct FlagByte {
    std::uint8_t sub;
    std::size_t offset;
    std::uint8_t value;
};
// 06 05 00 00 00 00 00 00 80 ..., 06 BF 00 00 08 ... and 06 B0 00 00 08 ...
constexpr std::array<FlagByte, 3> VendorFlagBytes = {{
    {SubReadDeviceInfo, ReadDeviceInfoFlagOffset, ReadDeviceInfoFlag},
    {SubJumpToIsp, IspSelectOffset, IspSelect},
    {SubGetIspStatus, IspSelectOffset, IspSelect},
}};

bool IsVendorFamily(std::span<const std::uint8_t> cdb) {
    return !cdb.empty() && (cdb[0] == VendorOperation || cdb[0] == DriverOperation);
}

}  // namespace

bool GoesToFirmware(std::span<const std::uint8_t> cdb) {
    return !cdb.empty() && (cdb[0] == InquiryOperation || IsVendorFamily(cdb));
}

std::string BlockFormProblem(std::span<const std::uint8_t> cdb) {
    if (!IsVendorFamily(cdb) || !CommandOf(cdb)) return {};
    const std::string name = FormatHexBytes(cdb.first(2));
    if (cdb.size() != VendorCdbLength)
        return "vendor command " + name + " in a block of " + std::to_string(cdb.size()) +
               " bytes, needs " + std::to_string(VendorCdbLength);
    // Blocks of the other vendor family pass on their length alone; only this family's subcommands
    // are matched against VendorFlagBytes.
    if (cdb[0] != VendorOperation) return {};
    for (const FlagByte& flag : VendorFlagBytes) {
        if (cdb[1] == flag.sub && cdb[flag.offset] != flag.value)
            return "vendor command " + name + " without its flag byte " +
                   FormatHexByte(flag.value) + " at " + std::to_string(flag.offset);
    }
    return {};
}

DataPhase DataPhaseOf(std::span<const std::uint8_t> cdb) {
    if (cdb.empty()) return {};
    if (cdb[0] == InquiryOperation) {
        // A zero allocation length, or a block too short to hold that byte, means no data phase.
        // Otherwise the host gets at most StandardInquirySize bytes, so an allocation of 96 gives
        // 36 and one of 20 gives 20.
        if (cdb.size() <= InquiryAllocationOffset || cdb[InquiryAllocationOffset] == 0) return {};
        return {DataDirection::In,
                std::min<std::uint32_t>(cdb[InquiryAllocationOffset],
                                        static_cast<std::uint32_t>(StandardInquirySize))};
    }
    if (!IsVendorFamily(cdb) || cdb.size() < 2 || !BlockFormProblem(cdb).empty()) return {};
    const auto command = CommandOf(cdb);
    if (!command) return {};
    switch (*command) {
        case Command::ReadDeviceInfo:
            return {DataDirection::In, static_cast<std::uint32_t>(protocol::DeviceInfoBlockSize)};
        case Command::GetIspStatus:
        case Command::GetDeviceCount:
        case Command::GetSlotCount:
            return {DataDirection::In, 1};
        case Command::ReadBlocks:
        case Command::ReadBlocksAlt:
            return {DataDirection::In, static_cast<std::uint32_t>(BlockSize)};
        case Command::WriteIspBlock: {
            // A units byte of 0 still moves one block, so 3 means three BlockSize blocks and 0
            // means one.
            const std::uint32_t units = cdb.size() > IspUnitsOffset ? cdb[IspUnitsOffset] : 1;
            return {DataDirection::Out,
                    std::max<std::uint32_t>(units, 1) * static_cast<std::uint32_t>(BlockSize)};
        }
        default:  // the jump into ISP mode moves no data
            return {};
    }
}

}  // namespace kestrix::reader
