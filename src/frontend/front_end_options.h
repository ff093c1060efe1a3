#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the command lines of kestrix-cli and kestrix-upgrade share: the actions (the dialog's,
// from its action table, and replug) and the SERIAL.TXT lock wait.
namespace kestrix::frontend {

// Not an action of the dialog: unplug the readers and plug them in again.
inline constexpr std::string_view ReplugAction = "replug";

// Whether `action` is one this version knows.
[[nodiscard]] bool IsKnownAction(std::string_view action);

// Whether any of `actions` is a command whose result decides the exit code (isp, verify).
[[nodiscard]] bool HasCommandAction(const std::vector<std::string>& actions);

// The value of --lock-timeout: whole seconds, 0 to 86400 (0: give up at once when the lock is
// held). Empty for anything else.
[[nodiscard]] std::optional<std::chrono::milliseconds> ParseLockTimeout(const std::string& text);

// The actions, one line each: the help text of both front ends that take them.
extern const char* const ActionHelp;

}  // namespace kestrix::frontend
