#include "image/firmware_codec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "image/firmware_codec_plain.h"

// The fast passes. Each byte depends on the one before, so a pass runs at the speed of its
// chain: the operations between one byte's chained value and the next. Groups of 16 bytes
// aligned on slot 0 are written out slot by slot with the chain kept in locals and each
// transform rearranged so that everything not depending on the chain is computed beside it:
// a decode chain runs through the previous plain byte only (the previous coded byte is an
// input), an encode chain through the previous coded byte only. Where the next transform
// absorbs a constant or an input, the chained value is carried without it (the y, w and a
// values below), which takes 23 dependent operations per group in each direction. The ragged
// ends go through the plain transforms one byte at a time.
namespace kestrix::image {
namespace {

using plain_codec::B;
using plain_codec::Byte;
using plain_codec::Rotl1;
using plain_codec::Rotr1;
using plain_codec::SlotCount;

// The passes compute in full-width unsigned values of which only the low byte counts: sums,
// differences and exclusive ors of low bytes depend on nothing above them. Only a rotation
// needs the exact byte.
using Word = Byte;

constexpr Byte L1(Word v) {
    return Rotl1(B(v));
}
constexpr Byte R1(Word v) {
    return Rotr1(B(v));
}

// The decode chain: the previous plain and coded bytes.
struct DecodeChain {
    Word p = 0;
    Word q = 0;
};

// The same between two groups: the previous plain byte is pBeforeXor ^ 0xBB (slot 15's
// last step, done by the next group).
struct DecodeCarry {
    Word pBeforeXor = 0;
    Word q = 0;
};

// The encode chain: the previous plain byte, and the previous coded byte kept as a sum
// (qXor ^ qXorWith) + qAdd whose xor and addend the next group folds into its own steps.
struct EncodeChain {
    Word p = 0;
    Word qXor = 0;
    Word qXorWith = 0;
    Word qAdd = 0;
};

#if defined(__GNUC__)
#define KESTRIX_CODEC_INLINE [[gnu::always_inline]] inline
#else
#define KESTRIX_CODEC_INLINE inline
#endif

// Decodes one group: x holds the coded bytes of slots 0 to 15 and is not `out`.
KESTRIX_CODEC_INLINE void DecodeGroup(const Byte* x, Byte* out, DecodeCarry& s) {
    // Slot 0, D0: ((x − Q − P) + 0x67) ^ 0x23; its xor is folded into slot 1's.
    const Word p = s.pBeforeXor ^ 0xBB;
    const Word y0 = x[0] - s.q + 0x67 - p;
    out[0] = B(y0 ^ 0x23);
    // Slot 1, D1: Q − (P ^ x ^ 0x75).
    const Word p1 = x[0] - (y0 ^ (x[1] ^ 0x75 ^ 0x23));
    out[1] = B(p1);
    // Slot 2, D2: ((x + 0x55) ^ P) − Q; the subtraction is folded into slot 3's addend.
    const Word y2 = (x[2] + 0x55) ^ p1;
    out[2] = B(y2 - x[1]);
    // Slot 3, D3: (P + x − 0x21) ^ Q.
    const Word p3 = (y2 + (x[3] - 0x21 - x[1])) ^ x[2];
    out[3] = B(p3);
    // Slot 4, D4: rotr1(0x13 − (Q ^ x) − P); the rotation is moved past slot 5's xor.
    const Word y4 = (0x13 - (x[3] ^ x[4])) - p3;
    out[4] = R1(y4);
    // Slot 5, D5: (x − Q − 0x2A) ^ P.
    const Word p5 = R1(y4 ^ L1(x[5] - x[4] - 0x2A));
    out[5] = B(p5);
    // Slot 6, D6: rotl1(x + 0x11) + Q − P; slot 7, D7: P − (Q ^ rotr1(x)) + 0x4F; both
    // straight from slot 5's byte.
    const Word k6 = L1(x[6] + 0x11) + x[5];
    out[6] = B(k6 - p5);
    const Word p7 = (k6 + (0x4F - (x[6] ^ Rotr1(x[7])))) - p5;
    out[7] = B(p7);
    // Slot 8, D8: ((x − 0x33) ^ P) + Q; the addition is folded into slots 9 and 10.
    const Word y8 = (x[8] - 0x33) ^ p7;
    out[8] = B(y8 + x[7]);
    // Slot 9, D9: (((x − 1) ^ Q) ^ 0xAA) − P.
    const Word k9 = (x[9] - 1) ^ x[8] ^ 0xAA;
    out[9] = B((k9 - x[7]) - y8);
    // Slot 10, D10: rotl1(Q − x + P) ^ 0xBB.
    const Word p10 = L1((x[9] - x[10] + k9 - x[7]) - y8) ^ 0xBB;
    out[10] = B(p10);
    // Slot 11, D0; its xor is folded into slot 12's.
    const Word y11 = (x[11] - x[10] + 0x67) - p10;
    out[11] = B(y11 ^ 0x23);
    // Slot 12, D8.
    const Word p12 = (y11 ^ ((x[12] - 0x33) ^ 0x23)) + x[11];
    out[12] = B(p12);
    // Slot 13, D8; its addition is folded into slot 14's.
    const Word y13 = (x[13] - 0x33) ^ p12;
    out[13] = B(y13 + x[12]);
    // Slot 14, D3.
    const Word p14 = (y13 + (x[12] + x[14] - 0x21)) ^ x[13];
    out[14] = B(p14);
    // Slot 15, D10.
    const Word p15BeforeXor = L1((x[14] - x[15]) + p14);
    out[15] = B(p15BeforeXor ^ 0xBB);
    s = {p15BeforeXor, x[15]};
}

// Encodes one group: x holds the plain bytes of slots 0 to 15 and is not `out`.
KESTRIX_CODEC_INLINE void EncodeGroup(const Byte* x, Byte* out, EncodeChain& s) {
    // Slot 0, E0: ((x ^ 0x23) + P + Q) − 0x67; its sum is folded into slot 1.
    const Word qBase = s.qXor ^ s.qXorWith;
    const Word a0 = s.qAdd + (x[0] ^ 0x23) + s.p - 0x67;
    out[0] = B(qBase + a0);
    // Slot 1, E1: ((Q − x) ^ P) ^ 0x75.
    const Word q1 = (qBase + (a0 - x[1])) ^ (x[0] ^ 0x75);
    out[1] = B(q1);
    // Slot 2, E2: ((Q + x) ^ P) − 0x55.
    const Word q2 = ((q1 + x[2]) ^ x[1]) - 0x55;
    out[2] = B(q2);
    // Slot 3, E3: ((Q ^ x) − P) + 0x21.
    const Word q3 = (q2 ^ x[3]) + (0x21 - x[2]);
    out[3] = B(q3);
    // Slot 4, E4: (0x13 − P − rotl1(x)) ^ Q; slot 5, E5: ((P ^ x) + Q) + 0x2A, its sum
    // folded into slot 6.
    const Word q4 = (0x13 - x[3] - Rotl1(x[4])) ^ q3;
    out[4] = B(q4);
    const Word k5 = (x[4] ^ x[5]) + 0x2A;
    out[5] = B(q4 + k5);
    // Slot 6, E6: rotr1(x + P − Q) + 0xEF.
    const Word q6 = R1((x[6] + x[5] - k5) - q4) + 0xEF;
    out[6] = B(q6);
    // Slot 7, E7: rotl1((P − x + 0x4F) ^ Q).
    const Word q7 = L1((x[6] - x[7] + 0x4F) ^ q6);
    out[7] = B(q7);
    // Slot 8, E8: ((x − Q) ^ P) + 0x33.
    const Word q8 = ((x[8] - q7) ^ x[7]) + 0x33;
    out[8] = B(q8);
    // Slot 9, E9: (((P + x) ^ Q) ^ 0xAA) + 1; its addition is folded into slots 10 to 12.
    const Word w9 = q8 ^ ((x[8] + x[9]) ^ 0xAA);
    out[9] = B(w9 + 1);
    // Slot 10, E10: (P − rotr1(x ^ 0xBB)) + Q.
    const Word k10 = x[9] - Rotr1(B(x[10] ^ 0xBB)) + 1;
    out[10] = B(w9 + k10);
    // Slot 11, E0.
    const Word k11 = k10 + (x[11] ^ 0x23) + x[10] - 0x67;
    out[11] = B(w9 + k11);
    // Slot 12, E8; its addition is folded into slot 13.
    const Word w12 = ((x[12] - k11) - w9) ^ x[11];
    out[12] = B(w12 + 0x33);
    // Slot 13, E8.
    const Word q13 = (((x[13] - 0x33) - w12) ^ x[12]) + 0x33;
    out[13] = B(q13);
    // Slot 14, E3; its xor and addition are folded into slot 15 and the next group.
    const Word w14 = q13 ^ x[14];
    const Word a14 = 0x21 - x[13];
    out[14] = B(w14 + a14);
    // Slot 15, E10.
    const Word a15 = a14 + x[14] - Rotr1(B(x[15] ^ 0xBB));
    out[15] = B(w14 + a15);
    s = {x[15], q13, x[14], a15};
}

inline Byte DecodeOne(std::size_t i, Byte x, DecodeChain& s) {
    plain_codec::ChainState c{B(s.p), B(s.q)};
    const Byte plain = plain_codec::DecodeStep(i, x, c);
    s = {c.prevPlain, c.prevCoded};
    return plain;
}
inline Byte EncodeOne(std::size_t i, Byte x, EncodeChain& s) {
    plain_codec::ChainState c{B(s.p), B((s.qXor ^ s.qXorWith) + s.qAdd)};
    const Byte coded = plain_codec::EncodeStep(i, x, c);
    s = {c.prevPlain, c.prevCoded, 0, 0};
    return coded;
}

// A group's input bytes are read more than once, after the group's first outputs are written;
// when output and input are the same memory, the group is copied aside first.
inline std::array<Byte, SlotCount> CopyOfGroup(const Byte* at) {
    std::array<Byte, SlotCount> group;
    std::memcpy(group.data(), at, group.size());
    return group;
}

struct DecodePass {
    DecodeChain chain;
    void Groups(const Byte* in, Byte* out, std::size_t i, std::size_t end) {
        DecodeCarry s{B(chain.p ^ 0xBB), chain.q};
        if (in == out) {
            for (; i < end; i += SlotCount) DecodeGroup(CopyOfGroup(in + i).data(), out + i, s);
        } else {
            for (; i < end; i += SlotCount) DecodeGroup(in + i, out + i, s);
        }
        chain = {B(s.pBeforeXor ^ 0xBB), s.q};
    }
    void One(const Byte* in, Byte* out, std::size_t i) { out[i] = DecodeOne(i, in[i], chain); }
};

struct EncodePass {
    EncodeChain chain;
    void Groups(const Byte* in, Byte* out, std::size_t i, std::size_t end) {
        EncodeChain s = chain;
        if (in == out) {
            for (; i < end; i += SlotCount) EncodeGroup(CopyOfGroup(in + i).data(), out + i, s);
        } else {
            for (; i < end; i += SlotCount) EncodeGroup(in + i, out + i, s);
        }
        chain = s;
    }
    void One(const Byte* in, Byte* out, std::size_t i) { out[i] = EncodeOne(i, in[i], chain); }
};

// Decode and encode in one pass over the same positions: the decoded bytes, with the BmpMap
// block laid over positions blockBegin .. blockEnd − 1, are encoded one group behind. The two
// chains are independent, so the processor runs them side by side. `plain` holds the decoded
// payload; `in` and `out` are the same memory, and a group is encoded only after the next
// one has been decoded, so the coded byte before a group is still in place when it is read.
struct RecodePass {
    DecodeChain decode;
    EncodeChain encode;
    Byte* plain = nullptr;
    const Byte* block = nullptr;
    std::size_t blockBegin = 0;
    std::size_t blockEnd = 0;

    void LayBlock(std::size_t i, std::size_t end) const {
        const std::size_t lo = std::max(i, blockBegin);
        const std::size_t hi = std::min(end, blockEnd);
        if (lo < hi) std::memcpy(plain + lo, block + (lo - blockBegin), hi - lo);
    }

    void Groups(const Byte* in, Byte* out, std::size_t i, std::size_t end) {
        DecodeCarry d{B(decode.p ^ 0xBB), decode.q};
        EncodeChain e = encode;
        DecodeGroup(in + i, plain + i, d);
        LayBlock(i, i + SlotCount);
        for (i += SlotCount; i < end; i += SlotCount) {
            d.q = in[i - 1];
            DecodeGroup(in + i, plain + i, d);
            LayBlock(i, i + SlotCount);
            EncodeGroup(plain + i - SlotCount, out + i - SlotCount, e);
        }
        EncodeGroup(plain + end - SlotCount, out + end - SlotCount, e);
        decode = {B(d.pBeforeXor ^ 0xBB), d.q};
        encode = e;
    }
    void One(const Byte* in, Byte* out, std::size_t i) {
        plain[i] = DecodeOne(i, in[i], decode);
        LayBlock(i, i + 1);
        out[i] = EncodeOne(i, plain[i], encode);
    }
};

// Positions begin .. end − 1: whole groups aligned on slot 0 at once, the ragged ends one
// byte at a time.
template <class Pass>
void RunRange(Pass& pass, const Byte* in, Byte* out, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    for (; i < end && i % SlotCount != 0; ++i) pass.One(in, out, i);
    const std::size_t groupsEnd = i + (end - i) / SlotCount * SlotCount;
    if (i < groupsEnd) pass.Groups(in, out, i, groupsEnd);
    for (i = groupsEnd; i < end; ++i) pass.One(in, out, i);
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The plain region clipped to a payload of n bytes.
Span ClipRegion(PlainRegion region, std::size_t n) {
    const std::size_t begin = std::min<std::size_t>(region.start, n);
    const auto end = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{region.start} + std::uint64_t{region.length}, n));
    return {begin, std::max(begin, end)};
}

// One pass: the chain carries over the plain region, which is copied, so the byte after the
// region continues from the last byte before it. `in` and `out` may be the same memory.
template <class Pass>
void RunPass(Pass& pass, const Byte* in, Byte* out, std::size_t n, PlainRegion region) {
    const Span plain = ClipRegion(region, n);
    RunRange(pass, in, out, 0, plain.begin);
    if (in != out) std::memmove(out + plain.begin, in + plain.begin, plain.end - plain.begin);
    RunRange(pass, in, out, plain.end, n);
}

}  // namespace

void DecodePayload(std::span<const std::uint8_t> coded, std::span<std::uint8_t> plain,
                   PlainRegion region) {
    DecodePass pass;
    RunPass(pass, coded.data(), plain.data(), std::min(coded.size(), plain.size()), region);
}

void EncodePayload(std::span<const std::uint8_t> plain, std::span<std::uint8_t> coded,
                   PlainRegion region) {
    EncodePass pass;
    RunPass(pass, plain.data(), coded.data(), std::min(coded.size(), plain.size()), region);
}

RecodeResult RecodeWithBmpMap(FirmwareImage& image, const StringAddressRecord& record,
                              const BmpMapBlock& block) {
    if (image.length < CodedHeaderLength || image.length > image.bytes.size()) {
        return RecodeResult::BlockOutsidePayload;
    }
    const std::size_t n = image.length - CodedHeaderLength;
    if (std::uint64_t{record.bmpMapOffset} + block.size() > n) {
        return RecodeResult::BlockOutsidePayload;
    }
    // Decoding, laying the block over the plain bytes and encoding again, in place: every
    // coded byte is read before its position is written.
    Byte* payload = image.bytes.data() + CodedHeaderLength;
    std::array<Byte, FirmwareImageCapacity> plain;
    RecodePass pass{.plain = plain.data(),
                    .block = block.data(),
                    .blockBegin = record.bmpMapOffset,
                    .blockEnd = record.bmpMapOffset + block.size()};
    RunPass(pass, payload, payload, n, {record.stringAreaOffset, record.plainAreaLength});
    // Inside the plain region the block's bytes are stored as they are.
    const Span region = ClipRegion({record.stringAreaOffset, record.plainAreaLength}, n);
    const std::size_t lo = std::max(region.begin, pass.blockBegin);
    const std::size_t hi = std::min(region.end, pass.blockEnd);
    if (lo < hi) std::memcpy(payload + lo, block.data() + (lo - pass.blockBegin), hi - lo);
    return RecodeResult::Recoded;
}

}  // namespace kestrix::image
