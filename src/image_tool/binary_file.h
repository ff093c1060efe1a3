#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Whole binary files in and out, each failure as a one-line message naming the file.
namespace kestrix::image_tool {

struct FileRead {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> error;
};

// Reads the regular file `path` whole; a missing file, a directory, an unreadable file and one
// larger than `maxSize` bytes are refused without reading past `maxSize`.
[[nodiscard]] FileRead ReadBinaryFile(const std::filesystem::path& path, std::size_t maxSize);

// Creates or replaces `path` with `bytes`; returns the message of a failure.
[[nodiscard]] std::optional<std::string> WriteBinaryFile(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace kestrix::image_tool
