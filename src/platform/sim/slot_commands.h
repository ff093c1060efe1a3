#pragma once

#include <string_view>

#include "platform/sim/machine.h"
#include "reader/command_answer.h"

// One command block sent to a drive of the machine: a slot of a reader (its firmware answers,
// reader/command_answer.h) or a plain disk.
namespace kestrix::sim {

// `via`, then `viaSuffix`, names the path in records of refused requests (e.g. "E:
// pass-through"; "QX20DISK" and " dialect B").
[[nodiscard]] reader::ScsiOutcome ExecuteOnReader(Machine& machine, const SlotRef& slot,
                                                  const reader::ScsiRequest& request,
                                                  std::string_view via,
                                                  std::string_view viaSuffix = {});

// A fixed disk answers INQUIRY with its own identity and refuses everything else.
[[nodiscard]] reader::ScsiOutcome ExecuteOnDisk(const reader::ScsiRequest& request);

}  // namespace kestrix::sim
