/*
 * Formats numbers as lower-case hex text from one shared digit table.
 */
#include "core/hex_text.h"

namespace kestrix::core {

namespace {

constexpr char Digits[] = "0123456789abcdef";

}  // namespace

std::string LowerHex(std::uint64_t value) {
    std::string text;
    // The do-while writes at least one digit, so zero gives "0"; digits are prepended, so 0x9c
    // gives "c" and then "9c".
    do {
        text.insert(text.begin(), Digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string LowerHexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

}  // namespace kestrix::core
