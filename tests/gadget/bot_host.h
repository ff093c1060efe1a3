#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gadget/bot_device.h"
#include "gadget/reader_units.h"
#include "scripted_pipes.h"

// A simulated reader behind the Bulk-Only device, and a host that runs one command at a
// time through it and reads back the data, the status wrapper and the halts.
namespace kestrix::gadget::test {

struct Exchange {
    ServeResult result = ServeResult::Gone;
    Bytes dataIn;  // everything sent before the status wrapper
    std::optional<std::uint32_t> tag;
    std::uint32_t residue = 0;
    std::optional<CommandStatus> status;  // empty: no status wrapper came
    std::vector<std::string> events;
};

[[nodiscard]] reader::Reader ReaderWithSlots(std::size_t slots);

class BotHost {
  public:
    explicit BotHost(reader::Reader reader, PowerOn powerOn = PowerOn::Configured);

    // Sends a command block wrapper (and `dataOut` as the data transfer, when given) and
    // lets the device serve it.
    Exchange Run(Bytes cdb, Flow flow, std::uint32_t length, Bytes dataOut = {},
                 std::uint8_t lun = 0);
    // Sends raw bytes as a command block wrapper.
    Exchange RunRaw(Bytes wrapper);
    // The sense REQUEST SENSE reports now: key, ASC, ASCQ as "02/3a/00".
    std::string Sense(std::uint8_t lun = 0);

    [[nodiscard]] ReaderUnits& Units() { return *units_; }
    [[nodiscard]] BotDevice& Device() { return *device_; }
    [[nodiscard]] ScriptedPipes& Pipes() { return pipes_; }

  private:
    Exchange Collect(ServeResult result, std::size_t sentBefore, std::size_t eventsBefore);

    std::unique_ptr<ReaderUnits> units_;
    ScriptedPipes pipes_;
    std::unique_ptr<BotDevice> device_;
    std::uint32_t nextTag_ = 0x1000;
};

[[nodiscard]] Bytes Cdb12(std::uint8_t opcode, std::uint8_t sub = 0);
// The vendor command blocks as a host sends them, flag bytes included.
[[nodiscard]] Bytes ReadDeviceInfoCdb();
[[nodiscard]] Bytes JumpToIspCdb();
[[nodiscard]] Bytes GetIspStatusCdb();

}  // namespace kestrix::gadget::test
