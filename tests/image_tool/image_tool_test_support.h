/*
 * Helpers for the image tool tests. RunTool calls RunImageTool in-process with string streams and
 * returns its exit code along with everything it wrote to standard output and standard error.
 * ReadAll and WriteAll move whole files as raw bytes.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image_tool/image_tool_cli.h"

namespace kestrix::image_tool::testing_support {

using Bytes = std::vector<std::uint8_t>;

struct ToolRun {
    int exitCode = 0;
    std::string out;
    std::string err;
};

[[nodiscard]] inline ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunImageTool(arguments, out, err);
    return {code, out.str(), err.str()};
}

[[nodiscard]] inline Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The default ofstream mode creates the file or replaces its existing content; the size is cast
// because write takes a streamsize.
inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestrix::image_tool::testing_support
