/*
 * CheckCompatibility walks a fixed, ordered list of rules, each pairing a trigger condition with a
 * requirement, and reports the first rule whose trigger holds while its requirement does not. A
 * condition tests one of three things: the image's format byte together with its kind byte
 * (masked), the device's three-byte hardware version, or its hardware code prefix. The rule list
 * is built once, on first use, and its order fixes both which failure wins and the rule number
 * reported. An input that triggers no rule, or satisfies every rule it triggers, yields nothing.
 */
#include "app/compatibility_rules.h"

#include <algorithm>
#include <vector>

namespace kestrix::app {
namespace {

constexpr std::uint8_t FormatFE = 0xFE;
constexpr std::uint8_t FormatFC = 0xFC;
// WholeByte makes the whole kind byte take part in the comparison; LowNibble keeps only its low
// four bits.
constexpr std::uint8_t WholeByte = 0xFF;
constexpr std::uint8_t LowNibble = 0x0F;

// The image's format equals `format` and its kind, masked with `kindMask`, is one of `kinds`.
struct ImageIs {
    std::uint8_t format;
    std::uint8_t kindMask;
    std::vector<std::uint8_t> kinds;
};
struct HardwareVersionIs {
    std::vector<HardwareVersion> versions;
};
struct HardwareCodeIs {
    std::vector<std::string_view> codes;
};

// One side of a rule: exactly one of the three is given.
struct Condition {
    // Holds looks at image first, then version, then code, so only the first one present is ever
    // tested.
    std::optional<ImageIs> image;
    std::optional<HardwareVersionIs> version;
    std::optional<HardwareCodeIs> code;
};

struct Rule {
    Condition appliesWhen;
    Condition requirement;
    const char* message;
};

// The mask defaults to WholeByte, so unless a rule says otherwise the kind must match exactly.
[[nodiscard]] Condition Image(std::uint8_t format, std::vector<std::uint8_t> kinds,
                              std::uint8_t kindMask = WholeByte) {
    return {ImageIs{format, kindMask, std::move(kinds)}, std::nullopt, std::nullopt};
}
[[nodiscard]] Condition Version(std::vector<HardwareVersion> versions) {
    return {std::nullopt, HardwareVersionIs{std::move(versions)}, std::nullopt};
}
[[nodiscard]] Condition Code(std::vector<std::string_view> codes) {
    return {std::nullopt, std::nullopt, HardwareCodeIs{std::move(codes)}};
}

// Example: kind 0x12 under LowNibble becomes 0x02, so with format FormatFE it matches kinds {2};
// under WholeByte it would not.
[[nodiscard]] bool Holds(const Condition& condition, const CompatibilityInput& input) {
    if (condition.image) {
        const ImageIs& image = *condition.image;
        const std::uint8_t kind = input.kind & image.kindMask;
        return input.format == image.format &&
               std::find(image.kinds.begin(), image.kinds.end(), kind) != image.kinds.end();
    }
    if (condition.version) {
        const auto& versions = condition.version->versions;
        return std::find(versions.begin(), versions.end(), input.hardwareVersion) != versions.end();
    }
    const auto& codes = condition.code->codes;
    return std::find(codes.begin(), codes.end(), input.hardwareCodePrefix) != codes.end();
}

// The rules are a function-local static, built on the first call and reused by every later call.
[[nodiscard]] const std::vector<Rule>& Rules() {
    constexpr HardwareVersion V100643{0x10, 0x06, 0x43};
    constexpr HardwareVersion V102643{0x10, 0x26, 0x43};
    const char* const H = HardwareVersionMessage;
    const char* const E = FirmwareEncodingMessage;
    const char* const T = WrongFirmwareMessage;
    // Only the first three rules look at the low four bits of the kind alone.
    static const std::vector<Rule> rules = {
        {Image(FormatFE, {2}, LowNibble), Version({V100643, V102643}), H},
        {Version({V100643}), Image(FormatFE, {2}, LowNibble), E},
        {Version({V102643}), Image(FormatFE, {2}, LowNibble), E},
        {Image(FormatFE, {3}), Code({"2031", "2035"}), H},
        {Code({"2031", "2035"}), Image(FormatFE, {3}), T},
        {Image(FormatFC, {4}), Code({"2001", "2101", "2131", "2151"}), H},
        {Code({"2001", "2101", "2131", "2151"}), Image(FormatFC, {4}), T},
        {Image(FormatFE, {7}), Code({"2132", "2152", "2154"}), H},
        {Code({"2132", "2152", "2154"}), Image(FormatFE, {7}), T},
        {Image(FormatFE, {9}), Code({"2153", "2143"}), H},
        {Code({"2153", "2143"}), Image(FormatFE, {9}), T},
        {Image(FormatFE, {8}), Code({"2301"}), H},
        {Code({"2301"}), Image(FormatFE, {8}), T},
        {Image(FormatFE, {5, 6}), Code({"2002", "2044"}), H},
        {Code({"2002", "2044"}), Image(FormatFE, {5, 6}), E},
    };
    return rules;
}

}  // namespace

// Example: kind 3, format FormatFE, code prefix "2001", and a version listed in neither version
// rule; rules 1 to 3 do not apply, and rule 4 applies but its code list lacks "2001", so the
// result is rule 4 with HardwareVersionMessage.
std::optional<CompatibilityFailure> CheckCompatibility(const CompatibilityInput& input) {
    const std::vector<Rule>& rules = Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Rule& rule = rules[i];
        // A rule whose trigger does not hold is skipped, whatever its requirement says.
        if (Holds(rule.appliesWhen, input) && !Holds(rule.requirement, input)) {
            // i + 1 turns the zero-based index into the 1 to 15 numbering the header promises.
            return CompatibilityFailure{static_cast<int>(i + 1), rule.message};
        }
    }
    return std::nullopt;
}

}  // namespace kestrix::app
