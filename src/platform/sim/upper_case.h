#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kestrix::sim {

// Device, key and value names compare without regard to case: they are kept upper-case.
[[nodiscard]] inline std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

}  // namespace kestrix::sim
