#include "gadget/reader_units.h"

#include <algorithm>
#include <array>
#include <string>

#include "gadget/card_slot_commands.h"
#include "platform/sim/world/world.h"
#include "platform/sim/world/world_defaults.h"
#include "reader/command_answer.h"
#include "reader/data_phase.h"

namespace kestrix::gadget {

namespace {

DataPlan PlanOf(const reader::DataPhase& phase) {
    switch (phase.direction) {
        case reader::DataDirection::In:
            return {Flow::In, phase.length};
        case reader::DataDirection::Out:
            return {Flow::Out, phase.length};
        case reader::DataDirection::None:
        case reader::DataDirection::Unspecified:
            break;
    }
    return {};
}

reader::DataDirection DirectionOf(Flow flow) {
    switch (flow) {
        case Flow::In:
            return reader::DataDirection::In;
        case Flow::Out:
            return reader::DataDirection::Out;
        case Flow::None:
            break;
    }
    return reader::DataDirection::None;
}

// The reader as a world holding it alone would have it: a reader without slots has one.
reader::Reader WithDefaults(reader::Reader config) {
    sim::World world;
    world.devices.push_back(std::move(config));
    sim::FillWorldDefaults(world);
    return std::move(world.devices.front());
}

}  // namespace

ReaderUnits::MakeResult ReaderUnits::Make(reader::Reader config, PowerOn powerOn) {
    if (config.slots.size() > MaxLogicalUnits)
        return {nullptr, "the reader has " + std::to_string(config.slots.size()) +
                             " slots; a Bulk-Only device has at most 16 logical units"};
    std::unique_ptr<ReaderUnits> units(new ReaderUnits(WithDefaults(std::move(config))));
    if (powerOn == PowerOn::FromFlash) units->model_.Replug();
    return {std::move(units), {}};
}

ReaderUnits::ReaderUnits(reader::Reader config)
    : model_(std::move(config)), pendingSense_(model_.SlotCount()) {}

std::size_t ReaderUnits::Count() const {
    return pendingSense_.size();
}

DataPlan ReaderUnits::Plan(std::uint8_t /*lun*/, std::span<const std::uint8_t> cdb) const {
    if (!reader::GoesToFirmware(cdb)) return PlanCardSlotCommand(cdb);
    // An answer is as long as the firmware has it; the transport pads a longer transfer and
    // reports the difference as residue. An ISP block is as long as its command block says.
    return PlanOf(reader::DataPhaseOf(cdb));
}

UnitResult ReaderUnits::Execute(std::uint8_t lun, std::span<const std::uint8_t> cdb,
                                const DataPlan& granted, std::span<const std::uint8_t> dataOut) {
    std::optional<SenseData>& pending = pendingSense_.at(lun);
    if (!reader::GoesToFirmware(cdb)) {
        CardSlotResult outcome = ExecuteCardSlotCommand(cdb, granted, pending);
        pending = outcome.sense;
        return std::move(outcome.result);
    }
    const std::string via = "LUN " + std::to_string(lun);
    if (const std::string problem = reader::BlockFormProblem(cdb); !problem.empty()) {
        rejections_.Add(via + ": " + problem);
        pending = MakeSense(sense::KeyIllegalRequest, sense::AscInvalidFieldInCdb);
        UnitResult refused;
        refused.status = CommandStatus::Failed;
        return refused;
    }

    std::vector<std::uint8_t> dataIn(granted.flow == Flow::In ? granted.length : 0);
    reader::ScsiRequest request;
    request.cdb = cdb;
    request.direction = DirectionOf(granted.flow);
    request.transferLength = granted.flow == Flow::None ? 0 : granted.length;
    request.dataIn = dataIn;
    if (granted.flow == Flow::Out) request.dataOut = dataOut.first(granted.length);
    const reader::AnswerContext context{
        // The reader is the only device its driver serves, unless a fault says otherwise.
        .reportedDeviceCount = model_.Config().faults.deviceCount.value_or(1),
        .via = via,
        .reject = [this](std::string text) { rejections_.Add(std::move(text)); },
    };
    const reader::ScsiOutcome outcome = reader::Answer(model_, request, context);

    UnitResult result;
    pending.reset();
    switch (outcome.kind) {
        case reader::ScsiOutcome::Kind::Good:
            dataIn.resize(std::min<std::size_t>(outcome.transferred, dataIn.size()));
            result.dataIn = std::move(dataIn);
            break;
        case reader::ScsiOutcome::Kind::CheckCondition:
            result.status = CommandStatus::Failed;
            pending = outcome.sense;
            break;
        case reader::ScsiOutcome::Kind::TransportFailure:
            // A rehearsed failure. With a configured SCSI status the command ends in a
            // check condition with hardware-error sense (a Bulk-Only status carries no SCSI
            // status of its own); without, it breaks down on the bus: a phase error.
            if (model_.Config().faults.scsiStatus) {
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
