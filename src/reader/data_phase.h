#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "reader/command_answer.h"

// The data phase of a command block as the reader's firmware means it, known before any data
// moves: a transport that carries the phase itself (the gadget's Bulk-Only transport) asks
// here, pads or cuts what the host announced, and reports the difference as residue.
namespace kestrix::reader {

// Standard INQUIRY and the two vendor families go to the firmware; other opcodes are the
// business of whatever carries the reader (a slot's storage commands).
[[nodiscard]] bool GoesToFirmware(std::span<const std::uint8_t> cdb);

struct DataPhase {
    DataDirection direction = DataDirection::None;
    std::uint32_t length = 0;
};

// What a firmware command means to move: as long as the firmware has its answer (the
// 528-byte information block, one byte of ISP status or of a count, one 512-byte block,
// INQUIRY's 36 bytes or its allocation length if shorter), an ISP block as long as its
// command block says. A block the firmware refuses (BlockFormProblem) moves nothing.
[[nodiscard]] DataPhase DataPhaseOf(std::span<const std::uint8_t> cdb);

// Why the firmware refuses a block of one of its own vendor commands before running it, empty
// when it runs it: every such block is 12 bytes, and three of them carry a fixed flag byte
// (06 05 0x80 at byte 8, 06 BF and 06 B0 0x08 at byte 4). Blocks of commands it does not know
// are left to Answer, which refuses them as unknown.
[[nodiscard]] std::string BlockFormProblem(std::span<const std::uint8_t> cdb);

}  // namespace kestrix::reader
