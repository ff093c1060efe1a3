/*
 * CheckCompatibility is tested against a table of image kinds, formats and hardware versions,
 * where the first broken rule decides the outcome. Each row either names the rule that must be
 * reported, with its message, or expects no failure. The hardware code prefix passed in is derived
 * from the same version bytes, so the two inputs always agree. Each rule is covered by a row that
 * breaks it while every earlier rule holds, so a wrong order of checks shows up as a wrong rule
 * number.
 */
#include "app/compatibility_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestrix::app {
namespace {

struct RuleCase {
    const char* name;
    std::uint8_t kind;
    std::uint8_t format;
    HardwareVersion version;
    // When non-zero, this is the rule number the returned failure must carry, and `message` is
    // then compared with it by content.
    int brokenRule;  // 0: every rule holds
    const char* message;
};

// The hardware code prefix is the first two bytes of the version in lower-case hex, as the
// device report builds it.
std::string PrefixOf(const HardwareVersion& version) {
    // Four hex digits plus the terminator; for example, {0x20, 0x35, 0x41} gives "2035", and the
    // third byte is left out.
    char text[5];
    std::snprintf(text, sizeof text, "%02x%02x", version[0], version[1]);
    return text;
}

// The three messages a failure can carry. EXPECT_STREQ compares them character for character, so
// they must match the checker's strings exactly.
const char* const H = "nError!!! HardWare version not correct!!!";
const char* const E = "nError!!! Firmware encoding not correct!!!";
const char* const T = "nError!!! This Firmware not correct!!!";

// Per rule one case that breaks it while every earlier rule holds, and one in which it applies
// and holds.
const RuleCase RuleCases[] = {
    {"Rule1Broken", 0x02, 0xFE, {0x10, 0x26, 0x44}, 1, H},
    {"Rule1HoldsWithMaskedKind", 0x12, 0xFE, {0x10, 0x26, 0x43}, 0, nullptr},
    {"Rule2Broken", 0x01, 0xFE, {0x10, 0x06, 0x43}, 2, E},
    {"Rule2Holds", 0x02, 0xFE, {0x10, 0x06, 0x43}, 0, nullptr},
    {"Rule3Broken", 0x02, 0xFC, {0x10, 0x26, 0x43}, 3, E},
    {"Rule3Holds", 0x22, 0xFE, {0x10, 0x26, 0x43}, 0, nullptr},
    {"Rule4Broken", 0x03, 0xFE, {0x20, 0x02, 0x41}, 4, H},
    {"Rule4Holds", 0x03, 0xFE, {0x20, 0x35, 0x41}, 0, nullptr},
    {"Rule5Broken", 0x01, 0xFE, {0x20, 0x31, 0x41}, 5, T},
    {"Rule5Holds", 0x03, 0xFE, {0x20, 0x31, 0x41}, 0, nullptr},
    {"Rule6Broken", 0x04, 0xFC, {0x21, 0x32, 0x41}, 6, H},
    {"Rule6Holds", 0x04, 0xFC, {0x21, 0x51, 0x41}, 0, nullptr},
    {"Rule7Broken", 0x04, 0xFE, {0x21, 0x01, 0x41}, 7, T},
    {"Rule7Holds", 0x04, 0xFC, {0x20, 0x01, 0x41}, 0, nullptr},
    {"Rule8Broken", 0x07, 0xFE, {0x21, 0x53, 0x41}, 8, H},
    {"Rule8Holds", 0x07, 0xFE, {0x21, 0x54, 0x41}, 0, nullptr},
    {"Rule9Broken", 0x09, 0xFE, {0x21, 0x52, 0x41}, 9, T},
    {"Rule9Holds", 0x07, 0xFE, {0x21, 0x32, 0x41}, 0, nullptr},
    {"Rule10Broken", 0x09, 0xFE, {0x10, 0x01, 0x41}, 10, H},
    {"Rule10Holds", 0x09, 0xFE, {0x21, 0x43, 0x41}, 0, nullptr},
    {"Rule11Broken", 0x09, 0xFC, {0x21, 0x53, 0x41}, 11, T},
    {"Rule11Holds", 0x09, 0xFE, {0x21, 0x53, 0x41}, 0, nullptr},
    {"Rule12Broken", 0x08, 0xFE, {0x20, 0x02, 0x41}, 12, H},
    {"Rule12Holds", 0x08, 0xFE, {0x23, 0x01, 0x41}, 0, nullptr},
    {"Rule13Broken", 0x01, 0xFE, {0x23, 0x01, 0x41}, 13, T},
    {"Rule13Holds", 0x08, 0xFE, {0x23, 0x01, 0x41}, 0, nullptr},
    {"Rule14Broken", 0x05, 0xFE, {0x10, 0x11, 0x41}, 14, H},
    {"Rule14Holds", 0x06, 0xFE, {0x20, 0x44, 0x41}, 0, nullptr},
    {"Rule15Broken", 0x06, 0xFC, {0x20, 0x44, 0x41}, 15, E},
    {"Rule15Holds", 0x05, 0xFE, {0x20, 0x02, 0x41}, 0, nullptr},
    // No rule is triggered by kind 1 itself, by an unlisted kind and format, or by F1 codes.
    {"KindOneOnUnlistedHardware", 0x01, 0xFE, {0x21, 0x99, 0x41}, 0, nullptr},
    {"UnlistedImageOnF1", 0x0B, 0x00, {0x10, 0x01, 0x41}, 0, nullptr},
    {"KindOneOnF1", 0x01, 0xFE, {0x10, 0x11, 0x41}, 0, nullptr},
    // Rules 4 to 15 compare the whole kind byte.
    {"HighNibbleKeepsRule4Out", 0x13, 0xFE, {0x20, 0x02, 0x41}, 15, E},
    {"HighNibbleBreaksRule5", 0x13, 0xFE, {0x20, 0x35, 0x41}, 5, T},
};

class CompatibilityRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CompatibilityRules, FirstBrokenRuleDecides) {
    const RuleCase& c = GetParam();
    const std::string prefix = PrefixOf(c.version);
    // The prefix is built from `c.version` itself, so no row can pair a version with a prefix that
    // contradicts it.
    const auto failure = CheckCompatibility({.kind = c.kind,
                                             .format = c.format,
                                             .hardwareVersion = c.version,
                                             .hardwareCodePrefix = prefix});
    if (c.brokenRule == 0) {
        // The streamed rule is evaluated only when the expectation fails, that is when `failure`
        // holds a value, so it never reads an empty optional.
        EXPECT_FALSE(failure) << "rule " << failure->rule;
        return;
    }
    // ASSERT rather than EXPECT, so the test stops before the next two lines dereference an empty
    // optional.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rule, c.brokenRule);
    EXPECT_STREQ(failure->message, c.message);
}

// Test names come from the row names, so each name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Table, CompatibilityRules, ::testing::ValuesIn(RuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::app
