#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kestrix::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitCommandFailed = 1;
inline constexpr int ExitUsage = 2;

// Runs kestrix-cli with `arguments` (without the program name): start-up, then the actions
// in order. Events go to `out`, usage and world-file errors to `err`. ExitCommandFailed when
// an `isp` or `verify` action did not succeed, or never ran because the dialog had ended.
// With --real, a replug action waits for a line on `in` (the standard input by default).
[[nodiscard]] int RunCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err);
[[nodiscard]] int RunCli(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err, std::istream& in);

}  // namespace kestrix::cli
