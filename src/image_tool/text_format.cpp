/*
 * Hex and quoted-text helpers that turn numbers and byte runs into report text.
 */
#include "image_tool/text_format.h"

#include "core/hex_text.h"

namespace kestrix::image_tool {
namespace {

constexpr char Digits[] = "0123456789abcdef";

// High nibble first, so 0xAB becomes "ab".
void AppendByte(std::string& text, std::uint8_t byte) {
    text += Digits[byte >> 4];
    text += Digits[byte & 0xF];
}

}  // namespace

std::string Hex(std::uint64_t value) {
    return core::PrefixedHex(value);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        AppendByte(text, byte);
    }
    return text;
}

std::string Quoted(std::span<const std::uint8_t> bytes) {
    std::string text = "\"";
    for (const std::uint8_t byte : bytes) {
        // A quote or a backslash is escaped too, so each \x in the output marks exactly one
        // escaped byte; for example, byte 0 is written as \x00.
        if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            AppendByte(text, byte);
        }
    }
    return text + "\"";
}

}  // namespace kestrix::image_tool
