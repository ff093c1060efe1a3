#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gadget/bot_wrappers.h"

// The seam between the Bulk-Only Transport and what answers the commands: the transport asks
// what a command means to move before any data moves, then runs it with what it may move.
namespace kestrix::gadget {

// The data a command means to move: its direction and length, from the command block alone
// (the host's announcement is the transport's business: it pads or cuts and reports residue).
struct DataPlan {
    Flow flow = Flow::None;
    std::uint32_t length = 0;
};

struct UnitResult {
    // PhaseError: the command broke down below SCSI (the transport reports a phase error).
    CommandStatus status = CommandStatus::Passed;
    std::vector<std::uint8_t> dataIn;  // at most the length the command was granted
};

class LogicalUnits {
  public:
    virtual ~LogicalUnits() = default;

    [[nodiscard]] virtual std::size_t Count() const = 0;
    [[nodiscard]] virtual DataPlan Plan(std::uint8_t lun,
                                        std::span<const std::uint8_t> cdb) const = 0;
    // `granted` is the plan cut to what the host allows; `dataOut` holds the data received.
    [[nodiscard]] virtual UnitResult Execute(std::uint8_t lun, std::span<const std::uint8_t> cdb,
                                             const DataPlan& granted,
                                             std::span<const std::uint8_t> dataOut) = 0;
};

}  // namespace kestrix::gadget
