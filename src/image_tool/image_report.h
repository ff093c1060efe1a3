#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image_tool/string_address_file.h"

// The text `kestrix-image show` prints about a firmware image: its kind, format, length and
// SHA-256 and, given its string address file, the identity rows its string area holds.
namespace kestrix::image_tool {

struct NamedStringAddressFile {
    std::string name;
    StringAddressFile file;
};

struct ImageReport {
    std::string text;
    std::size_t rowsOutside = 0;  // rows the string address file places outside the image
};

// `image` is the whole file (at least one byte). Kind-6, format-0xFE images are decoded around
// the plain region the string address file gives before their string area is read.
[[nodiscard]] ImageReport FormatImageReport(const std::string& imageName,
                                            std::span<const std::uint8_t> image,
                                            const std::optional<NamedStringAddressFile>& adr);

}  // namespace kestrix::image_tool
