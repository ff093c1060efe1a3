// The port drivers' two request dialects. Dialect A (code 0x41): 16-byte function-coded
// requests. Dialect B (code 0x42): the 16-byte request for the two counts, and a 40-byte
// request that carries a CDB. Answers go through the buffer address in the request.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/hex_text.h"
#include "platform/sim/request_paths.h"
#include "platform/sim/slot_commands.h"
#include "protocol/port_driver_request.h"
#include "protocol/vendor_commands.h"

namespace kestrix::sim {

using protocol::IspWriteMode;
using protocol::info_layout::BlockSize;
using reader::Command;
using reader::CommandName;
using reader::DataDirection;
using reader::ReaderModel;
using reader::ScsiOutcome;
using reader::ScsiRequest;

namespace {

namespace request = protocol::port_request;
namespace dialect_a = protocol::port_driver_a;
namespace dialect_b = protocol::port_driver_b;

constexpr std::size_t ShortRequestSize = request::RequestSize;
constexpr std::size_t CdbRequestSize = request::CdbRequestSize;
constexpr std::size_t CountAnswerSize = request::CountAnswerSize;
constexpr std::size_t RevisionSize = request::RevisionAnswerSize;
constexpr std::uint32_t MaxIspLength = protocol::MaxIspBlockLength;

// Serves one port-driver request. It holds the machine, the driver name that prefixes every
// rejection, and a reference to the caller's byte count, which each successful answer sets. Refuse
// records a rejection with the machine and returns false, so a refused request and a failed driver
// call look the same to the caller.
class PortRequest {
  public:
    PortRequest(Machine& machine, std::string_view driver, std::uint32_t& bytesReturned)
        : machine_(machine), driver_(driver), bytesReturned_(bytesReturned) {}

    bool Refuse(const std::string& problem) {
        machine_.Reject(std::string(driver_) + ": " + problem);
        return false;
    }

    // The memory a request names; refuses the request when it is not there.
    std::span<std::uint8_t> Buffer(std::uint32_t address, std::size_t length,
                                   std::string_view what) {
        // A range that resolves shorter than asked, or a zero length, is recorded as a rejection.
        // A zero length returns an empty span, and callers treat an empty span as failure.
        const auto buffer = machine_.Memory().Resolve(address, length);
        if (buffer.size() != length || length == 0)
            (void)Refuse(std::string(what) + ": no buffer of " + std::to_string(length) +
                         " bytes at address " + core::PrefixedHex(address));
        return length == 0 ? std::span<std::uint8_t>{} : buffer;
    }

    // A device number past the configured readers gives null and records no rejection, so the
    // caller just fails the call.
    ReaderModel* Device(std::uint32_t number) {
        if (number >= machine_.Readers().size()) return nullptr;
        return &machine_.Readers()[number];
    }

    // The driver's count answers: byte 0 of an 8-byte buffer.
    bool Count(Command command, std::uint32_t device, std::uint32_t address) {
        // The answer buffer is resolved before any call is counted, so a missing buffer fails the
        // request without advancing a fault counter.
        const auto answer = Buffer(address, CountAnswerSize, CommandName(command));
        if (answer.empty()) return false;
        std::uint32_t count = 0;
        // The device count is counted on the first reader, when there is one, so fail rules for
        // GetDeviceCount live in that reader's configuration. The slot count is counted on the
        // addressed reader.
        if (command == Command::GetDeviceCount) {
            if (!machine_.Readers().empty() && machine_.Readers().front().CountCall(command))
                return false;
            count = machine_.ReportedDeviceCount();
        } else {
            ReaderModel* reader = Device(device);
            if (reader == nullptr || reader->CountCall(command)) return false;
            count = reader->ReportedSlotCount();
        }
        // All 8 bytes are zeroed and only byte 0 carries the count, truncated to its low byte: a
        // forced count of 300 is answered as 44.
        std::fill(answer.begin(), answer.end(), std::uint8_t{0});
        answer[0] = static_cast<std::uint8_t>(count);
        bytesReturned_ = CountAnswerSize;
        return true;
    }

    bool DialectA(std::span<const std::uint8_t> request) {
        if (request.size() != ShortRequestSize)
            return Refuse("dialect A request of " + std::to_string(request.size()) +
                          " bytes, expected 16");
        const std::uint32_t function = core::GetLe32(request, request::FunctionOffset);
        const std::uint32_t parameter = core::GetLe32(request, request::ParameterOffset);
        const std::uint32_t word = core::GetLe32(request, request::AddressingOffset);
        const std::uint32_t address = core::GetLe32(request, request::BufferAddressOffset);
        // The addressing word packs the device, the logical unit and a low count. For block
        // commands that count is the block count; for WriteIspBlock it is the write mode.
        const std::uint32_t device = request::AddressingDevice(word);
        const std::uint32_t unit = request::AddressingUnit(word);
        const std::uint32_t low = request::AddressingCount(word);

        // Count functions are served before the device and unit checks, so they need no valid
        // unit.
        switch (function) {
            case dialect_a::FunctionGetDeviceCount:
                return Count(Command::GetDeviceCount, 0, address);
            case dialect_a::FunctionGetSlotCount:
                return Count(Command::GetSlotCount, device, address);
            default:
                break;
        }

        std::optional<Command> command;
        switch (function) {
            case dialect_a::FunctionReadBlocks:
                command = Command::ReadBlocks;
                break;
            case dialect_a::FunctionReadBlocksAlt:
                command = Command::ReadBlocksAlt;
                break;
            case dialect_a::FunctionWriteBlocks:
                command = Command::WriteBlocks;
                break;
            case dialect_a::FunctionReadFirmwareRevision:
                command = Command::ReadFirmwareRevision;
                break;
            case dialect_a::FunctionJumpToIsp:
                command = Command::JumpToIsp;
                break;
            case dialect_a::FunctionGetIspStatus:
                command = Command::GetIspStatus;
                break;
            case dialect_a::FunctionWriteIspBlock:
                command = Command::WriteIspBlock;
                break;
            default:
                return Refuse("unknown dialect A function " + core::PrefixedHex(function));
        }
        const std::string name(CommandName(*command));
        // A missing device fails silently, like the driver; a unit beyond the reader's slots is
        // refused with a message.
        ReaderModel* reader = Device(device);
        if (reader == nullptr) return false;  // no such device: the driver fails the call
        if (unit >= reader->SlotCount())
            return Refuse(name + " for logical unit " + std::to_string(unit) + " of device " +
                          std::to_string(device) + ", which has " +
                          std::to_string(reader->SlotCount()) + " slot(s)");

        std::span<std::uint8_t> buffer;
        std::span<const std::uint8_t> block;  // the data of WriteIspBlock, only read
        switch (*command) {
            case Command::ReadBlocks:
            case Command::ReadBlocksAlt:
            case Command::WriteBlocks:
                if (low == 0) return Refuse(name + " of 0 blocks");
                // The length is computed in size_t so that a large block count cannot wrap in 32
                // bits. For example, low 3 asks for 3 × BlockSize bytes at the address.
                buffer = Buffer(address, std::size_t{low} * BlockSize, name);
                break;
            case Command::ReadFirmwareRevision:
                buffer = Buffer(address, RevisionSize, name);
                break;
            case Command::GetIspStatus:
                buffer = Buffer(address, 1, name);
                break;
            case Command::JumpToIsp:
                // The answer is not used; the driver writes it only where there is room.
                buffer = machine_.Memory().Resolve(address, 1);
                break;
            case Command::WriteIspBlock:
                // For WriteIspBlock, parameter is the block length, allowed from 1 to
                // MaxIspLength. Mode 0 programs and mode 1 verifies. The data is resolved
                // read-only and must be there in full.
                if (parameter == 0 || parameter > MaxIspLength)
                    return Refuse(name + " of length " + std::to_string(parameter));
                if (low > 1) return Refuse(name + " with mode " + std::to_string(low));
                block = machine_.Memory().ResolveForReading(address, parameter);
                if (block.size() != parameter)
                    return Refuse(name + ": no buffer of " + std::to_string(parameter) +
                                  " bytes at address " + core::PrefixedHex(address));
                break;
            default:
                break;
        }
        // The rejection for a missing buffer was already recorded by Buffer; this only fails the
        // call. JumpToIsp is exempt because its answer is optional.
        if (buffer.empty() && block.empty() && *command != Command::JumpToIsp) return false;

        // Calls are counted only after every check has passed, so a refused request never advances
        // the call number that a fail rule matches.
        if (reader->CountCall(*command)) return false;
        switch (*command) {
            case Command::ReadBlocks:
            case Command::ReadBlocksAlt:
                // For block commands, parameter is the block address. Only the reader decides
                // whether the address and count are served.
                if (!reader->ReadBlocks(parameter, low, buffer))
                    return Refuse(name + " of " + std::to_string(low) + " block(s) at " +
                                  core::PrefixedHex(parameter));
                // A block read reports the whole buffer. WriteBlocks below leaves the byte count
                // untouched.
                bytesReturned_ = static_cast<std::uint32_t>(buffer.size());
                return true;
            case Command::WriteBlocks:
                if (!reader->WriteBlocks(parameter, low, buffer))
                    return Refuse(name + " of " + std::to_string(low) + " block(s) at " +
                                  core::PrefixedHex(parameter));
                return true;
            case Command::ReadFirmwareRevision:
                std::copy(reader->RevisionRecord().begin(), reader->RevisionRecord().end(),
                          buffer.begin());
                bytesReturned_ = RevisionSize;
                return true;
            case Command::JumpToIsp:
                reader->JumpToIsp();
                // The byte written is the reader's status after the jump.
                if (!buffer.empty()) buffer[0] = reader->Current().status;
                return true;
            case Command::GetIspStatus:
                buffer[0] = reader->IspStatus();
                bytesReturned_ = 1;
                return true;
            case Command::WriteIspBlock:
                // This dialect always passes ROM select code 0.
                if (!reader->WriteIspBlock(
                        block, low == 0 ? IspWriteMode::Program : IspWriteMode::Verify, 0))
                    return Refuse(name + " while no ISP loader runs");
                return true;
            default:
                return false;
        }
    }

    // The two request shapes are told apart by size alone. A 16-byte request may only ask for a
    // count; a 40-byte request may only execute a CDB.
    bool DialectB(std::span<const std::uint8_t> request) {
        if (request.size() == ShortRequestSize) {
            const std::uint32_t function = core::GetLe32(request, request::FunctionOffset);
            const std::uint32_t device =
                request::AddressingDevice(core::GetLe32(request, request::AddressingOffset));
            const std::uint32_t address = core::GetLe32(request, request::BufferAddressOffset);
            if (function == dialect_b::FunctionGetDeviceCount)
                return Count(Command::GetDeviceCount, 0, address);
            if (function == dialect_b::FunctionGetSlotCount)
                return Count(Command::GetSlotCount, device, address);
            return Refuse("dialect B 16-byte request with function " + core::PrefixedHex(function) +
                          ", expected 1 or 2");
        }
        if (request.size() != CdbRequestSize)
            return Refuse("dialect B request of " + std::to_string(request.size()) +
                          " bytes, expected 16 or 40");
        const std::uint32_t function = core::GetLe32(request, request::CdbFunctionOffset);
        const std::uint32_t device = core::GetLe32(request, request::DeviceOffset);
        const std::uint32_t target = core::GetLe32(request, request::TargetOffset);
        const std::uint32_t direction = core::GetLe32(request, request::DirectionOffset);
        const std::uint32_t length = core::GetLe32(request, request::TransferLengthOffset);
        const std::uint32_t address = core::GetLe32(request, request::CdbBufferAddressOffset);
        if (function != dialect_b::FunctionExecuteCdb)
            return Refuse("dialect B 40-byte request with function " + core::PrefixedHex(function) +
                          ", expected 3");
        using request::Direction;
        const auto wire = [](Direction d) { return static_cast<std::uint32_t>(d); };
        // Direction values are checked on the wire: anything above Out is refused, and None with a
        // non-zero length is refused.
        if (direction > wire(Direction::Out))
            return Refuse("dialect B data direction " + std::to_string(direction));
        if (direction == wire(Direction::None) && length != 0)
            return Refuse("dialect B transfer of " + std::to_string(length) +
                          " bytes without a direction");
        std::span<std::uint8_t> buffer;
        // A zero-length transfer resolves no buffer, so its address is ignored. The buffer is
        // resolved before the device lookup, so a bad buffer is refused even for a missing device.
        if (length > 0) {
            buffer = Buffer(address, length, "dialect B CDB request");
            if (buffer.empty()) return false;
        }
        ReaderModel* reader = Device(device);
        if (reader == nullptr) return false;
        if (target >= reader->SlotCount())
            return Refuse("dialect B CDB request for target " + std::to_string(target) +
                          " of device " + std::to_string(device) + ", which has " +
                          std::to_string(reader->SlotCount()) + " slot(s)");

        ScsiRequest scsi;
        // The request carries no CDB length, so the whole CDB area is passed on.
        scsi.cdb = request.subspan(request::CdbOffset, request::CdbAreaSize);
        scsi.transferLength = length;
        scsi.direction = direction == wire(Direction::None) ? DataDirection::None
                         : direction == wire(Direction::In) ? DataDirection::In
                                                            : DataDirection::Out;
        if (direction == wire(Direction::In)) scsi.dataIn = buffer;
        if (direction == wire(Direction::Out)) scsi.dataOut = buffer;
        const ScsiOutcome outcome =
            ExecuteOnReader(machine_, SlotRef{device, target}, scsi, driver_, " dialect B");
        // Only a Good outcome succeeds. A check condition or a transport failure fails the call,
        // and no sense data reaches the caller in this dialect.
        if (outcome.kind != ScsiOutcome::Kind::Good) return false;
        bytesReturned_ = outcome.transferred;
        return true;
    }

  private:
    Machine& machine_;
    std::string_view driver_;
    std::uint32_t& bytesReturned_;
};

}  // namespace

// Answers are written through addresses taken from the request, and they may land on the request's
// own memory. The request is therefore copied whole before it is parsed. A 40-byte stack array
// covers both sizes the dialects accept; longer inputs go to the heap only to be refused by their
// size. The output span is unused because answers never go through it.
bool ServePortDriver(Machine& machine, std::string_view driver, std::uint32_t code,
                     std::span<const std::uint8_t> input, std::span<std::uint8_t> /*output*/,
                     std::uint32_t& bytesReturned) {
    PortRequest request(machine, driver, bytesReturned);
    // The request is read whole before any answer is written through its addresses: into a
    // buffer of its own, on the stack for the requests the dialects know.
    std::array<std::uint8_t, CdbRequestSize> small{};
    std::vector<std::uint8_t> large;
    std::span<const std::uint8_t> copy;
    if (input.size() <= small.size()) {
        std::copy(input.begin(), input.end(), small.begin());
        copy = std::span<const std::uint8_t>(small).first(input.size());
    } else {
        large.assign(input.begin(), input.end());
        copy = large;
    }
    if (code == protocol::port_request::IoctlDialectA) return request.DialectA(copy);
    if (code == protocol::port_request::IoctlDialectB) return request.DialectB(copy);
    return request.Refuse("unknown control code " + core::PrefixedHex(code));
}

}  // namespace kestrix::sim
