/*
 * Converts between the bytes of a string address file and a StringAddressRecord. Parsing reads up
 * to five little-endian words into the record's fields. Encoding writes either the three required
 * words or all five. KeptBmpMapOffset turns an out-of-range BmpMap offset into 0.
 */
#include "image_tool/string_address_file.h"

#include <algorithm>
#include <array>

#include "core/byte_order.h"

namespace kestrix::image_tool {

StringAddressParse ParseStringAddressFile(std::span<const std::uint8_t> bytes,
                                          std::string_view name) {
    // Only whole words count, up to five. A 22-byte file gives 5 words and a 10-byte file gives 2,
    // which is refused.
    const std::size_t words = std::min(bytes.size() / StringAddressWordSize, StringAddressAllWords);
    if (words < StringAddressRequiredWords) {
        return {.file = std::nullopt,
                .error = std::string(name) + ": string address file of " +
                         std::to_string(bytes.size()) + " bytes, needs at least " +
                         std::to_string(StringAddressRequiredWords * StringAddressWordSize) +
                         " (stringAreaOffset, serialFactorA, serialFactorB)"};
    }
    // Zero-filled, so the words a short file lacks read as 0. A 12-byte file, for example, leaves
    // plainAreaLength and bmpMapOffset at 0.
    std::array<std::uint32_t, StringAddressAllWords> values{};
    for (std::size_t i = 0; i < words; ++i)
        values[i] = core::GetLe32(bytes, i * StringAddressWordSize);
    StringAddressFile file;
    file.wordsRead = words;
    file.record = {.stringAreaOffset = values[0],
                   .serialFactorA = values[1],
                   .serialFactorB = values[2],
                   .plainAreaLength = values[3],
                   .bmpMapOffset = values[4]};
    return {.file = file, .error = std::nullopt};
}

std::vector<std::uint8_t> EncodeStringAddressFile(const image::StringAddressRecord& record,
                                                  StringAddressWords words) {
    const std::array<std::uint32_t, StringAddressAllWords> values = {
        record.stringAreaOffset, record.serialFactorA, record.serialFactorB, record.plainAreaLength,
        record.bmpMapOffset};
    // Three words drop plainAreaLength and bmpMapOffset, giving 12 bytes instead of 20.
    const std::size_t count =
        words == StringAddressWords::Five ? StringAddressAllWords : StringAddressRequiredWords;
    std::vector<std::uint8_t> bytes(count * StringAddressWordSize);
    for (std::size_t i = 0; i < count; ++i)
        core::PutLe32(bytes, i * StringAddressWordSize, values[i]);
    return bytes;
}

std::uint32_t KeptBmpMapOffset(std::uint32_t value) {
    // The bounds are inclusive; any value outside them becomes 0.
    return value >= MinBmpMapOffset && value <= MaxBmpMapOffset ? value : 0;
}

}  // namespace kestrix::image_tool
