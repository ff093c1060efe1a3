#include "gadget/reader_units.h"

#include <algorithm>
#include <array>
#include <string>

#include "gadget/card_slot_commands.h"
#include "reader/hex_text.h"
#include "reader/info_block.h"
#include "reader/command_answer.h"

namespace kestrix::gadget {

namespace {

using namespace sim::firmware_cdb;

constexpr std::size_t InquiryAllocationOffset = 4;
constexpr std::size_t IspUnitsOffset = 6;
constexpr std::uint32_t IspUnitSize = 512;
constexpr std::size_t VendorCdbLength = 12;

constexpr std::size_t InfoFlagOffset = 8;
constexpr std::uint8_t InfoFlag = 0x80;
constexpr std::size_t IspFlagOffset = 4;
constexpr std::uint8_t IspFlag = 0x08;

struct FlagByte {
    std::uint8_t sub;
    std::size_t offset;
    std::uint8_t value;
};
// 06 05 00 00 00 00 00 00 80 ..., 06 BF 00 00 08 ... and 06 B0 00 00 08 ...
constexpr std::array<FlagByte, 3> VendorFlagBytes = {{
    {SubReadDeviceInfo, InfoFlagOffset, InfoFlag},
    {SubJumpToIsp, IspFlagOffset, IspFlag},
    {SubGetIspStatus, IspFlagOffset, IspFlag},
}};

bool GoesToFirmware(std::span<const std::uint8_t> cdb) {
    return !cdb.empty() && (cdb[0] == opcode::Inquiry || cdb[0] == opcode::Vendor ||
                            cdb[0] == opcode::VendorDriverFamily);
}

bool IsVendorFamily(std::span<const std::uint8_t> cdb) {
    return !cdb.empty() && (cdb[0] == opcode::Vendor || cdb[0] == opcode::VendorDriverFamily);
}

// The vendor commands the firmware knows; it refuses any other sub-command as an unknown
// operation, whatever the block looks like.
bool KnownVendorCommand(std::span<const std::uint8_t> cdb) {
    if (cdb.size() < 2) return false;
    if (cdb[0] == opcode::Vendor) {
        switch (cdb[1]) {
            case SubReadDeviceInfo:
            case SubJumpToIsp:
            case SubGetIspStatus:
            case SubWriteProgram:
            case SubWriteVerify:
                return true;
            default:
                return false;
        }
    }
    switch (cdb[1]) {
        case SubGetDeviceCount:
        case SubGetSlotCount:
        case SubReadBlocks:
        case SubReadBlocksAlt:
            return true;
        default:
            return false;
    }
}

// Why the firmware refuses a block of one of its own vendor commands before running it
// (empty when it runs it): every such block is 12 bytes, and three of them carry a fixed
// flag byte.
std::string MalformedVendorBlock(std::span<const std::uint8_t> cdb) {
    if (!IsVendorFamily(cdb) || !KnownVendorCommand(cdb)) return {};
    const std::string name = sim::FormatHexBytes(cdb.first(2));
    if (cdb.size() != VendorCdbLength)
        return "vendor command " + name + " in a block of " + std::to_string(cdb.size()) +
               " bytes, needs " + std::to_string(VendorCdbLength);
    if (cdb[0] != opcode::Vendor) return {};
    for (const FlagByte& flag : VendorFlagBytes) {
        if (cdb[1] == flag.sub && cdb[flag.offset] != flag.value)
            return "vendor command " + name + " without its flag byte " +
                   sim::FormatHexByte(flag.value) + " at " + std::to_string(flag.offset);
    }
    return {};
}

// The direction of a firmware command and the length of its answer (the data it means to
// move); a block the firmware refuses moves nothing.
DataPlan FirmwareCommandShape(std::span<const std::uint8_t> cdb) {
    if (cdb[0] == opcode::Inquiry) {
        if (cdb.size() <= InquiryAllocationOffset || cdb[InquiryAllocationOffset] == 0) return {};
        return {Flow::In,
                std::min<std::uint32_t>(cdb[InquiryAllocationOffset], sim::StandardInquirySize)};
    }
    if (cdb.size() < 2 || !MalformedVendorBlock(cdb).empty()) return {};
    if (cdb[0] == opcode::Vendor) {
        switch (cdb[1]) {
            case SubReadDeviceInfo:
                return {Flow::In, sim::InfoBlockSize};
            case SubGetIspStatus:
                return {Flow::In, 1};
            case SubWriteProgram:
            case SubWriteVerify: {
                const std::uint32_t units = cdb.size() > IspUnitsOffset ? cdb[IspUnitsOffset] : 1;
                return {Flow::Out, std::max<std::uint32_t>(units, 1) * IspUnitSize};
            }
            default:  // the jump into ISP mode moves no data; the firmware refuses the rest
                return {};
        }
    }
    switch (cdb[1]) {
        case SubGetDeviceCount:
        case SubGetSlotCount:
            return {Flow::In, 1};
        case SubReadBlocks:
        case SubReadBlocksAlt:
            return {Flow::In, sim::BlockSize};
        default:
            return {};
    }
}

sim::DataDirection DirectionOf(Flow flow) {
    switch (flow) {
        case Flow::In:
            return sim::DataDirection::In;
        case Flow::Out:
            return sim::DataDirection::Out;
        case Flow::None:
            break;
    }
    return sim::DataDirection::None;
}

SenseData SenseOf(const std::array<std::uint8_t, sim::SenseDataSize>& bytes) {
    SenseData data{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), data.size()), data.begin());
    return data;
}

}  // namespace

ReaderUnits::MakeResult ReaderUnits::Make(sim::Reader reader, PowerOn powerOn) {
    if (reader.slots.size() > MaxLogicalUnits)
        return {nullptr, "the reader has " + std::to_string(reader.slots.size()) +
                             " slots; a Bulk-Only device has at most 16 logical units"};
    sim::World world;
    world.devices.push_back(std::move(reader));
    std::unique_ptr<ReaderUnits> units(new ReaderUnits(std::move(world)));
    if (powerOn == PowerOn::FromFlash) units->machine_.Readers().front().Replug();
    return {std::move(units), {}};
}

ReaderUnits::ReaderUnits(sim::World world)
    : machine_(std::move(world), memory_), pendingSense_(machine_.Readers().front().SlotCount()) {}

std::size_t ReaderUnits::Count() const {
    return pendingSense_.size();
}

DataPlan ReaderUnits::Plan(std::uint8_t /*lun*/, std::span<const std::uint8_t> cdb) const {
    if (!GoesToFirmware(cdb)) return PlanCardSlotCommand(cdb);
    // An answer is as long as the firmware has it; the transport pads a longer transfer and
    // reports the difference as residue. An ISP block is as long as its command block says.
    return FirmwareCommandShape(cdb);
}

UnitResult ReaderUnits::Execute(std::uint8_t lun, std::span<const std::uint8_t> cdb,
                                const DataPlan& granted, std::span<const std::uint8_t> dataOut) {
    std::optional<SenseData>& pending = pendingSense_.at(lun);
    if (!GoesToFirmware(cdb)) {
        CardSlotResult outcome = ExecuteCardSlotCommand(cdb, granted, pending);
        pending = outcome.sense;
        return std::move(outcome.result);
    }
    if (const std::string problem = MalformedVendorBlock(cdb); !problem.empty()) {
        machine_.Reject("LUN " + std::to_string(lun) + ": " + problem);
        pending = MakeSense(sense::KeyIllegalRequest, sense::AscInvalidFieldInCdb);
        UnitResult refused;
        refused.status = CommandStatus::Failed;
        return refused;
    }

    std::vector<std::uint8_t> dataIn(granted.flow == Flow::In ? granted.length : 0);
    sim::ScsiRequest request;
    request.cdb = cdb;
    request.direction = DirectionOf(granted.flow);
    request.transferLength = granted.flow == Flow::None ? 0 : granted.length;
    request.dataIn = dataIn;
    if (granted.flow == Flow::Out) request.dataOut = dataOut.first(granted.length);
    const std::string via = "LUN " + std::to_string(lun);
    const sim::ScsiOutcome outcome =
        sim::ExecuteOnReader(machine_, sim::SlotRef{0, lun}, request, via);

    UnitResult result;
    pending.reset();
    switch (outcome.kind) {
        case sim::ScsiOutcome::Kind::Good:
            dataIn.resize(std::min<std::size_t>(outcome.transferred, dataIn.size()));
            result.dataIn = std::move(dataIn);
            break;
        case sim::ScsiOutcome::Kind::CheckCondition:
            result.status = CommandStatus::Failed;
            pending = SenseOf(outcome.sense);
            break;
        case sim::ScsiOutcome::Kind::TransportFailure:
            // A rehearsed failure. With a configured SCSI status the command ends in a
            // check condition with hardware-error sense (a Bulk-Only status carries no SCSI
            // status of its own); without, it breaks down on the bus: a phase error.
            if (Model().Config().faults.scsiStatus) {
                result.status = CommandStatus::Failed;
                pending = MakeSense(sense::KeyHardwareError, 0);
            } else {
                result.status = CommandStatus::PhaseError;
            }
            break;
    }
    return result;
}

}  // namespace kestrix::gadget
