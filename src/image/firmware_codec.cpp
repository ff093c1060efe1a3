#include "image/firmware_codec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace kestrix::image {
namespace {

using Byte = std::uint8_t;

constexpr std::size_t SlotCount = 16;

// Which of the eleven transforms each of the 16 slots uses; decoding and encoding share it.
constexpr std::array<unsigned, SlotCount> SlotTransform = {0, 1, 2,  3, 4, 5, 6, 7,
                                                           8, 9, 10, 0, 8, 8, 3, 10};

constexpr Byte B(unsigned value) {
    return static_cast<Byte>(value);
}
constexpr Byte Rotl1(Byte v) {
    return B((v << 1) | (v >> 7));
}
constexpr Byte Rotr1(Byte v) {
    return B((v >> 1) | (v << 7));
}

// The plain byte for coded byte x; p and q are the previous plain and coded bytes.
template <unsigned T>
constexpr Byte DecodeByte(Byte x, Byte p, Byte q) {
    static_assert(T < 11);
    if constexpr (T == 0) return B(B(x - q - p + 0x67) ^ 0x23);
    if constexpr (T == 1) return B(q - (p ^ x ^ 0x75));
    if constexpr (T == 2) return B(B(B(x + 0x55) ^ p) - q);
    if constexpr (T == 3) return B(B(p + x - 0x21) ^ q);
    if constexpr (T == 4) return Rotr1(B(0x13 - (q ^ x) - p));
    if constexpr (T == 5) return B(B(x - q - 0x2A) ^ p);
    if constexpr (T == 6) return B(Rotl1(B(x + 0x11)) + q - p);
    if constexpr (T == 7) return B(p - (q ^ Rotr1(x)) + 0x4F);
    if constexpr (T == 8) return B(B(B(x - 0x33) ^ p) + q);
    if constexpr (T == 9) return B((B(x - 1) ^ q ^ 0xAA) - p);
    if constexpr (T == 10) return B(Rotl1(B(q - x + p)) ^ 0xBB);
}

// The coded byte for plain byte x; the exact inverse of DecodeByte<T> for the same p and q.
template <unsigned T>
constexpr Byte EncodeByte(Byte x, Byte p, Byte q) {
    static_assert(T < 11);
    if constexpr (T == 0) return B((x ^ 0x23) + p + q - 0x67);
    if constexpr (T == 1) return B(B(q - x) ^ p ^ 0x75);
    if constexpr (T == 2) return B(B(B(q + x) ^ p) - 0x55);
    if constexpr (T == 3) return B((q ^ x) - p + 0x21);
    if constexpr (T == 4) return B(B(0x13 - p - Rotl1(x)) ^ q);
    if constexpr (T == 5) return B((p ^ x) + q + 0x2A);
    if constexpr (T == 6) return B(Rotr1(B(x + p - q)) + 0xEF);
    if constexpr (T == 7) return Rotl1(B(B(p - x + 0x4F) ^ q));
    if constexpr (T == 8) return B((B(x - q) ^ p) + 0x33);
    if constexpr (T == 9) return B((B(p + x) ^ q ^ 0xAA) + 1);
    if constexpr (T == 10) return B(p - Rotr1(x ^ 0xBB) + q);
}

struct ChainState {
    Byte prevPlain = 0;
    Byte prevCoded = 0;
};

// One step in either direction; both leave the plain byte in prevPlain and the coded byte in
// prevCoded.
struct DecodeStep {
    template <std::size_t Slot>
    static void Apply(const Byte* in, Byte* out, std::size_t i, ChainState& s) {
        const Byte x = in[i];
        const Byte plain = DecodeByte<SlotTransform[Slot]>(x, s.prevPlain, s.prevCoded);
        out[i] = plain;
        s.prevPlain = plain;
        s.prevCoded = x;
    }
};

struct EncodeStep {
    template <std::size_t Slot>
    static void Apply(const Byte* in, Byte* out, std::size_t i, ChainState& s) {
        const Byte x = in[i];
        const Byte coded = EncodeByte<SlotTransform[Slot]>(x, s.prevPlain, s.prevCoded);
        out[i] = coded;
        s.prevPlain = x;
        s.prevCoded = coded;
    }
};

using StepFn = void (*)(const Byte*, Byte*, std::size_t, ChainState&);

template <class Step, std::size_t... Slot>
constexpr std::array<StepFn, SlotCount> MakeStepTable(std::index_sequence<Slot...>) {
    return {&Step::template Apply<Slot>...};
}

template <class Step, std::size_t... Slot>
inline void RunBlockOf16(const Byte* in, Byte* out, std::size_t base, ChainState& s,
                         std::index_sequence<Slot...>) {
    (Step::template Apply<Slot>(in, out, base + Slot, s), ...);
}

// Transforms positions begin .. end - 1. Whole groups of 16 aligned on a slot-0 position are
// unrolled with every slot's transform fixed at compile time; the ragged ends go through the
// slot table one byte at a time.
template <class Step>
void RunRange(const Byte* in, Byte* out, std::size_t begin, std::size_t end, ChainState& s) {
    static constexpr std::array<StepFn, SlotCount> steps =
        MakeStepTable<Step>(std::make_index_sequence<SlotCount>{});
    std::size_t i = begin;
    for (; i < end && i % SlotCount != 0; ++i) steps[i % SlotCount](in, out, i, s);
    for (; i + SlotCount <= end; i += SlotCount) {
        RunBlockOf16<Step>(in, out, i, s, std::make_index_sequence<SlotCount>{});
    }
    for (; i < end; ++i) steps[i % SlotCount](in, out, i, s);
}

// One pass: the plain region (clipped to the payload) is copied and the chain simply carries
// over it, so the byte after the region continues from the last byte before it.
template <class Step>
void RunPass(const Byte* in, Byte* out, std::size_t n, PlainRegion region) {
    const std::size_t regionBegin = std::min<std::size_t>(region.start, n);
    const std::size_t regionEnd = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{region.start} + std::uint64_t{region.length}, n));
    ChainState state;
    RunRange<Step>(in, out, 0, regionBegin, state);
    std::copy(in + regionBegin, in + regionEnd, out + regionBegin);
    RunRange<Step>(in, out, regionEnd, n, state);
}

}  // namespace

void DecodePayload(std::span<const std::uint8_t> coded, std::span<std::uint8_t> plain,
                   PlainRegion region) {
    RunPass<DecodeStep>(coded.data(), plain.data(), std::min(coded.size(), plain.size()), region);
}

void EncodePayload(std::span<const std::uint8_t> plain, std::span<std::uint8_t> coded,
                   PlainRegion region) {
    RunPass<EncodeStep>(plain.data(), coded.data(), std::min(coded.size(), plain.size()), region);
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
    const PlainRegion region{record.stringAreaOffset, record.plainAreaLength};
    const std::span<std::uint8_t> payload(image.bytes.data() + CodedHeaderLength, n);

    // Every position the encode pass reads is written first by the decode pass or the block
    // copy, so the buffer needs no clearing.
    std::array<std::uint8_t, FirmwareImageCapacity> plain;
    DecodePayload(payload, std::span(plain.data(), n), region);
    std::copy(block.begin(), block.end(), plain.begin() + record.bmpMapOffset);
    EncodePayload(std::span<const std::uint8_t>(plain.data(), n), payload, region);
    return RecodeResult::Recoded;
}

}  // namespace kestrix::image
