#pragma once

#include <cstdint>
#include <vector>

#include "gadget/bot_wrappers.h"
#include "gadget/bulk_pipes.h"
#include "gadget/logical_units.h"

// The device side of the Bulk-Only Transport: reads a command block wrapper, moves the data
// the way the host announced, hands the command to the logical units and answers with a
// status wrapper. Where host and device disagree about the data it follows the transport's
// thirteen cases: less data than announced is padded and reported as residue, data the
// device does not want is taken and dropped, more data than announced or the wrong
// direction is a phase error, and a wrapper that is not valid and meaningful halts both
// bulk endpoints until the host resets the device.
namespace kestrix::gadget {

enum class ServeResult : std::uint8_t {
    Served,           // one command, up to and including its status wrapper
    WaitingForReset,  // the endpoints are halted; nothing is read until Reset()
    Reset,            // a reset cut the command short
    Gone,             // the host went away, or the device is stopping
};

// One served command, for the log.
struct CommandRecord {
    CommandBlockWrapper wrapper;
    CbwProblem problem = CbwProblem::None;
    CommandStatus status = CommandStatus::Passed;
    std::uint32_t residue = 0;
};

class BotDevice {
  public:
    BotDevice(LogicalUnits& units, BulkPipes& pipes) : units_(units), pipes_(pipes) {}

    [[nodiscard]] ServeResult ServeNext();

    // Bulk-Only Mass Storage Reset: the device drops what it was doing, lifts the halts and
    // waits for the next command block wrapper.
    void Reset();

    [[nodiscard]] bool AwaitsReset() const { return awaitingReset_; }
    // The answer to Get Max LUN.
    [[nodiscard]] std::uint8_t MaxLun() const;
    [[nodiscard]] const CommandRecord& LastCommand() const { return last_; }

  private:
    ServeResult ServeDataIn(const CommandBlockWrapper& wrapper, const DataPlan& plan);
    ServeResult ServeDataOut(const CommandBlockWrapper& wrapper, const DataPlan& plan);
    ServeResult Finish(const CommandBlockWrapper& wrapper, std::uint32_t residue,
                       CommandStatus status);
    // Sends `data`, then zeros, `total` bytes in all.
    PipeStatus SendPadded(const std::vector<std::uint8_t>& data, std::uint32_t total);
    // Receives `total` bytes; keeps the first `keep` of them in `kept`.
    PipeStatus ReceiveData(std::uint32_t total, std::uint32_t keep,
                           std::vector<std::uint8_t>& kept);

    LogicalUnits& units_;
    BulkPipes& pipes_;
    bool awaitingReset_ = false;
    CommandRecord last_;
};

[[nodiscard]] ServeResult ResultOf(PipeStatus status);

}  // namespace kestrix::gadget
