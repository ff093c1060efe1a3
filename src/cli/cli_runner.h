#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/exit_codes.h"
#include "frontend/real_machine.h"

namespace kestrix::cli {

using frontend::ExitCommandFailed;
using frontend::ExitNoReader;
using frontend::ExitOk;
using frontend::ExitUsage;

// Runs kestrix-cli with `arguments` (without the program name): start-up, then the actions
// in order. Events go to `out`, usage and world-file errors to `err`. ExitCommandFailed when
// an `isp` or `verify` action did not succeed, or never ran because the dialog had ended.
// ExitUsage, besides bad arguments, when --reader names no single reader, when a selection
// action names no entry or is refused (the actions after it do not run), and when an `isp`
// or `verify` would go to one of several readers on the real machine with none chosen (no
// action runs). ExitNoReader when a `getinfo`, `isp` or `verify` found no reader; `err` then
// says what it found and why that is not a reader.
// With --real, a replug action waits for a line on `in` (the standard input by default).
[[nodiscard]] int RunCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err);
[[nodiscard]] int RunCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err, std::istream& in);

// Where --real finds the machine (on Linux its sysfs and /dev roots and the system calls: a
// test's fake tree and readers).
using RealMachine = frontend::RealMachine;
[[nodiscard]] int RunCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err, std::istream& in, const RealMachine& machine);

}  // namespace kestrix::cli
