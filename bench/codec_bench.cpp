// The payload codec over the largest payload an image can have, with a plain region of the
// usual size in the middle: the fast passes next to the plain byte-by-byte form in the same
// run, and the one-pass re-coding with the BmpMap block next to a decode and an encode in
// sequence. Each byte depends on the one before, so the chain, not memory, sets the pace.
// Beside the mean rate, best_GBps is the rate of the fastest single pass of the run: the
// figure to compare on a machine that other work shares.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "image/bmp_map_block.h"
#include "image/firmware_codec.h"
#include "image/firmware_codec_plain.h"
#include "image/firmware_image.h"
#include "image/string_address_record.h"

namespace {

using kestrix::image::CodedHeaderLength;
using kestrix::image::FirmwareImageCapacity;
using kestrix::image::PlainRegion;
namespace image = kestrix::image;

constexpr std::size_t PayloadLength = FirmwareImageCapacity - CodedHeaderLength;
constexpr PlainRegion Region{0x8000, 0x200};
constexpr std::uint32_t BmpMapOffset = 0x9000;

std::vector<std::uint8_t> RandomPayload() {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> bytes(PayloadLength);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Runs `pass` once per iteration and reports the mean and the best rate.
template <class Pass>
void TimePasses(benchmark::State& state, Pass pass) {
    double bestNs = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        bestNs = std::min(bestNs, took.count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PayloadLength));
    state.counters["best_GBps"] = static_cast<double>(PayloadLength) / bestNs;
}

using PassFn = void (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>, PlainRegion);

template <PassFn Pass>
void RunPass(benchmark::State& state) {
    const std::vector<std::uint8_t> in = RandomPayload();
    std::vector<std::uint8_t> out(PayloadLength);
    TimePasses(state, [&] {
        Pass(in, out, Region);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_CodecDecodePass_Plain(benchmark::State& state) {
    RunPass<image::plain_codec::DecodePayload>(state);
}
void BM_CodecDecodePass_Fast(benchmark::State& state) {
    RunPass<image::DecodePayload>(state);
}
void BM_CodecEncodePass_Plain(benchmark::State& state) {
    RunPass<image::plain_codec::EncodePayload>(state);
}
void BM_CodecEncodePass_Fast(benchmark::State& state) {
    RunPass<image::EncodePayload>(state);
}
BENCHMARK(BM_CodecDecodePass_Plain);
BENCHMARK(BM_CodecDecodePass_Fast);
BENCHMARK(BM_CodecEncodePass_Plain);
BENCHMARK(BM_CodecEncodePass_Fast);

struct RecodeInput {
    image::FirmwareImage image;
    image::StringAddressRecord record;
    image::BmpMapBlock block;
};

RecodeInput MakeRecodeInput() {
    RecodeInput input{};
    const std::vector<std::uint8_t> payload = RandomPayload();
    input.image.length = FirmwareImageCapacity;
    std::copy(payload.begin(), payload.end(), input.image.bytes.begin() + CodedHeaderLength);
    input.record.stringAreaOffset = Region.start;
    input.record.plainAreaLength = Region.length;
    input.record.bmpMapOffset = BmpMapOffset;
    for (std::size_t i = 0; i < input.block.size(); ++i)
        input.block[i] = static_cast<std::uint8_t>(i * 13);
    return input;
}

// RecodeWithBmpMap: one pass decoding and encoding side by side.
void BM_CodecRecode_OnePass(benchmark::State& state) {
    RecodeInput input = MakeRecodeInput();
    TimePasses(state, [&] {
        benchmark::DoNotOptimize(image::RecodeWithBmpMap(input.image, input.record, input.block));
    });
}
BENCHMARK(BM_CodecRecode_OnePass);

// The same work as a fast decode, the block copy and a fast encode in sequence.
void BM_CodecRecode_DecodeThenEncode(benchmark::State& state) {
    RecodeInput input = MakeRecodeInput();
    std::vector<std::uint8_t> plain(PayloadLength);
    const std::span<std::uint8_t> payload(input.image.bytes.data() + CodedHeaderLength,
                                          PayloadLength);
    TimePasses(state, [&] {
        image::DecodePayload(payload, plain, Region);
        std::copy(input.block.begin(), input.block.end(), plain.begin() + BmpMapOffset);
        image::EncodePayload(plain, payload, Region);
    });
}
BENCHMARK(BM_CodecRecode_DecodeThenEncode);

}  // namespace
