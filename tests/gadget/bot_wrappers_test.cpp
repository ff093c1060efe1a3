/*
 * Checks the wrapper codec against hand-written golden bytes. A 31-byte command block wrapper is
 * parsed with a limit of 2, under which LUN 1 is the last one accepted, and then encoded back to
 * the same bytes. The data direction is derived from the flags and the transfer length. A table of
 * one-byte edits and resizes must each produce a specific CbwProblem, and a 13-byte status wrapper
 * is encoded with little-endian fields and numbered statuses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gadget/bot_wrappers.h"

namespace kestrix::gadget::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A READ DEVICE INFO command for LUN 1, 528 bytes in.
const Bytes GoldenCbw = {
    0x55, 0x53, 0x42, 0x43,                          // signature "USBC"
    0x78, 0x56, 0x34, 0x12,                          // tag 0x12345678
    0x10, 0x02, 0x00, 0x00,                          // transfer length 528
    0x80,                                            // flags: data-in
    0x01,                                            // LUN 1
    0x0C,                                            // command block length 12
    0x06, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // command block, 16 bytes
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(CommandBlockWrapper, GoldenBytesParse) {
    // The second argument is the LUN limit: with 2, LUN 1 parses and LUN 2 is out of range.
    const CbwCheck check = ParseCbw(GoldenCbw, 2);
    ASSERT_EQ(check.problem, CbwProblem::None);
    EXPECT_EQ(check.wrapper.tag, 0x12345678u);
    EXPECT_EQ(check.wrapper.transferLength, 528u);
    EXPECT_EQ(check.wrapper.flow, Flow::In);
    EXPECT_EQ(check.wrapper.lun, 1);
    // Cdb() yields only the first 12 bytes that the block length declares, not all 16 bytes of the
    // field.
    EXPECT_EQ(Bytes(check.wrapper.Cdb().begin(), check.wrapper.Cdb().end()),
              (Bytes{0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}));
    const auto encoded = EncodeCbw(check.wrapper);
    // The encoder writes the unused command block bytes as zero, so parse then encode gives back
    // the golden bytes unchanged.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), GoldenCbw);
}

TEST(CommandBlockWrapper, NoDataMeansNoDirection) {
    Bytes bytes = GoldenCbw;
    // With a transfer length of 0, the direction is None even though the data-in flag is set.
    bytes[8] = bytes[9] = 0;  // transfer length 0, the data-in flag still set
    const CbwCheck check = ParseCbw(bytes, 2);
    ASSERT_EQ(check.problem, CbwProblem::None);
    EXPECT_EQ(check.wrapper.flow, Flow::None);
    // With a length of 1 and flags 0x00, the direction is Out.
    bytes[8] = 0x01;
    bytes[12] = 0x00;  // one byte, flag clear: data-out
    EXPECT_EQ(ParseCbw(bytes, 2).wrapper.flow, Flow::Out);
}

struct CbwCase {
    const char* name;
    // With resize set, the bytes are resized to this length and padded with value.
    std::size_t offset;  // byte to change, or the new length for WrongLength cases
    std::uint8_t value;
    bool resize;
    CbwProblem problem;
};

class CbwValidation : public ::testing::TestWithParam<CbwCase> {};

TEST_P(CbwValidation, FindsTheProblem) {
    const CbwCase& c = GetParam();
    Bytes bytes = GoldenCbw;
    if (c.resize) {
        bytes.resize(c.offset, c.value);
    } else {
        bytes[c.offset] = c.value;
    }
    EXPECT_EQ(ParseCbw(bytes, 2).problem, c.problem);
}

// The golden wrapper is 31 bytes, hence the lengths 30, 32 and 0. Byte 3 as 0x53 turns the
// signature into the status signature. 0x81 keeps the direction bit but adds a reserved one. 0x11
// sets a bit above the 4-bit LUN, and 0x2C sets bit 5 above the 5-bit length. So 17 and 15, which
// fit their fields, are reported as a bad length and an out-of-range LUN instead.
INSTANTIATE_TEST_SUITE_P(
    Table, CbwValidation,
    ::testing::Values(CbwCase{"ShortByOne", 30, 0, true, CbwProblem::WrongLength},
                      CbwCase{"LongByOne", 32, 0, true, CbwProblem::WrongLength},
                      CbwCase{"Empty", 0, 0, true, CbwProblem::WrongLength},
                      CbwCase{"SignatureFirstByte", 0, 0x54, false, CbwProblem::BadSignature},
                      CbwCase{"SignatureOfAStatus", 3, 0x53, false, CbwProblem::BadSignature},
                      CbwCase{"ReservedFlagBit", 12, 0x81, false, CbwProblem::ReservedBitsSet},
                      CbwCase{"ReservedLunBits", 13, 0x11, false, CbwProblem::ReservedBitsSet},
                      CbwCase{"ReservedLengthBits", 14, 0x2C, false, CbwProblem::ReservedBitsSet},
                      CbwCase{"LunJustPastTheLast", 13, 2, false, CbwProblem::LunOutOfRange},
                      CbwCase{"LunFifteen", 13, 15, false, CbwProblem::LunOutOfRange},
                      CbwCase{"CbLengthZero", 14, 0, false, CbwProblem::BadCbLength},
                      CbwCase{"CbLengthSeventeen", 14, 17, false, CbwProblem::BadCbLength},
                      CbwCase{"CbLengthSixteen", 14, 16, false, CbwProblem::None},
                      CbwCase{"CbLengthOne", 14, 1, false, CbwProblem::None},
                      CbwCase{"LastLun", 13, 1, false, CbwProblem::None}),
    [](const ::testing::TestParamInfo<CbwCase>& info) { return info.param.name; });

TEST(CommandStatusWrapper, GoldenBytes) {
    // Residue 78 is 0x4E and is written little-endian like the tag, and the whole wrapper is 13
    // bytes.
    const auto bytes = EncodeCsw(0x12345678, 78, CommandStatus::Failed);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{
                                                     0x55, 0x53, 0x42, 0x53,  // "USBS"
                                                     0x78, 0x56, 0x34, 0x12,  // tag
                                                     0x4E, 0x00, 0x00, 0x00,  // residue 78
                                                     0x01,                    // status: failed
                                                 }));
    // The status byte numbers Passed, Failed and PhaseError as 0, 1 and 2.
    EXPECT_EQ(EncodeCsw(1, 0, CommandStatus::PhaseError)[csw::StatusOffset], 0x02);
    EXPECT_EQ(EncodeCsw(1, 0, CommandStatus::Passed)[csw::StatusOffset], 0x00);
}

}  // namespace
}  // namespace kestrix::gadget::test
