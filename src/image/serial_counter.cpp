/*
 * Parses, checks, formats and advances the SerialCounter kept in SERIAL.TXT, and combines it with
 * a date into the 12-character serial and its descriptor. ScanHexField imitates a "%x" scan, and
 * both ApplySerialText and HoldsAllSerialFields use it, so they agree on where each field ends.
 * BuildSerial packs the counter and the date into one value per character, turns each into a digit
 * with NibbleToHex, and wraps the text with MakeSerialDescriptor.
 */
#include "image/serial_counter.h"

#include <array>
#include <cstdio>
#include <limits>
#include <optional>

namespace kestrix::image {
namespace {

constexpr std::uint32_t Saturated = std::numeric_limits<std::uint32_t>::max();
constexpr int SerialFieldCount = 3;  // CEM, PC and CNT

// White space as the C library's default locale knows it.
[[nodiscard]] bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[nodiscard]] std::optional<std::uint32_t> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return std::nullopt;
}

// Reads one "%x" field at pos: blanks, an optional sign, an optional "0x" and the digits. A
// "0x" without digits after it reads as 0, as the C library does. Every digit is consumed even
// past 32 bits, so the next field starts where a "%x" scan would start it.
[[nodiscard]] std::optional<std::uint32_t> ScanHexField(std::string_view text, std::size_t& pos) {
    std::size_t at = pos;
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    bool prefixOnly = false;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        at += 2;
        prefixOnly = true;
    }
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    while (at < text.size()) {
        const std::optional<std::uint32_t> digit = HexDigitValue(text[at]);
        if (!digit) break;
        anyDigit = true;
        // Growth stops once magnitude passes 0xFFFFFFFF, and the largest step (0xFFFFFFFF * 16 +
        // 15) still fits in 64 bits, so no digit string can overflow it.
        if (magnitude <= Saturated) magnitude = magnitude * 16 + *digit;
        ++at;
    }
    // With neither digits nor a prefix, nothing was read; pos stays where it was and the caller
    // sees the field as missing.
    if (!anyDigit && !prefixOnly) return std::nullopt;
    pos = at;
    if (magnitude > Saturated) return Saturated;
    if (negative && magnitude != 0) return Saturated;
    return static_cast<std::uint32_t>(magnitude);
}

}  // namespace

SerialCheck ApplySerialText(std::string_view text, SerialCounter& counter) {
    std::size_t pos = 0;
    for (std::uint32_t* field : {&counter.CEM, &counter.PC, &counter.CNT}) {
        const std::optional<std::uint32_t> value = ScanHexField(text, pos);
        if (!value) break;
        *field = *value;
    }
    // CheckSerialCounter ignores CEM, so the forced value can never cause a refusal.
    counter.CEM = SerialCem;
    return CheckSerialCounter(counter);
}

bool HoldsAllSerialFields(std::string_view text) {
    std::size_t pos = 0;
    for (int field = 0; field < SerialFieldCount; ++field) {
        if (!ScanHexField(text, pos)) return false;
    }
    return true;
}

SerialCheck CheckSerialCounter(const SerialCounter& counter) {
    if (counter.PC > MaxSerialPc || counter.CNT > MaxSerialCnt) return SerialCheck::NotCorrect;
    return SerialCheck::Accepted;
}

char NibbleToHex(std::uint32_t value) {
    static constexpr std::string_view Digits = "0123456789ABCDEF";
    return Digits[value & 0x0F];
}

BuiltSerial BuildSerial(const SerialCounter& counter, const CalendarDate& date) {
    BuiltSerial built;
    // 2001 is the first accepted year; an earlier one returns YearTooSmall with text and
    // descriptor still zero.
    if (date.year <= 2000) return built;
    const std::uint32_t yy = static_cast<std::uint32_t>(date.year - 2000) & 0xFF;
    const auto month = static_cast<std::uint32_t>(date.month);
    const auto day = static_cast<std::uint32_t>(date.day);
    // Each entry may hold more than four bits; NibbleToHex keeps only the low four. For example,
    // CEM 0x0A, date 2025-03-17, PC 0x05 and CNT 0x0012 give yy 0x19 and the fifth entry (1 << 1)
    // | 1 = 3, so the text is "0A9331050012".
    const std::array<std::uint32_t, SerialLength> values = {
        counter.CEM >> 4,
        counter.CEM,
        yy,
        month,
        (((yy >> 4) & 7) << 1) | ((day >> 4) & 1),
        day,
        counter.PC >> 4,
        counter.PC,
        counter.CNT >> 12,
        counter.CNT >> 8,
        counter.CNT >> 4,
        counter.CNT,
    };
    for (std::size_t i = 0; i < SerialLength; ++i) built.text[i] = NibbleToHex(values[i]);
    built.descriptor = MakeSerialDescriptor(built.text);
    built.result = SerialBuildResult::Built;
    return built;
}

SerialDescriptor MakeSerialDescriptor(const SerialText& text) {
    SerialDescriptor descriptor{};
    // 26 covers the two header bytes plus two bytes for each of the 12 characters.
    descriptor[0] = static_cast<std::uint8_t>(SerialDescriptorSize);
    descriptor[1] = 0x03;
    for (std::size_t i = 0; i < SerialLength; ++i) {
        // The odd bytes keep the zero from value-initialisation, so each character fills only the
        // low byte of its UTF-16LE unit.
        descriptor[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
    }
    return descriptor;
}

void AdvanceSerialCounter(SerialCounter& counter) {
    // Any value at or above 0xFFFF wraps to 0, so an out-of-range CNT also restarts the count.
    counter.CNT = counter.CNT >= MaxSerialCnt ? 0 : counter.CNT + 1;
}

std::string FormatSerialFile(const SerialCounter& counter) {
    // The three values need at most 3 × (2 + 8 + 1) = 33 characters, so snprintf never truncates
    // here and length is the full count.
    std::array<char, 48> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "0x%x 0x%x 0x%x ", counter.CEM,
                                     counter.PC, counter.CNT);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string YearTooSmallMessage(int year) {
    return "Error!!! Year too small, " + std::to_string(year);
}

std::string SerialNumberLogText(std::string_view characters) {
    std::string line = "SERIAL NUMBER: ";
    for (char c : characters) {
        if (c != '\0') line.push_back(c);
    }
    return line;
}

std::string SerialCounterLogText(const SerialCounter& counter) {
    // %02x and %04x are minimum widths, so larger values print in full. The 56 characters that
    // three eight-digit values would need still fit in 80.
    std::array<char, 80> buffer{};
    const int length =
        std::snprintf(buffer.data(), buffer.size(), "==  CEM= 0x%02x || PC= 0x%02x || CNT= 0x%04x",
                      counter.CEM, counter.PC, counter.CNT);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace kestrix::image
