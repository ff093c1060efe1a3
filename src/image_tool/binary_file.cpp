#include "image_tool/binary_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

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
    if (error || !std::filesystem::exists(status)) {
        result.error = Named(path) + "no such file";
        return result;
    }
    if (std::filesystem::is_directory(status)) {
        result.error = Named(path) + "is a directory, not a file";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = Named(path) + "cannot be opened: " + std::strerror(errno);
        return result;
    }
    // One byte more than allowed tells a file that is too large, whatever its reported size.
    result.bytes.resize(maxSize + 1);
    in.read(reinterpret_cast<char*>(result.bytes.data()),
            static_cast<std::streamsize>(result.bytes.size()));
    if (in.bad()) {
        result.bytes.clear();
        result.error = Named(path) + "cannot be read";
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (result.bytes.size() > maxSize) {
        result.bytes.clear();
        result.error = Named(path) + "larger than " + std::to_string(maxSize) + " bytes";
    }
    return result;
}

std::optional<std::string> WriteBinaryFile(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Named(path) + "cannot be written: " + std::strerror(errno);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return Named(path) + "cannot be written";
    return std::nullopt;
}

}  // namespace kestrix::image_tool
