// One decode pass and one encode pass over the largest payload an image can have, with a plain
// region of the usual size in the middle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/firmware_codec.h"
#include "image/firmware_image.h"

namespace {

using kestrix::image::CodedHeaderLength;
using kestrix::image::FirmwareImageCapacity;
using kestrix::image::PlainRegion;

constexpr std::size_t PayloadLength = FirmwareImageCapacity - CodedHeaderLength;
constexpr PlainRegion Region{0x8000, 0x200};

std::vector<std::uint8_t> RandomPayload() {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> bytes(PayloadLength);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void BM_CodecDecodePass(benchmark::State& state) {
    const std::vector<std::uint8_t> coded = RandomPayload();
    std::vector<std::uint8_t> plain(PayloadLength);
    for (auto _ : state) {
        kestrix::image::DecodePayload(coded, plain, Region);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PayloadLength));
}
BENCHMARK(BM_CodecDecodePass);

void BM_CodecEncodePass(benchmark::State& state) {
    const std::vector<std::uint8_t> plain = RandomPayload();
    std::vector<std::uint8_t> coded(PayloadLength);
    for (auto _ : state) {
        kestrix::image::EncodePayload(plain, coded, Region);
        benchmark::DoNotOptimize(coded.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PayloadLength));
}
BENCHMARK(BM_CodecEncodePass);

}  // namespace
