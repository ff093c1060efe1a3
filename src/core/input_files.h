#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The files and folders a front end is given on its command line, looked at before anything
// runs: an input file must be a regular file of a sensible size (a pipe would block the read,
// a device or an endless file would never end it), an output file must be one that can be
// written, a folder must exist. Each problem is a short text to follow the path in a message.
namespace kestrix::core {

// The most a front end's input file (a world or reader file) may hold.
inline constexpr std::uintmax_t MaxInputFileBytes = 16u * 1024u * 1024u;

enum class InputFileFault : std::uint8_t { None, CannotOpen, NotRegular, TooLarge, CannotRead };

struct InputFileRead {
    std::optional<std::string> bytes;
    InputFileFault fault = InputFileFault::None;
    std::string problem;  // set when bytes is empty
};

// Reads the regular file `path` whole. A missing or unreadable file, anything that is not a
// regular file (a pipe, a device, a directory) and a file larger than `maxBytes` are refused
// without blocking and without reading past `maxBytes`.
[[nodiscard]] InputFileRead ReadInputFile(const std::filesystem::path& path,
                                          std::uintmax_t maxBytes = MaxInputFileBytes);

// Why `path` cannot be read as an input file, or nothing when it can be tried.
[[nodiscard]] std::optional<std::string> InputFileProblem(
    const std::filesystem::path& path, std::uintmax_t maxBytes = MaxInputFileBytes);

// Why `path` cannot be written as an output file, or nothing when it can be tried. Nothing is
// created: an existing file must be writable and not a directory; a new one needs an existing
// folder that allows a new file. A character device (/dev/null, a terminal) and a pipe are
// taken as they are.
[[nodiscard]] std::optional<std::string> OutputFileProblem(const std::filesystem::path& path);

// Why `path` is not an existing folder, or nothing when it is one.
[[nodiscard]] std::optional<std::string> FolderProblem(const std::filesystem::path& path);

// A path given with a command-line option, and what the front end will do with it.
enum class PathRole : std::uint8_t { InputFile, OutputFile, Folder };

struct PathOption {
    std::string_view option;  // "--world"
    std::filesystem::path path;
    PathRole role;
};

// The first option whose path cannot serve its role, as "--world FILE: problem"; nothing when
// every path can be tried.
[[nodiscard]] std::optional<std::string> FirstPathProblem(std::span<const PathOption> options);

}  // namespace kestrix::core
