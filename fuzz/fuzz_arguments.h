// The fuzz targets of command lines take their arguments as one input, separated by NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::fuzzing {

inline std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            if (i > start || i < text.size()) arguments.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return arguments;
}

}  // namespace kestrix::fuzzing
