/*
 * Converts between bytes and hexadecimal text. The two parsers share DigitValue, which takes
 * digits of either case, and the two formatters index Digits, so their output is always lower
 * case.
 */
#include "reader/hex_text.h"

namespace kestrix::reader {

namespace {

constexpr char Digits[] = "0123456789abcdef";

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, bool allowSpaces) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // `high` holds the first digit of a pair until its second arrives, and is -1 between pairs.
    // "0a 1b" gives 0x0a and 0x1b, while "0 a" and "abc" are refused.
    int high = -1;
    for (const char c : text) {
        if (allowSpaces && IsSpace(c)) {
            if (high >= 0) return std::nullopt;  // a blank inside a pair
            continue;
        }
        const int value = DigitValue(c);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t maxDigits) {
    // The prefix is dropped only when something follows it, so "0x" alone stays and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // More than eight digits could overflow 32 bits, so a larger `maxDigits` refuses every text.
    if (text.empty() || text.size() > maxDigits || maxDigits > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string FormatHexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

std::string FormatHexByte(std::uint8_t value) {
    return std::string("0x") + Digits[value >> 4] + Digits[value & 0x0F];
}

}  // namespace kestrix::reader
