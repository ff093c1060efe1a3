#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/firmware_codec.h"

// The payload code written as plainly as its tables read: one transform per byte, chosen by
// the slot, the chain state updated after each byte. The fast passes in firmware_codec.cpp
// use these transforms for their ragged ends; the tests and the codec benchmark hold the fast
// passes against the plain ones below.
namespace kestrix::image::plain_codec {

using Byte = std::uint8_t;

inline constexpr std::size_t SlotCount = 16;

// Which of the eleven transforms each of the 16 slots uses; decoding and encoding share it.
inline constexpr std::array<unsigned, SlotCount> SlotTransform = {0, 1, 2,  3, 4, 5, 6, 7,
                                                                  8, 9, 10, 0, 8, 8, 3, 10};

constexpr Byte B(unsigned value) {
    return static_cast<Byte>(value);
}
constexpr Byte Rotl1(Byte v) {
    return std::rotl(v, 1);
}
constexpr Byte Rotr1(Byte v) {
    return std::rotr(v, 1);
}

// The plain byte for coded byte x; p and q are the previous plain and coded bytes.
constexpr Byte DecodeByte(unsigned transform, Byte x, Byte p, Byte q) {
    switch (transform) {
        case 0:
            return B(B(x - q - p + 0x67) ^ 0x23);
        case 1:
            return B(q - (p ^ x ^ 0x75));
        case 2:
            return B(B(B(x + 0x55) ^ p) - q);
        case 3:
            return B(B(p + x - 0x21) ^ q);
        case 4:
            return Rotr1(B(0x13 - (q ^ x) - p));
        case 5:
            return B(B(x - q - 0x2A) ^ p);
        case 6:
            return B(Rotl1(B(x + 0x11)) + q - p);
        case 7:
            return B(p - (q ^ Rotr1(x)) + 0x4F);
        case 8:
            return B(B(B(x - 0x33) ^ p) + q);
        case 9:
            return B((B(x - 1) ^ q ^ 0xAA) - p);
        default:
            return B(Rotl1(B(q - x + p)) ^ 0xBB);
    }
}

// The coded byte for plain byte x; the exact inverse of DecodeByte for the same p and q.
constexpr Byte EncodeByte(unsigned transform, Byte x, Byte p, Byte q) {
    switch (transform) {
        case 0:
            return B((x ^ 0x23) + p + q - 0x67);
        case 1:
            return B(B(q - x) ^ p ^ 0x75);
        case 2:
            return B(B(B(q + x) ^ p) - 0x55);
        case 3:
            return B((q ^ x) - p + 0x21);
        case 4:
            return B(B(0x13 - p - Rotl1(x)) ^ q);
        case 5:
            return B((p ^ x) + q + 0x2A);
        case 6:
            return B(Rotr1(B(x + p - q)) + 0xEF);
        case 7:
            return Rotl1(B(B(p - x + 0x4F) ^ q));
        case 8:
            return B((B(x - q) ^ p) + 0x33);
        case 9:
            return B((B(p + x) ^ q ^ 0xAA) + 1);
        default:
            return B(p - Rotr1(x ^ 0xBB) + q);
    }
}

// The chain: the previous plain and coded byte, both 0 at the start of a pass.
struct ChainState {
    Byte prevPlain = 0;
    Byte prevCoded = 0;
};

// One byte at payload position `position` in either direction.
inline Byte DecodeStep(std::size_t position, Byte coded, ChainState& s) {
    const Byte plain =
        DecodeByte(SlotTransform[position % SlotCount], coded, s.prevPlain, s.prevCoded);
    s = {plain, coded};
    return plain;
}
inline Byte EncodeStep(std::size_t position, Byte plain, ChainState& s) {
    const Byte coded =
        EncodeByte(SlotTransform[position % SlotCount], plain, s.prevPlain, s.prevCoded);
    s = {plain, coded};
    return coded;
}

// Whole passes, byte by byte, with the same contract as DecodePayload and EncodePayload.
inline void DecodePayload(std::span<const Byte> coded, std::span<Byte> plain, PlainRegion region) {
    const std::size_t n = std::min(coded.size(), plain.size());
    ChainState s;
    for (std::size_t i = 0; i < n; ++i) {
        const bool inRegion = i >= region.start && i - region.start < region.length;
        plain[i] = inRegion ? coded[i] : DecodeStep(i, coded[i], s);
    }
}
inline void EncodePayload(std::span<const Byte> plain, std::span<Byte> coded, PlainRegion region) {
    const std::size_t n = std::min(coded.size(), plain.size());
    ChainState s;
    for (std::size_t i = 0; i < n; ++i) {
        const bool inRegion = i >= region.start && i - region.start < region.length;
        coded[i] = inRegion ? plain[i] : EncodeStep(i, plain[i], s);
    }
}

}  // namespace kestrix::image::plain_codec
