/*
 * Checks that fixed-format sense data is built and parsed correctly, and that the 512-byte control
 * block has the expected layout. MakeSense places a key, ASC and ASCQ into an 18-byte fixed-format
 * record. ParseSense reads those three values back, or gives nothing when the bytes are not a
 * usable fixed-format record. The parse cases are named so that a failure points at the exact
 * input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/hex.h"
#include "protocol/ms_control_block.h"
#include "protocol/sense.h"

namespace kestrix::protocol_test {
namespace {

using device_test::Hex;

TEST(Sense, BuildsFixedFormatSense) {
    EXPECT_EQ(Hex(protocol::MediumNotPresent),
              "70 "           // current error, fixed format
              "00 "           // obsolete
              "02 "           // key: NOT READY
              "00 00 00 00 "  // information
              "0a "           // additional length: 18 - 8
              "00 00 00 00 "  // command-specific information
              "3a 00 "        // MEDIUM NOT PRESENT
              "00 00 00 00");
    // Key 0x05 goes in byte 2, while ASC 0x24 and ASCQ 0x01 go in bytes 12 and 13. Every other
    // byte matches the MediumNotPresent layout above.
    EXPECT_EQ(Hex(protocol::MakeSense(0x05, 0x24, 0x01)),
              "70 00 05 00 00 00 00 0a 00 00 00 00 24 01 00 00 00 00");
}

// An empty fields value means ParseSense must refuse the bytes.
struct ParseCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::array<std::uint8_t, 3>> fields;  // key, ASC, ASCQ
};

class SenseParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SenseParsing, ReadsKeyAndCodes) {
    const auto fields = protocol::ParseSense(GetParam().bytes);
    // Presence is compared first, so a refused parse never dereferences the expected values.
    ASSERT_EQ(fields.has_value(), GetParam().fields.has_value());
    if (!fields) return;
    EXPECT_EQ(fields->key, (*GetParam().fields)[0]);
    EXPECT_EQ(fields->asc, (*GetParam().fields)[1]);
    EXPECT_EQ(fields->ascq, (*GetParam().fields)[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SenseParsing,
    ::testing::Values(
        ParseCase{
            "Current", {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00}, {{5, 0x20, 0}}},
        // The valid bit and the key's upper flags are not part of the values.
        ParseCase{"DeferredWithFlags",
                  {0xF1, 0, 0xE2, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01},
                  {{2, 0x3A, 1}}},
        ParseCase{"TooShort", {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20}, std::nullopt},
        ParseCase{"DescriptorFormat",
                  {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  std::nullopt},
        ParseCase{"Empty", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The block is four magic bytes followed by zeros. IsControlBlock refuses a block that differs in
// the fourth byte and one shorter than the magic.
TEST(MsControlBlock, IsTheMagicThenZeros) {
    const auto block = protocol::ms_control::MakeBlock();
    ASSERT_EQ(block.size(), 512u);
    EXPECT_EQ(Hex(std::span(block).first(8)), "aa 55 bb 66 00 00 00 00");
    // Checking from byte 4 covers every byte after the magic, including the four zeros already
    // shown in the hex.
    EXPECT_TRUE(std::all_of(block.begin() + 4, block.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(protocol::ms_control::IsControlBlock(block));
    const std::array<std::uint8_t, 4> other = {0xAA, 0x55, 0xBB, 0x67};
    EXPECT_FALSE(protocol::ms_control::IsControlBlock(other));
    EXPECT_FALSE(protocol::ms_control::IsControlBlock(std::span(block).first(3)));
}

}  // namespace
}  // namespace kestrix::protocol_test
