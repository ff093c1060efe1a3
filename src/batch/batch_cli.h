#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "frontend/real_machine.h"

namespace kestrix::batch {

// Where --real finds the machine (a test's fake tree and readers).
using BatchRealMachine = frontend::RealMachine;

// How the reader lines are drawn: in place (a terminal) or as plain lines.
enum class OutputKind { Terminal, Plain };

// `kestrix-cli batch ...`, with `arguments` after "batch". Exit codes: ExitOk when every reader
// succeeded, ExitCommandFailed when one did not (failed, timed out), ExitUsage for bad
// arguments, a --reader that names no single reader, or a system whose readers are not reached
// through drive letters, ExitNoReader when no reader was found. The per-reader summary goes to
// `out` (with --json a "summary" event), what went wrong around the readers to `err`.
[[nodiscard]] int RunBatchCli(const std::vector<std::string>& arguments, std::ostream& out,
                              std::ostream& err, OutputKind output,
                              const BatchRealMachine& machine = {});

}  // namespace kestrix::batch
