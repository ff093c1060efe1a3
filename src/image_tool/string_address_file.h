#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/string_address_record.h"

// The string address file (.adr): little-endian 32-bit words, stringAreaOffset,
// serialFactorA, serialFactorB and, for coded kind-6 images, plainAreaLength and bmpMapOffset.
namespace kestrix::image_tool {

inline constexpr std::size_t StringAddressWordSize = 4;
inline constexpr std::size_t StringAddressRequiredWords = 3;
inline constexpr std::size_t StringAddressAllWords = 5;

using image::MaxBmpMapOffset;
using image::MinBmpMapOffset;

enum class StringAddressWords { Three, Five };

struct StringAddressFile {
    image::StringAddressRecord record;  // bmpMapOffset as the file holds it
    std::size_t wordsRead = 0;          // 3 to 5; words not read are 0
};

struct StringAddressParse {
    std::optional<StringAddressFile> file;
    std::optional<std::string> error;  // set when the file lacks one of the first three words
};

// Reads the words of a string address file's contents; bytes after the fifth word are ignored.
// `name` names the file in the error.
[[nodiscard]] StringAddressParse ParseStringAddressFile(std::span<const std::uint8_t> bytes,
                                                        std::string_view name);

[[nodiscard]] std::vector<std::uint8_t> EncodeStringAddressFile(
    const image::StringAddressRecord& record, StringAddressWords words);

// The BmpMap offset the programming tool uses: 0 outside MinBmpMapOffset to MaxBmpMapOffset.
[[nodiscard]] std::uint32_t KeptBmpMapOffset(std::uint32_t value);

}  // namespace kestrix::image_tool
