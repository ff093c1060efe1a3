/*
 * Checks the scan of counter text, the range check, the packing of counter and date into a
 * twelve-character serial and its descriptor, the counter step, the file text and the log and
 * error strings. Table-driven cases feed ApplySerialText and BuildSerial through parameterized
 * suites named by each case's name field, and the other pieces use small inline tables. Several
 * tests chain pieces, scanning a text and building from it, or formatting a counter and scanning
 * it back, so a change to one format must keep the others in step.
 */
#include "image/serial_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "image/serial_test_support.h"

namespace kestrix::image {
namespace {

std::string Text(const SerialText& text) {
    return std::string(text.data(), text.size());
}

// The counter after the scan is compared even when the check fails, because the scan stores
// out-of-range numbers before refusing them.
struct ScanCase {
    const char* name;
    std::string text;
    SerialCounter before;
    SerialCounter after;
    SerialCheck check;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr SerialCounter Zero{};
// Every field of Held differs from what the cases read, so a field the scan left alone shows up.
// Its CEM of 0x3 also shows that CEM becomes 0x0A even when nothing is read.
constexpr SerialCounter Held{0x3, 0x5, 0x6};

// The cases expect the first field to be read but never stored, and CEM to always become 0x0A. PC
// and CNT come from the next two blank-separated fields, each with an optional sign and 0x prefix.
// A field that is not a number stops the scan, and it and later fields keep their old values. A
// nonzero negative or overlong number becomes 0xFFFFFFFF, not a small wrapped value. The result is
// NotCorrect whenever the final PC exceeds 0xFF or CNT exceeds 0xFFFF, even when that value was
// already in memory.
const ScanCase ScanCases[] = {
    {"WorkedExample", "0x0 0x12 0x34", Zero, {0x0A, 0x12, 0x34}, SerialCheck::Accepted},
    {"WithoutPrefix", "0 12 34", Zero, {0x0A, 0x12, 0x34}, SerialCheck::Accepted},
    {"UpperCasePrefixAndDigits",
     "0X1 0XAB 0xBeEf",
     Zero,
     {0x0A, 0xAB, 0xBEEF},
     SerialCheck::Accepted},
    {"AnyFirstFieldGivesCem0A", "0x55 0x12 0x34", Zero, {0x0A, 0x12, 0x34}, SerialCheck::Accepted},
    {"HugeFirstFieldIsIgnored",
     "0xFFFFFFFFFF 0x12 0x34",
     Zero,
     {0x0A, 0x12, 0x34},
     SerialCheck::Accepted},
    {"AsWritten", "0xa 0xff 0x0 ", Held, {0x0A, 0xFF, 0x0}, SerialCheck::Accepted},
    {"LineEndsAndTabs",
     "\r\n 0xa\r\n0x12\t\v\f0x35 \r\n",
     Zero,
     {0x0A, 0x12, 0x35},
     SerialCheck::Accepted},
    {"ExtraFieldsAreIgnored", "0 1 2 3 zz", Zero, {0x0A, 0x1, 0x2}, SerialCheck::Accepted},
    {"EmptyKeepsMemory", "", Held, {0x0A, 0x5, 0x6}, SerialCheck::Accepted},
    {"OnlyBlanksKeepMemory", " \n\t ", Held, {0x0A, 0x5, 0x6}, SerialCheck::Accepted},
    {"OnlyFirstField", "0x1", Held, {0x0A, 0x5, 0x6}, SerialCheck::Accepted},
    {"TwoFields", "0x1 0x20", Held, {0x0A, 0x20, 0x6}, SerialCheck::Accepted},
    {"UnreadableFirstFieldKeepsAll", "zz 0x12 0x34", Held, {0x0A, 0x5, 0x6}, SerialCheck::Accepted},
    {"UnreadableSecondFieldStopsTheScan",
     "0x1 g 0x34",
     Held,
     {0x0A, 0x5, 0x6},
     SerialCheck::Accepted},
    {"NumberEndsAtFirstNonDigit", "0x1 0x12g 0x34", Held, {0x0A, 0x12, 0x6}, SerialCheck::Accepted},
    {"CommasAreNotSeparators", "0x1,0x12,0x34", Held, {0x0A, 0x5, 0x6}, SerialCheck::Accepted},
    {"PrefixWithoutDigitsReadsZero", "0x 0x 0x", Held, {0x0A, 0x0, 0x0}, SerialCheck::Accepted},
    {"PlusSign", "0 +0x12 +34", Zero, {0x0A, 0x12, 0x34}, SerialCheck::Accepted},
    {"LoneSignIsUnreadable", "0 - 12", Held, {0x0A, 0x5, 0x6}, SerialCheck::Accepted},
    {"NegativeZero", "0 -0 -0x0", Held, {0x0A, 0x0, 0x0}, SerialCheck::Accepted},
    {"LeadingZerosDoNotOverflow",
     "0 0x000000000000000000000012 000000000000000000034",
     Zero,
     {0x0A, 0x12, 0x34},
     SerialCheck::Accepted},
    {"BinaryGarbageKeepsMemory",
     std::string("\x00\xff\x01\x80 0x12", 9),
     Held,
     {0x0A, 0x5, 0x6},
     SerialCheck::Accepted},
    {"RangeLimits", "0 0xff 0xffff", Zero, {0x0A, 0xFF, 0xFFFF}, SerialCheck::Accepted},
    {"PcTooLarge", "0 0x100 0", Zero, {0x0A, 0x100, 0x0}, SerialCheck::NotCorrect},
    {"CntTooLarge", "0 0 0x10000", Zero, {0x0A, 0x0, 0x10000}, SerialCheck::NotCorrect},
    {"NegativePc", "0 -1 0", Zero, {0x0A, 0xFFFFFFFF, 0x0}, SerialCheck::NotCorrect},
    {"NegativeCnt", "0 0 -0x1", Zero, {0x0A, 0x0, 0xFFFFFFFF}, SerialCheck::NotCorrect},
    {"NegativeNumberNeedsNoBlankBefore",
     "1-2 3",
     Zero,
     {0x0A, 0xFFFFFFFF, 0x3},
     SerialCheck::NotCorrect},
    {"NegativeFullMagnitudeDoesNotWrapToSmall",
     "0 -0xFFFFFFFF 0",
     Zero,
     {0x0A, 0xFFFFFFFF, 0x0},
     SerialCheck::NotCorrect},
    {"OverlongDoesNotTruncateToSmall",
     "0 0x100000012 0",
     Zero,
     {0x0A, 0xFFFFFFFF, 0x0},
     SerialCheck::NotCorrect},
    {"OverlongDigitsAreAllConsumed",
     "0 0x1234567890abcdef1234 0x5",
     Zero,
     {0x0A, 0xFFFFFFFF, 0x5},
     SerialCheck::NotCorrect},
    {"OverlongNegativeIsRefused",
     "0 0 -0x123456789abcdef0123",
     Zero,
     {0x0A, 0x0, 0xFFFFFFFF},
     SerialCheck::NotCorrect},
    {"OutOfRangeMemoryValueIsKeptAndRefused",
     "0x1",
     {0x0, 0x100, 0x0},
     {0x0A, 0x100, 0x0},
     SerialCheck::NotCorrect},
};

class ApplySerialTextTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ApplySerialTextTest, ScansChecksAndForcesCem) {
    const ScanCase& c = GetParam();
    // The scan works on a copy of before, so the whole result, forced CEM included, can be
    // compared with after.
    SerialCounter counter = c.before;
    EXPECT_EQ(ApplySerialText(c.text, counter), c.check);
    EXPECT_EQ(counter, c.after);
}

// gtest takes the name each case returns here as its test name, so names must stay unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ApplySerialTextTest, testing::ValuesIn(ScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    SerialCounter counter;
    SerialCheck check;
};

// Only PC and CNT are checked: a CEM of 0xFFFFFFFF passes, while PC 0x100 or CNT 0x10000, one past
// each limit, fails.
TEST(CheckSerialCounterTest, RefusesPcAndCntOutOfRangeOnly) {
    const CheckCase cases[] = {
        {{0x0A, 0x0, 0x0}, SerialCheck::Accepted},
        {{0x0A, 0xFF, 0xFFFF}, SerialCheck::Accepted},
        {{0xFFFFFFFF, 0x12, 0x34}, SerialCheck::Accepted},
        {{0x0A, 0x100, 0x0}, SerialCheck::NotCorrect},
        {{0x0A, 0x0, 0x10000}, SerialCheck::NotCorrect},
        {{0x0A, 0xFFFFFFFF, 0xFFFFFFFF}, SerialCheck::NotCorrect},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(CheckSerialCounter(c.counter), c.check) << testing::PrintToString(c.counter);
    }
}

// Setting every bit above the low four (v | 0xFFFFFFF0) must give the same upper-case digit, so
// only the low nibble is used.
TEST(NibbleToHexTest, KeepsTheLowFourBitsInUpperCase) {
    const std::string_view digits = "0123456789ABCDEF";
    for (std::uint32_t v = 0; v < 16; ++v) {
        EXPECT_EQ(NibbleToHex(v), digits[v]) << v;
        EXPECT_EQ(NibbleToHex(v | 0xFFFFFFF0u), digits[v]) << v;
    }
}

struct BuildCase {
    const char* name;
    SerialCounter counter;
    CalendarDate date;
    SerialBuildResult result;
    std::string text;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

// Read from the cases: two digits of CEM, the low nibble of the year minus 2000 (modulo 256), the
// month, a digit with day bit 4 in bit 0 and year bits 4 to 6 above it, the day's low nibble, then
// two digits of PC and four of CNT, each digit from a low nibble. For 2025-12-31, year 25 is 0x19,
// giving '9' and bits 4 to 6 of 1. Day 31 is 0x1F, so day bit 4 plus 2 gives '3', then 'F'. Years
// up to 2000 are refused.
const BuildCase BuildCases[] = {
    {"July2009", {0x0A, 0x12, 0x34}, {2009, 7, 15}, SerialBuildResult::Built, "0A970F120034"},
    {"December2025", {0x0A, 0x12, 0x34}, {2025, 12, 31}, SerialBuildResult::Built, "0A9C3F120034"},
    {"January2016AtTheTop",
     {0x0A, 0xFF, 0xFFFF},
     {2016, 1, 16},
     SerialBuildResult::Built,
     "0A0130FFFFFF"},
    {"FirstDayAccepted", {0x0A, 0x0, 0x0}, {2001, 1, 1}, SerialBuildResult::Built, "0A1101000000"},
    {"DayBitFourAlone", {0x0A, 0x1, 0x2}, {2010, 3, 16}, SerialBuildResult::Built, "0AA310010002"},
    {"YearBitsFourToSix",
     {0x0A, 0xAB, 0xCDEF},
     {2127, 10, 20},
     SerialBuildResult::Built,
     "0AFAF4ABCDEF"},
    {"YearTakenModulo256",
     {0x0A, 0x0, 0x0},
     {2256, 5, 9},
     SerialBuildResult::Built,
     "0A0509000000"},
    {"CemAsHeldInMemory", {0x0, 0x0, 0x0}, {2009, 7, 15}, SerialBuildResult::Built, "00970F000000"},
    {"OnlyLowNibblesOfFields",
     {0x1A, 0x123, 0x12345},
     {2009, 7, 15},
     SerialBuildResult::Built,
     "1A970F232345"},
    {"Year2000", {0x0A, 0x12, 0x34}, {2000, 7, 15}, SerialBuildResult::YearTooSmall, ""},
    {"Year1999", {0x0A, 0x12, 0x34}, {1999, 12, 31}, SerialBuildResult::YearTooSmall, ""},
};

class BuildSerialTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildSerialTest, PacksCounterAndDate) {
    const BuildCase& c = GetParam();
    const BuiltSerial built = BuildSerial(c.counter, c.date);
    ASSERT_EQ(built.result, c.result);
    // A refused build must leave both outputs value-initialized. On success the descriptor must
    // equal what MakeSerialDescriptor makes of the built text.
    if (c.result != SerialBuildResult::Built) {
        EXPECT_EQ(built.text, SerialText{});
        EXPECT_EQ(built.descriptor, SerialDescriptor{});
        return;
    }
    EXPECT_EQ(Text(built.text), c.text);
    EXPECT_EQ(built.descriptor, MakeSerialDescriptor(built.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildSerialTest, testing::ValuesIn(BuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakeSerialDescriptorTest, WorkedExampleBytes) {
    const SerialDescriptor expected = {0x1A, 0x03, 0x30, 0x00, 0x41, 0x00, 0x39, 0x00, 0x37,
                                       0x00, 0x30, 0x00, 0x46, 0x00, 0x31, 0x00, 0x32, 0x00,
                                       0x30, 0x00, 0x30, 0x00, 0x33, 0x00, 0x34, 0x00};
    SerialCounter counter;
    // The counter comes from a scan rather than a literal, so the forced CEM of 0x0A reaches the
    // descriptor.
    ASSERT_EQ(ApplySerialText("0x0 0x12 0x34", counter), SerialCheck::Accepted);
    EXPECT_EQ(BuildSerial(counter, {2009, 7, 15}).descriptor, expected);
}

TEST(MakeSerialDescriptorTest, EveryCharacterInTheLowByte) {
    SerialText text;
    // Distinct letters make a swapped or shifted position visible.
    for (std::size_t i = 0; i < SerialLength; ++i) text[i] = static_cast<char>('a' + i);
    const SerialDescriptor descriptor = MakeSerialDescriptor(text);
    // The layout is byte 0 set to SerialDescriptorSize, byte 1 set to 0x03, then each character as
    // a low byte followed by a zero high byte.
    EXPECT_EQ(descriptor[0], SerialDescriptorSize);
    EXPECT_EQ(descriptor[1], 0x03);
    for (std::size_t i = 0; i < SerialLength; ++i) {
        EXPECT_EQ(descriptor[2 + 2 * i], 'a' + i) << i;
        EXPECT_EQ(descriptor[3 + 2 * i], 0x00) << i;
    }
}

// Only CNT moves: it counts up by one and wraps from 0xFFFF to 0x0 with no carry into PC.
TEST(AdvanceSerialCounterTest, CountsUpAndWrapsPastFfff) {
    const std::uint32_t cases[][2] = {{0x0, 0x1}, {0x34, 0x35}, {0xFFFE, 0xFFFF}, {0xFFFF, 0x0}};
    for (const auto& c : cases) {
        SerialCounter counter{0x0A, 0x12, c[0]};
        AdvanceSerialCounter(counter);
        EXPECT_EQ(counter, (SerialCounter{0x0A, 0x12, c[1]})) << c[0];
    }
}

struct FormatCase {
    SerialCounter counter;
    std::string text;
};

TEST(FormatSerialFileTest, LowerCaseHexEachFollowedByOneBlank) {
    // Values print in lower-case hex with a 0x prefix and no padding, and values past the PC and
    // CNT limits print in full.
    const FormatCase cases[] = {
        {{0x0A, 0x12, 0x35}, "0xa 0x12 0x35 "},
        {{0x0A, 0xFF, 0x0}, "0xa 0xff 0x0 "},
        {{0x0A, 0x0, 0xFFFF}, "0xa 0x0 0xffff "},
        {{0xFFFFFFFF, 0xABCDEF01, 0x10000}, "0xffffffff 0xabcdef01 0x10000 "},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FormatSerialFile(c.counter), c.text) << testing::PrintToString(c.counter);
        SerialCounter reread;
        // The check result is thrown away because some counters are out of range. The reread must
        // still restore PC and CNT, with CEM forced to 0x0A.
        static_cast<void>(ApplySerialText(FormatSerialFile(c.counter), reread));
        EXPECT_EQ(reread, (SerialCounter{0x0A, c.counter.PC, c.counter.CNT}))
            << testing::PrintToString(c.counter);
    }
}

TEST(SerialMessagesTest, ExactTexts) {
    EXPECT_STREQ(CannotOpenSerialTxtMessage, "Error!!!  Can Not Open Serial.txt !!!");
    EXPECT_STREQ(SerialNotCorrectMessage, "Error!!! CEM,PC,SERIAL Not Correct !!!");
    EXPECT_STREQ(CannotSaveSerialTxtMessage,
                 "nError!!! Cannot save [SERIAL.TXT], program terminate");
    EXPECT_EQ(YearTooSmallMessage(2000), "Error!!! Year too small, 2000");
    EXPECT_EQ(YearTooSmallMessage(1999), "Error!!! Year too small, 1999");
}

struct LogCase {
    std::string characters;
    std::string line;
};

TEST(SerialNumberLogTextTest, AppendsTheCharactersWithoutZeroBytes) {
    // The cases put zero bytes only after the visible characters, and those bytes must not reach
    // the line.
    const LogCase cases[] = {
        {"0A970F120034", "SERIAL NUMBER: 0A970F120034"},
        {std::string("ABC\0\0\0\0\0\0\0\0\0", 12), "SERIAL NUMBER: ABC"},
        {std::string(12, '\0'), "SERIAL NUMBER: "},
    };
    for (const LogCase& c : cases) EXPECT_EQ(SerialNumberLogText(c.characters), c.line);
    // A real build's text is passed through too, so the log line and the builder agree.
    const BuiltSerial built = BuildSerial({0x0A, 0x12, 0x34}, {2009, 7, 15});
    EXPECT_EQ(SerialNumberLogText({built.text.data(), built.text.size()}),
              "SERIAL NUMBER: 0A970F120034");
}

struct CounterLogCase {
    SerialCounter counter;
    std::string line;
};

TEST(SerialCounterLogTextTest, PadsToTwoAndFourDigits) {
    // CEM and PC are padded to at least two lower-case digits and CNT to four. Wider values, such
    // as PC 0x100 or CNT 0xFFFFFFFF, print in full.
    const CounterLogCase cases[] = {
        {{0x0A, 0x12, 0x34}, "==  CEM= 0x0a || PC= 0x12 || CNT= 0x0034"},
        {{0x0, 0x0, 0x0}, "==  CEM= 0x00 || PC= 0x00 || CNT= 0x0000"},
        {{0x0A, 0xFF, 0xFFFF}, "==  CEM= 0x0a || PC= 0xff || CNT= 0xffff"},
        {{0x0A, 0x100, 0xFFFFFFFF}, "==  CEM= 0x0a || PC= 0x100 || CNT= 0xffffffff"},
    };
    for (const CounterLogCase& c : cases) EXPECT_EQ(SerialCounterLogText(c.counter), c.line);
}

}  // namespace
}  // namespace kestrix::image
