// The "faults" of a reader object: the failures and odd answers a world rehearses.

#include <string>

#include "reader/reader_json.h"

namespace kestrix::reader {

// Each key of the faults object goes to its handler through ForEachKey. An unknown key, or the
// first handler that fails, stops the parse with the message Fail recorded, and keys already
// handled keep what they wrote into `faults`.
bool ReaderParser::ParseFaults(const Json& value, const std::string& path, Faults& faults) {
    // Builds a handler that stores a number from 0 to 0xFF in the optional it was given; the
    // handler holds that optional by reference, so it writes straight into `faults`.
    const auto count = [&](std::optional<std::uint32_t>& out) {
        return [&](const Json& v, const std::string& p) {
            std::uint32_t number = 0;
            if (!ReadUnsigned(v, p, 0xFF, number)) return false;
            out = number;
            return true;
        };
    };
    const std::map<std::string, KeyHandler> handlers = {
        {"fail",
         [&](const Json& v, const std::string& p) {
             if (!ExpectArray(v, p)) return false;
             for (std::size_t i = 0; i < v.size(); ++i) {
                 FailRule rule;
                 if (!ParseFailRule(v[i], Index(p, i), rule)) return false;
                 // Rules are appended in array order, each parsed at its own indexed path such as
                 // the key's path followed by [2].
                 faults.fail.push_back(rule);
             }
             return true;
         }},
        {"scsiStatus",
         [&](const Json& v, const std::string& p) {
             std::uint8_t status = 0;
             if (!ReadByte(v, p, status)) return false;
             faults.scsiStatus = status;
             return true;
         }},
        {"deviceCount", count(faults.deviceCount)},
        {"slotCount", count(faults.slotCount)},
        {"ispStatus",
         [&](const Json& v, const std::string& p) {
             if (!ExpectObject(v, p)) return false;
             for (const auto& [call, status] : v.items()) {
                 const std::string at = Key(p, call);
                 // Keys name calls from 1, e.g. "3"; a key of 0, one with a sign, or one with more
                 // than nine digits is refused.
                 const auto number = ParseCallNumber(call);
                 if (!number) return Fail(at, "expected a call number from 1 as the key");
                 std::uint8_t byte = 0;
                 if (!ReadByte(status, at, byte)) return false;
                 faults.ispStatus[*number] = byte;
             }
             return true;
         }},
        {"aspiStatus",
         [&](const Json& v, const std::string& p) {
             if (!ExpectObject(v, p)) return false;
             for (const auto& [name, status] : v.items()) {
                 const std::string at = Key(p, name);
                 FailRule rule;
                 // Here the key itself is the rule text, such as "GetSlotCount#2", so it is
                 // wrapped in a Json string for ParseFailRule. Each rule is kept with its status
                 // byte in the order the object yields its keys.
                 if (!ParseFailRule(Json(name), at, rule)) return false;
                 std::uint8_t byte = 0;
                 if (!ReadByte(status, at, byte)) return false;
                 faults.aspiStatus.emplace_back(rule, byte);
             }
             return true;
         }},
    };
    return ForEachKey(value, path, handlers);
}

// At most nine decimal digits keep the largest value, 999999999, inside 32 bits. Leading zeros are
// accepted, so "007" gives 7, and zero is refused because calls count from 1.
std::optional<std::uint32_t> ReaderParser::ParseCallNumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (number == 0) return std::nullopt;
    return number;
}

bool ReaderParser::ParseFailRule(const Json& value, const std::string& path, FailRule& rule) {
    const std::string expected =
        "expected a command name, optionally with \"#n\" for its n-th call (e.g. "
        "\"GetSlotCount#2\"), got ";
    if (!value.is_string()) return Fail(path, expected + Describe(value));
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t hash = text.find('#');
    // When there is no '#', find gives npos and substr keeps the whole text as the name.
    const auto command = CommandFromName(std::string_view(text).substr(0, hash));
    if (!command) {
        std::string names;
        // The list of accepted names walks Command values 0 to CommandCount - 1 through
        // CommandName.
        for (std::size_t i = 0; i < CommandCount; ++i)
            names += (i ? ", " : "") + std::string(CommandName(static_cast<Command>(i)));
        return Fail(
            path, "unknown command " + Quote(text.substr(0, hash)) + "; expected one of " + names);
    }
    rule.command = *command;
    // A call of 0 records that the text had no "#n". "GetSlotCount#2" sets 2, while
    // "GetSlotCount#" or "GetSlotCount#0" is refused.
    rule.call = 0;
    if (hash != std::string::npos) {
        const auto number = ParseCallNumber(std::string_view(text).substr(hash + 1));
        if (!number) return Fail(path, expected + Describe(value));
        rule.call = *number;
    }
    return true;
}

}  // namespace kestrix::reader
