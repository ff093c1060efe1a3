#include "image/firmware_codec.h"

#include <gtest/gtest.h>

#include "image/firmware_codec_plain.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace kestrix::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& plain, PlainRegion region = {}) {
    Bytes coded(plain.size(), 0xEE);
    EncodePayload(plain, coded, region);
    return coded;
}

Bytes Decode(const Bytes& coded, PlainRegion region = {}) {
    Bytes plain(coded.size(), 0xEE);
    DecodePayload(coded, plain, region);
    return plain;
}

Bytes Sequence(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

struct CodecCase {
    std::string name;
    Bytes plain;
    PlainRegion region;
    Bytes coded;
};

std::ostream& operator<<(std::ostream& os, const CodecCase& c) {
    return os << c.name;
}

// The coded bytes were worked out by hand from the transform and slot tables, independently of
// this implementation.
const CodecCase GoldenCases[] = {
    // The letters abc at positions 0 to 2: slots 0, 1 and 2 from a cleared chain.
    {"abc", {0x61, 0x62, 0x63}, {}, {0xDB, 0x6D, 0x5D}},
    // One full group of 16 zero bytes: every slot once, including the repeated transforms.
    {"sixteen_zeros",
     Bytes(16, 0x00),
     {},
     {0xBC, 0xC9, 0x74, 0x95, 0x86, 0xB0, 0x17, 0xB0, 0x83, 0x2A, 0x4D, 0x09, 0x2A, 0x09, 0x2A,
      0x4D}},
    // All bits set, so that the rotations carry bits across the byte boundary.
    {"sixteen_ff",
     Bytes(16, 0xFF),
     {},
     {0x75, 0xFC, 0xAF, 0x72, 0x67, 0x91, 0xA5, 0xD5, 0x08, 0x5D, 0x3A, 0xAE, 0xE1, 0x14, 0x0D,
      0xEA}},
    // Two groups: the second group's slots start from the state the first left behind.
    {"two_groups_of_a_sequence", Sequence(32), {}, {0xBC, 0xCE, 0x7C, 0x9E, 0x96, 0xC1, 0x14,
                                                    0xB4, 0x86, 0x3E, 0x6F, 0x3A, 0x0C, 0x40,
                                                    0x62, 0x16, 0xF1, 0x85, 0x31, 0x31, 0xE9,
                                                    0x14, 0x7A, 0x68, 0xDA, 0x42, 0x8B, 0x76,
                                                    0xF0, 0x64, 0x7E, 0x4A}},
    // Positions 4 to 6 are copied; position 7 (slot 7) continues from the state position 3
    // left, so it differs from the zero-region vector above.
    {"region_in_the_middle",
     Bytes(16, 0x00),
     {4, 3},
     {0xBC, 0xC9, 0x74, 0x95, 0x00, 0x00, 0x00, 0xB5, 0x7E, 0xD5, 0xF8, 0xB4, 0x7F, 0xB4, 0xD5,
      0xF8}},
    // A region at the start: position 5 uses slot 5 from a cleared chain.
    {"region_at_the_start",
     Sequence(16),
     {0, 5},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x2F, 0x5D, 0x26, 0x18, 0xA4, 0xD5, 0xA0, 0x9A, 0xB2, 0xD0,
      0x84}},
    // A plain area length of 0 copies nothing, wherever it starts.
    {"empty_region",
     Sequence(16),
     {3, 0},
     {0xBC, 0xCE, 0x7C, 0x9E, 0x96, 0xC1, 0x14, 0xB4, 0x86, 0x3E, 0x6F, 0x3A, 0x0C, 0x40, 0x62,
      0x16}},
    // A region that starts past the payload end touches nothing.
    {"region_past_the_end",
     Sequence(16),
     {20, 5},
     {0xBC, 0xCE, 0x7C, 0x9E, 0x96, 0xC1, 0x14, 0xB4, 0x86, 0x3E, 0x6F, 0x3A, 0x0C, 0x40, 0x62,
      0x16}},
    // A region whose end overflows 32 bits is clipped to the payload, not wrapped around.
    {"region_with_overflowing_end", Sequence(20), {10, 0xFFFFFFFF}, {0xBC, 0xCE, 0x7C, 0x9E, 0x96,
                                                                     0xC1, 0x14, 0xB4, 0x86, 0x3E,
                                                                     0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                                                     0x0F, 0x10, 0x11, 0x12, 0x13}},
    // A region covering the whole payload and more stores it as it is.
    {"region_covering_everything", Sequence(16), {0, 100}, Sequence(16)},
    // An empty payload produces nothing and touches nothing.
    {"empty_payload", {}, {0, 0}, {}},
};

class CodecGoldenTest : public testing::TestWithParam<CodecCase> {};

TEST_P(CodecGoldenTest, EncodesToTheGoldenBytes) {
    EXPECT_EQ(Encode(GetParam().plain, GetParam().region), GetParam().coded);
}

TEST_P(CodecGoldenTest, DecodesTheGoldenBytes) {
    EXPECT_EQ(Decode(GetParam().coded, GetParam().region), GetParam().plain);
}

// The plain byte-by-byte form, which the fast passes are held against below, gives the
// worked vectors too.
TEST_P(CodecGoldenTest, PlainFormGivesTheGoldenBytes) {
    const CodecCase& c = GetParam();
    Bytes coded(c.plain.size(), 0xEE);
    plain_codec::EncodePayload(c.plain, coded, c.region);
    EXPECT_EQ(coded, c.coded);
    Bytes plain(c.coded.size(), 0xEE);
    plain_codec::DecodePayload(c.coded, plain, c.region);
    EXPECT_EQ(plain, c.plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CodecGoldenTest, testing::ValuesIn(GoldenCases),
                         [](const auto& info) { return info.param.name; });

// Each slot's decode transform undoes its encode transform for every byte value, at many chain
// states: a random prefix sets P and Q before the slot under test, and because the prefix
// itself round-trips, decoding reaches the slot with the same state encoding had.
TEST(FirmwareCodecTest, EachSlotDecodeInvertsItsEncodeForEveryByte) {
    std::mt19937 rng(1729);
    for (std::size_t slot = 0; slot < 16; ++slot) {
        for (int state = 0; state < 48; ++state) {
            // Prefixes of 16 + slot bytes put the tested byte in the second group; a few start
            // in the first group with a prefix of only slot bytes.
            const std::size_t prefixLength = (state % 4 == 0) ? slot : 16 + slot;
            Bytes plain = RandomBytes(rng, prefixLength + 1);
            for (int x = 0; x < 256; ++x) {
                plain.back() = static_cast<std::uint8_t>(x);
                const Bytes decoded = Decode(Encode(plain));
                ASSERT_EQ(decoded.back(), x) << "slot " << slot << " prefix " << state;
            }
        }
    }
}

TEST(FirmwareCodecTest, RoundTripsRandomPayloadsAndRegions) {
    std::mt19937 rng(20240611);
    for (int run = 0; run < 200; ++run) {
        const std::size_t n = rng() % 3000;
        // Regions anywhere, including ones that start or end past the payload.
        const PlainRegion region{static_cast<std::uint32_t>(rng() % 3200),
                                 static_cast<std::uint32_t>(rng() % 4 == 0 ? rng() : rng() % 800)};
        const Bytes bytes = RandomBytes(rng, n);
        EXPECT_EQ(Encode(Decode(bytes, region), region), bytes) << "run " << run;
        EXPECT_EQ(Decode(Encode(bytes, region), region), bytes) << "run " << run;
    }
}

// The fast passes work on whole groups of 16 with their own arrangement of each transform and
// fall back to the plain steps at ragged ends and around the region; they must give exactly
// what the plain form gives, for any length, region and payload, also when decoding or
// encoding in place.
TEST(FirmwareCodecTest, FastPassesMatchThePlainForm) {
    std::mt19937 rng(4242);
    for (int run = 0; run < 1500; ++run) {
        // Mostly short payloads, so that every alignment of region and ends comes up; now and
        // then one as long as an image carries.
        const std::size_t n =
            run % 50 == 0 ? FirmwareImageCapacity - CodedHeaderLength : rng() % 200;
        const PlainRegion region{static_cast<std::uint32_t>(rng() % (n + 40)),
                                 static_cast<std::uint32_t>(run % 9 == 0 ? 0 : rng() % 70)};
        const Bytes bytes = RandomBytes(rng, n);

        Bytes plainForm(n), fastForm(n, 0xEE);
        plain_codec::DecodePayload(bytes, plainForm, region);
        DecodePayload(bytes, fastForm, region);
        ASSERT_EQ(fastForm, plainForm) << "decode, run " << run;
        Bytes inPlace = bytes;
        DecodePayload(inPlace, inPlace, region);
        ASSERT_EQ(inPlace, plainForm) << "decode in place, run " << run;

        plain_codec::EncodePayload(bytes, plainForm, region);
        EncodePayload(bytes, fastForm, region);
        ASSERT_EQ(fastForm, plainForm) << "encode, run " << run;
        inPlace = bytes;
        EncodePayload(inPlace, inPlace, region);
        ASSERT_EQ(inPlace, plainForm) << "encode in place, run " << run;
    }
}

// RecodeWithBmpMap decodes and encodes in one pass; it must give what the plain decode, the
// block copy and the plain encode give in sequence, wherever block and region lie.
TEST(RecodeWithBmpMapTest, OnePassMatchesThePlainDecodeAndEncode) {
    std::mt19937 rng(99);
    for (int run = 0; run < 400; ++run) {
        const std::size_t n = run % 40 == 0 ? FirmwareImageCapacity - CodedHeaderLength
                                            : BmpMapBlockSize + rng() % 400;
        const PlainRegion region{static_cast<std::uint32_t>(rng() % (n + 40)),
                                 static_cast<std::uint32_t>(run % 7 == 0 ? 0 : rng() % 900)};
        FirmwareImage image;
        for (auto& b : image.bytes) b = static_cast<std::uint8_t>(rng());
        image.length = static_cast<std::uint32_t>(CodedHeaderLength + n);
        BmpMapBlock block;
        for (auto& b : block) b = static_cast<std::uint8_t>(rng());
        StringAddressRecord record;
        record.stringAreaOffset = region.start;
        record.plainAreaLength = region.length;
        record.bmpMapOffset = static_cast<std::uint32_t>(rng() % (n - BmpMapBlockSize + 1));

        FirmwareImage expected = image;
        const std::span<std::uint8_t> payload(expected.bytes.data() + CodedHeaderLength, n);
        Bytes plain(n);
        plain_codec::DecodePayload(payload, plain, region);
        std::copy(block.begin(), block.end(), plain.begin() + record.bmpMapOffset);
        plain_codec::EncodePayload(plain, payload, region);

        ASSERT_EQ(RecodeWithBmpMap(image, record, block), RecodeResult::Recoded);
        ASSERT_EQ(image.bytes, expected.bytes) << "run " << run;
    }
}

// With a region whose length is a multiple of 16 the slots after it stay aligned, so if the
// copied bytes leave the chain alone, cutting the region out must give the same coded bytes.
TEST(FirmwareCodecTest, PlainRegionDoesNotAdvanceTheChain) {
    std::mt19937 rng(7);
    const Bytes plain = RandomBytes(rng, 200);
    const PlainRegion region{37, 48};
    Bytes withoutRegion(plain.begin(), plain.begin() + region.start);
    withoutRegion.insert(withoutRegion.end(), plain.begin() + region.start + region.length,
                         plain.end());

    const Bytes coded = Encode(plain, region);
    const Bytes reference = Encode(withoutRegion);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i < region.start) {
            EXPECT_EQ(coded[i], reference[i]) << "position " << i;
        } else if (i < region.start + region.length) {
            EXPECT_EQ(coded[i], plain[i]) << "position " << i;
        } else {
            EXPECT_EQ(coded[i], reference[i - region.length]) << "position " << i;
        }
    }
}

TEST(FirmwareCodecTest, BytesInsideThePlainRegionDoNotAffectOtherBytes) {
    std::mt19937 rng(11);
    Bytes plain = RandomBytes(rng, 100);
    const PlainRegion region{30, 9};
    const Bytes before = Encode(plain, region);
    for (std::uint32_t i = region.start; i < region.start + region.length; ++i) plain[i] ^= 0x5A;
    const Bytes after = Encode(plain, region);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i >= region.start && i < region.start + region.length) {
            EXPECT_EQ(after[i], plain[i]);
        } else {
            EXPECT_EQ(after[i], before[i]) << "position " << i;
        }
    }
}

constexpr std::uint8_t PastImage = 0xEE;

// An image whose payload codes the given plain bytes with the given region; the buffer past the
// image holds a marker that must survive.
FirmwareImage MakeImage(const Bytes& plain, PlainRegion region) {
    FirmwareImage image;
    image.bytes.fill(PastImage);
    const std::uint8_t header[] = {0x06, 0xFC, 0x12, 0x34, 0x56, 0x78};
    std::copy(std::begin(header), std::end(header), image.bytes.begin());
    const Bytes coded = Encode(plain, region);
    std::copy(coded.begin(), coded.end(), image.bytes.begin() + CodedHeaderLength);
    image.length = static_cast<std::uint32_t>(CodedHeaderLength + plain.size());
    return image;
}

Bytes PayloadOf(const FirmwareImage& image) {
    return Bytes(image.bytes.begin() + CodedHeaderLength, image.bytes.begin() + image.length);
}

BmpMapBlock PatternBlock() {
    BmpMapBlock block;
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(0x80 + i * 3);
    }
    return block;
}

// Zeros with a block of 0xFF at position 5: the first five coded bytes are those of the zero
// vector, the rest were worked out by hand.
TEST(RecodeWithBmpMapTest, GoldenBytesAroundTheBlock) {
    FirmwareImage image = MakeImage(Bytes(650, 0x00), {});
    BmpMapBlock block;
    block.fill(0xFF);
    StringAddressRecord record;
    record.bmpMapOffset = 5;

    ASSERT_EQ(RecodeWithBmpMap(image, record, block), RecodeResult::Recoded);
    const Bytes payload = PayloadOf(image);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 16),
              (Bytes{0xBC, 0xC9, 0x74, 0x95, 0x86, 0xAF, 0x96, 0xB3, 0xE6, 0xB3, 0x90, 0x04, 0x37,
                     0x6A, 0xB7, 0x94}));
    EXPECT_EQ(Bytes(payload.begin() + 640, payload.end()),
              (Bytes{0xDE, 0x55, 0x56, 0xCB, 0xDE, 0x07, 0xEB, 0x49, 0xEA, 0x41}));
}

struct RecodeCase {
    std::string name;
    std::size_t payloadLength;
    std::uint32_t bmpMapOffset;
    PlainRegion region;
};

std::ostream& operator<<(std::ostream& os, const RecodeCase& c) {
    return os << c.name;
}

const RecodeCase RecodeCases[] = {
    {"block_at_the_start", 2000, 0, {}},
    {"block_in_the_middle", 2000, 701, {100, 64}},
    {"block_ending_at_the_payload_end", 2000, 1360, {1500, 30}},
    {"block_filling_the_payload", 640, 0, {}},
    {"block_overlapping_the_plain_region", 2000, 300, {500, 200}},
    {"region_reaching_past_the_payload", 2000, 10, {1900, 5000}},
    {"largest_image", FirmwareImageCapacity - CodedHeaderLength, 64000, {4096, 512}},
};

class RecodeWithBmpMapTest : public testing::TestWithParam<RecodeCase> {};

TEST_P(RecodeWithBmpMapTest, PlacesTheBlockAndKeepsEverythingElse) {
    const RecodeCase& c = GetParam();
    std::mt19937 rng(static_cast<std::uint32_t>(c.bmpMapOffset + c.payloadLength));
    const Bytes plain = RandomBytes(rng, c.payloadLength);
    FirmwareImage image = MakeImage(plain, c.region);
    const FirmwareImage original = image;
    const BmpMapBlock block = PatternBlock();
    StringAddressRecord record;
    record.stringAreaOffset = c.region.start;
    record.plainAreaLength = c.region.length;
    record.bmpMapOffset = c.bmpMapOffset;

    ASSERT_EQ(RecodeWithBmpMap(image, record, block), RecodeResult::Recoded);

    EXPECT_EQ(image.length, original.length);
    const std::size_t blockStart = CodedHeaderLength + c.bmpMapOffset;
    // Header and the coded bytes before the block come out as they were.
    EXPECT_TRUE(
        std::equal(image.bytes.begin(), image.bytes.begin() + blockStart, original.bytes.begin()));
    // The block's first byte differs from the plain byte it replaces, so its coded byte changes.
    ASSERT_NE(plain[c.bmpMapOffset], block[0]);
    EXPECT_NE(image.bytes[blockStart], original.bytes[blockStart]);
    // Nothing past the image is written.
    EXPECT_TRUE(std::all_of(image.bytes.begin() + image.length, image.bytes.end(),
                            [](std::uint8_t b) { return b == PastImage; }));

    Bytes expected = plain;
    std::copy(block.begin(), block.end(), expected.begin() + c.bmpMapOffset);
    EXPECT_EQ(Decode(PayloadOf(image), c.region), expected);
    EXPECT_EQ(PayloadOf(image), Encode(expected, c.region));
}

INSTANTIATE_TEST_SUITE_P(Placements, RecodeWithBmpMapTest, testing::ValuesIn(RecodeCases),
                         [](const auto& info) { return info.param.name; });

struct RefusalCase {
    std::string name;
    std::uint32_t imageLength;
    std::uint32_t bmpMapOffset;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) {
    return os << c.name;
}

const RefusalCase RefusalCases[] = {
    {"one_byte_past_the_end", 6 + 2000, 1361},
    {"offset_past_the_end", 6 + 2000, 5000},
    {"offset_whose_end_overflows", 6 + 2000, 0xFFFFFF00},
    {"payload_shorter_than_the_block", 6 + 639, 0},
    {"empty_payload", 6, 0},
    {"image_shorter_than_its_header", 3, 0},
    {"no_image", 0, 0},
    {"length_past_the_buffer", FirmwareImageCapacity + 1, 0},
};

class RecodeRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RecodeRefusalTest, LeavesTheImageUnchanged) {
    FirmwareImage image;
    std::mt19937 rng(3);
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>(rng());
    image.length = GetParam().imageLength;
    const FirmwareImage original = image;
    StringAddressRecord record;
    record.bmpMapOffset = GetParam().bmpMapOffset;

    EXPECT_EQ(RecodeWithBmpMap(image, record, PatternBlock()), RecodeResult::BlockOutsidePayload);
    EXPECT_EQ(image.bytes, original.bytes);
    EXPECT_EQ(image.length, original.length);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RecodeRefusalTest, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrix::image
