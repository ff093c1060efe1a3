#pragma once

#include <ostream>
#include <string>
#include <vector>

// The `kestrix-image` command: `show` prints what an image and its string address file hold,
// `make` writes synthetic images with their companion files.
namespace kestrix::image_tool {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

extern const char* const ImageToolUsage;

// Runs the command on `arguments` (without the program name); reports go to `out`, problems
// to `err`. Returns the exit code.
[[nodiscard]] int RunImageTool(const std::vector<std::string>& arguments, std::ostream& out,
                               std::ostream& err);

}  // namespace kestrix::image_tool
