/*
 * AddressSpace hands out 32-bit tokens for buffers pinned into it and turns a token plus a length
 * back into a span of that buffer. A PinnedBuffer keeps its buffer registered only while it lives,
 * so once it is destroyed its token no longer resolves. Adding an offset to a token addresses
 * bytes inside the same buffer, while a range running past the end, or token 0, resolves to an
 * empty span. Read-only pins resolve only through ResolveForReading; writable pins resolve through
 * both calls.
 */
#include "platform/address_space.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kestrix::platform {
namespace {

TEST(AddressSpace, ResolvesPinnedBuffersAndOffsetsInsideThem) {
    AddressSpace space;
    std::array<std::uint8_t, 28> answer{};
    std::array<std::uint8_t, 512> blocks{};
    PinnedBuffer first(space, answer);
    PinnedBuffer second(space, blocks);

    ASSERT_NE(first.Token(), 0u);
    EXPECT_EQ(space.Resolve(first.Token(), 28).data(), answer.data());
    EXPECT_EQ(space.Resolve(second.Token() + 100, 412).data(), blocks.data() + 100);
    // Past the end of a buffer, or from nowhere, nothing resolves.
    EXPECT_TRUE(space.Resolve(first.Token(), 29).empty());
    // The offset of 1 plus 512 bytes runs one byte past the end of blocks.
    EXPECT_TRUE(space.Resolve(second.Token() + 1, 512).empty());
    EXPECT_TRUE(space.Resolve(0, 1).empty());
}

TEST(AddressSpace, UnpinnedTokensNoLongerResolve) {
    AddressSpace space;
    std::array<std::uint8_t, 8> buffer{};
    std::uint32_t token = 0;
    {
        PinnedBuffer pinned(space, buffer);
        token = pinned.Token();
    }
    EXPECT_TRUE(space.Resolve(token, 1).empty());
}

TEST(AddressSpace, TokensNeverOverlapOverManyPins) {
    AddressSpace space;
    std::array<std::uint8_t, 65536> big{};
    std::array<std::uint8_t, 1> small{};
    PinnedBuffer kept(space, big);
    // Every transient pin must resolve to its own byte, and after 200000 of them the kept buffer's
    // last byte still resolves to big, so fresh tokens never land inside its range.
    for (int i = 0; i < 200000; ++i) {
        PinnedBuffer transient(space, small);
        ASSERT_EQ(space.Resolve(transient.Token(), 1).data(), small.data());
    }
    EXPECT_EQ(space.Resolve(kept.Token() + 65535, 1).data(), big.data() + 65535);
}

// The data of a write is pinned where it lies, read-only: the driver side reads it, and a
// request that would write into it finds no buffer there.
TEST(AddressSpace, ReadOnlyBuffersResolveOnlyForReading) {
    AddressSpace space;
    const std::vector<std::uint8_t> data(4096, 0x5A);
    std::vector<std::uint8_t> answer(8);
    PinnedBuffer block(space, data, PinAccess::ReadOnly);
    PinnedBuffer writable(space, answer);

    EXPECT_EQ(space.ResolveForReading(block.Token() + 100, 10).data(), data.data() + 100);
    // Resolve refuses a read-only pin entirely, even for a range inside it.
    EXPECT_TRUE(space.Resolve(block.Token(), 1).empty());
    // The range is still checked for reading: 4097 is one byte more than the 4096 pinned.
    EXPECT_TRUE(space.ResolveForReading(block.Token(), 4097).empty());
    EXPECT_EQ(space.ResolveForReading(writable.Token(), 8).data(), answer.data());
    EXPECT_EQ(space.Resolve(writable.Token(), 8).data(), answer.data());
}

}  // namespace
}  // namespace kestrix::platform
