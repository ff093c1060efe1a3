/*
 * Converts the run enums to and from the words the ledger stores, through one table of pairs per
 * enum that is searched in either direction. It also formats and parses a reader's vendor and
 * product ids as four hex digits each, joined by a colon.
 */
#include "ledger/run_record.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace kestrix::ledger {

namespace {

// Linear search of the table. An unknown word gives nullopt rather than some default value.
template <typename Enum, std::size_t N>
std::optional<Enum> FromName(const std::array<std::pair<Enum, std::string_view>, N>& names,
                             std::string_view name) {
    for (const auto& [value, text] : names)
        if (text == name) return value;
    return std::nullopt;
}

// Returns an empty view for a value missing from the table. Every enumerator of the three enums is
// listed, so a named value always finds its word.
template <typename Enum, std::size_t N>
std::string_view ToName(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
    for (const auto& [entry, text] : names)
        if (entry == value) return text;
    return {};
}

constexpr std::array<std::pair<RunOperation, std::string_view>, 2> OperationNames{{
    {RunOperation::Isp, "isp"},
    {RunOperation::Verify, "verify"},
}};

constexpr std::array<std::pair<RunOutcome, std::string_view>, 3> OutcomeNames{{
    {RunOutcome::Unfinished, "unfinished"},
    {RunOutcome::Passed, "passed"},
    {RunOutcome::Failed, "failed"},
}};

// None maps to the empty word, the value the serial_origin column holds for runs without a number.
constexpr std::array<std::pair<SerialOrigin, std::string_view>, 4> OriginNames{{
    {SerialOrigin::None, ""},
    {SerialOrigin::Reserved, "reserved"},
    {SerialOrigin::Configured, "configured"},
    {SerialOrigin::Returned, "returned"},
}};

// Accepts exactly four hex digits of either case. from_chars alone would accept "1" or stop at a
// stray character, so both the length and the end pointer are checked: "00G1" parses "00" and then
// fails the end check.
std::optional<std::uint16_t> ParseHex16(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string_view OperationName(RunOperation operation) {
    return ToName(OperationNames, operation);
}
std::string_view OutcomeName(RunOutcome outcome) {
    return ToName(OutcomeNames, outcome);
}
std::string_view SerialOriginName(SerialOrigin origin) {
    return ToName(OriginNames, origin);
}

std::optional<RunOperation> OperationFromName(std::string_view name) {
    return FromName(OperationNames, name);
}
std::optional<RunOutcome> OutcomeFromName(std::string_view name) {
    return FromName(OutcomeNames, name);
}
std::optional<SerialOrigin> SerialOriginFromName(std::string_view name) {
    return FromName(OriginNames, name);
}

// Ten bytes hold the nine characters plus snprintf's terminating null. For example, vid 0x1a2b and
// pid 0x0003 give "1a2b:0003" in lowercase.
std::string VidPidText(std::uint16_t vid, std::uint16_t pid) {
    std::array<char, 10> text{};
    std::snprintf(text.data(), text.size(), "%04x:%04x", static_cast<unsigned>(vid),
                  static_cast<unsigned>(pid));
    return std::string(text.data(), 9);
}

// The inverse of VidPidText. The colon must sit at index 4 and each half must pass ParseHex16, so
// uppercase digits are accepted but "1a2b:003" is not.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseVidPid(std::string_view text) {
    if (text.size() != 9 || text[4] != ':') return std::nullopt;
    const auto vid = ParseHex16(text.substr(0, 4));
    const auto pid = ParseHex16(text.substr(5));
    if (!vid || !pid) return std::nullopt;
    return std::pair{*vid, *pid};
}

}  // namespace kestrix::ledger
