/*
 * Reads and writes whole binary files and turns each failure into a message prefixed with the
 * file's path. Reading checks existence and directory status first, then leaves size limits and
 * special files to ReadInputFile and copies its bytes out. Writing truncates the file and reports
 * failures on open and on write.
 */
#include "image_tool/binary_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/input_files.h"

namespace kestrix::image_tool {
namespace {

[[nodiscard]] std::string Named(const std::filesystem::path& path) {
    return path.string() + ": ";
}

}  // namespace

FileRead ReadBinaryFile(const std::filesystem::path& path, std::size_t maxSize) {
    FileRead result;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // An error while getting the status is reported the same way as a missing file.
    if (error || !std::filesystem::exists(status)) {
        result.error = Named(path) + "no such file";
        return result;
    }
    if (std::filesystem::is_directory(status)) {
        result.error = Named(path) + "is a directory, not a file";
        return result;
    }
    // A pipe or a device is refused without waiting for it, and no more than one byte past
    // `maxSize` is read.
    core::InputFileRead read = core::ReadInputFile(path, maxSize);
    if (!read.bytes) {
        result.error = Named(path) + read.problem;
        return result;
    }
    result.bytes.assign(read.bytes->begin(), read.bytes->end());
    return result;
}

std::optional<std::string> WriteBinaryFile(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Named(path) + "cannot be written: " + std::strerror(errno);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so a failed write is caught by the check after close, which
    // carries no errno text.
    out.close();
    if (!out) return Named(path) + "cannot be written";
    return std::nullopt;
}

}  // namespace kestrix::image_tool
