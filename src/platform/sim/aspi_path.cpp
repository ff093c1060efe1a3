// Executing an ASPI execute-SCSI request block against the reader slot at its adapter and
// target. Runs where the ASPI manager completes requests; the owner holds the machine's lock.

#include <algorithm>
#include <string>

#include "core/byte_order.h"
#include "platform/aspi_layout.h"
#include "platform/sim/request_paths.h"
#include "platform/sim/slot_commands.h"

namespace kestrix::sim {

using reader::DataDirection;
using reader::ReaderModel;
using reader::ScsiOutcome;
using reader::ScsiRequest;

namespace {

namespace aspi = platform::aspi;

// The SCSI status byte put in the target status when sense bytes are returned.
constexpr std::uint8_t TargetStatusCheckCondition = 0x02;

// The adapter status is always cleared; the caller chooses the completion status and the target
// status.
void Complete(std::span<std::uint8_t> block, std::uint8_t status, std::uint8_t targetStatus) {
    block[aspi::AdapterStatusOffset] = 0;
    block[aspi::TargetStatusOffset] = targetStatus;
    block[aspi::StatusOffset] = status;
}

}  // namespace

void ExecuteAspiRequest(Machine& machine, std::span<std::uint8_t> block) {
    // A short block gets only its status byte written, and only when the block reaches that byte.
    if (block.size() < aspi::RequestBlockSize) {
        machine.Reject("ASPI: request block of " + std::to_string(block.size()) +
                       " bytes, expected 256");
        if (block.size() > aspi::StatusOffset)
            block[aspi::StatusOffset] = aspi::StatusInvalidCommand;
        return;
    }
    const std::uint8_t adapter = block[aspi::AdapterOffset];
    const std::uint8_t target = block[aspi::TargetOffset];
    // "ASPI 0:1", at most "ASPI 255:255": short enough to need no allocation.
    const std::string via = "ASPI " + std::to_string(adapter) + ":" + std::to_string(target);
    // Records the problem with its ASPI address and completes with invalid-command status. It
    // returns void, so `return refuse(...)` ends the request.
    const auto refuse = [&](const std::string& problem) {
        machine.Reject(via + ": " + problem);
        Complete(block, aspi::StatusInvalidCommand, 0);
    };

    if (block[aspi::CommandOffset] != aspi::ExecuteScsiCommand)
        return refuse("command code " + std::to_string(block[aspi::CommandOffset]) +
                      " is not execute-SCSI (2)");
    const std::uint8_t flags = block[aspi::FlagsOffset];
    const std::uint8_t lun = block[aspi::LunOffset];
    const std::uint32_t bufferLength = core::GetLe32(block, aspi::BufferLengthOffset);
    const std::uint32_t bufferAddress = core::GetLe32(block, aspi::BufferAddressOffset);
    const std::uint8_t senseLength = block[aspi::SenseLengthOffset];
    const std::uint8_t cdbLength = block[aspi::CdbLengthOffset];

    if (cdbLength == 0 || cdbLength > aspi::CdbCapacity)
        return refuse("CDB length " + std::to_string(cdbLength));
    // The sense area must end inside the 256-byte block.
    if (aspi::SenseAreaOffset + senseLength > aspi::RequestBlockSize)
        return refuse("sense length " + std::to_string(senseLength) + " does not fit the block");
    const bool in = (flags & aspi::FlagDataIn) != 0;
    const bool out = (flags & aspi::FlagDataOut) != 0;
    // Neither flag leaves the direction to the target when there is a buffer.
    if (in && out) return refuse("flags ask for data in and out at once");
    // A data-out buffer is only read, so a buffer pinned read-only serves; one that receives
    // data (or whose direction the target decides) must be writable.
    std::span<std::uint8_t> writable;
    std::span<const std::uint8_t> readable;
    // A zero-length buffer is never resolved, so its address is not checked.
    if (bufferLength > 0) {
        if (out) {
            readable = machine.Memory().ResolveForReading(bufferAddress, bufferLength);
        } else {
            writable = machine.Memory().Resolve(bufferAddress, bufferLength);
            readable = writable;
        }
        // Anything short of the full length at that address is refused.
        if (readable.size() != bufferLength)
            return refuse("no data buffer of " + std::to_string(bufferLength) +
                          " bytes at its address");
    }

    const auto slot = machine.SlotAtAspi(adapter, target);
    // A nonzero LUN or an unknown address completes with an error but is not recorded as a
    // rejection.
    if (!slot || lun != 0) {
        // Nothing answers at this address.
        Complete(block, aspi::StatusError, 0);
        return;
    }

    ScsiRequest scsi;
    // The CDB is a view into the block, not a copy.
    scsi.cdb = std::span<const std::uint8_t>(block).subspan(aspi::CdbOffset, cdbLength);
    scsi.transferLength = bufferLength;
    scsi.direction = in                 ? DataDirection::In
                     : out              ? DataDirection::Out
                     : bufferLength > 0 ? DataDirection::Unspecified
                                        : DataDirection::None;
    // An unspecified direction gets both spans, over the same writable memory.
    if (in || scsi.direction == DataDirection::Unspecified) scsi.dataIn = writable;
    if (out || scsi.direction == DataDirection::Unspecified) scsi.dataOut = readable;

    const ScsiOutcome outcome = ExecuteOnReader(machine, *slot, scsi, via);
    switch (outcome.kind) {
        case ScsiOutcome::Kind::Good: {
            const ReaderModel& reader = machine.Readers()[slot->reader];
            // The reader model may give a command-specific ASPI status; otherwise the status is
            // StatusCompleted.
            const auto status =
                outcome.command ? reader.AspiStatusOf(*outcome.command) : std::nullopt;
            Complete(block, status.value_or(aspi::StatusCompleted), 0);
            break;
        }
        case ScsiOutcome::Kind::CheckCondition: {
            // Copies the smaller of the requested and the produced sense: 14 requested with 18
            // produced copies 14.
            const std::size_t n = std::min<std::size_t>(senseLength, outcome.sense.size());
            std::copy_n(outcome.sense.begin(), n, block.begin() + aspi::SenseAreaOffset);
            Complete(block, aspi::StatusError, TargetStatusCheckCondition);
            break;
        }
        case ScsiOutcome::Kind::TransportFailure: {
            const auto& faults = machine.Readers()[slot->reader].Config().faults;
            // The target status comes from the reader's fault configuration, and is 0 when none is
            // set.
            Complete(block, aspi::StatusError, faults.scsiStatus.value_or(0));
            break;
        }
    }
}

}  // namespace kestrix::sim
