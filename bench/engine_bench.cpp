// The tool's own cost of one whole ProgramFirmware of a 65,535-byte image (the longest image
// every variant carries) on each engine variant, on the simulated host with its waits not
// slept. Target: under 1 ms a run; the fixed waits alone would be 100 ms. Beside them, in the
// same run, the floor: the two copies of the image a run cannot do without (the program
// transfer that the simulated reader stores, the verify transfer that it compares). Target:
// each variant within twice the floor. Each row times the run alone (the harness's driver
// opening and clearing are left out); its `floor_us` is the floor's two copies timed hot in the
// same function, half before and half after the runs, so that a machine busy with other work
// weighs on both alike, and `x_floor` is the run's time over it. The separate floor row is the
// same two copies in a benchmark of their own.
//
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bench_machine.h"
#include "device/discovery.h"
#include "device/transport.h"
#include "engine/program_firmware.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

namespace {

using namespace kestrix;

struct Variant {
    const char* os;
    core::OsKind kind;
    int selfDriverSel;
    const char* driver;
    sim::AspiCompletion aspiCompletion = sim::AspiCompletion::SleepingCaller;
};

constexpr Variant Variants[] = {
    {"winxp", core::OsKind::WinXP, 0, ""},
    {"win2k", core::OsKind::Win2K, 1, "HVBRDG.SYS"},
    {"win98", core::OsKind::Win98, 0, "QXDKPDRV.PDR"},
    {"win98", core::OsKind::Win98, 0, "QX20DISK.PDR"},
    {"winme", core::OsKind::WinMe, 0, ""},
    {"winme", core::OsKind::WinMe, 0, "", sim::AspiCompletion::CompletionThread}};
constexpr const char* VariantNames[] = {"PassThrough", "SelfDriver", "PortDriverA",
                                        "PortDriverB", "Aspi",       "Aspi (completion thread)"};
constexpr std::uint32_t ImageLength = 65535;

sim::World OneReaderWorld(const Variant& variant) {
    sim::World world;
    world.version = *sim::VersionOfOs(variant.os);
    world.drivers = {"HVBRDG", "QXDKPDRV", "QX20DISK"};
    world.aspi = sim::AspiConfig{};
    reader::Reader reader;
    reader.slots = {'E'};
    world.devices.push_back(reader);
    return world;
}

// The floor's two copies of the image, as a program and a verify transfer move it once each.
class TwoCopies {
  public:
    explicit TwoCopies(std::span<const std::uint8_t> image)
        : image_(image), program_(image.size()), verify_(image.size()) {}

    // How long `rounds` rounds of the two copies take, hot.
    [[nodiscard]] std::chrono::steady_clock::duration Time(int rounds) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(program_.data(), image_.data(), image_.size());
            benchmark::ClobberMemory();
            std::memcpy(verify_.data(), image_.data(), image_.size());
            benchmark::ClobberMemory();
        }
        return std::chrono::steady_clock::now() - start;
    }

  private:
    std::span<const std::uint8_t> image_;
    std::vector<std::uint8_t> program_;
    std::vector<std::uint8_t> verify_;
};

constexpr int FloorRounds = 20000;

void BM_ProgramFirmware(benchmark::State& state) {
    const Variant& variant = Variants[state.range(0)];
    bench::BenchMachine machine(OneReaderWorld(variant));
    machine.simHost.CompleteAspiOn(variant.aspiCompletion);
    app::System* system = machine.system.get();
    system->app.osKind = variant.kind;
    system->app.selfDriverSel = variant.selfDriverSel;
    core::SetDriverFileName(system->app, variant.driver);
    system->app.usePortDriverB = device::SelectsPortDriverB(variant.driver) ? 1 : 0;
    for (std::uint32_t i = 0; i < ImageLength; ++i)
        system->firmwareImage.bytes[i] = static_cast<std::uint8_t>(i * 7);

    device::DeviceContext context = system->DeviceAccess();
    const device::TransportKind kind = device::SelectTransport(context.settings);
    if (device::NeedsDriver(kind)) (void)device::TransportFor(context).OpenDriver();
    if (device::DiscoverDevices(context, false) != device::DiscoveryOutcome::Succeeded)
        state.SkipWithError("no reader found");
    engine::EngineContext run{context, system->app.statusLog, system->app.counters,
                              system->firmwareImage.bytes};
    using Clock = std::chrono::steady_clock;
    TwoCopies floor(std::span<const std::uint8_t>(system->firmwareImage.bytes.data(), ImageLength));
    Clock::duration floors = floor.Time(FloorRounds);
    Clock::duration runs{};
    for (auto _ : state) {
        // The port-driver rows program through the driver the ISP command opens.
        if (device::UsesPortDriver(kind)) (void)device::TransportFor(context).OpenDriver();
        system->app.statusLog.clear();
        const Clock::time_point start = Clock::now();
        (void)engine::ProgramFirmware(run, ImageLength);
        const Clock::duration took = Clock::now() - start;
        runs += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        machine.window.ClearHistory();
    }
    floors += floor.Time(FloorRounds);
    if (system->app.counters.successCount != system->app.counters.totalCount ||
        system->app.counters.totalCount == 0)
        state.SkipWithError("a run did not succeed");
    const double floorMicros =
        std::chrono::duration<double, std::micro>(floors).count() / (2.0 * FloorRounds);
    const double runMicros =
        std::chrono::duration<double, std::micro>(runs).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["floor_us"] = floorMicros;
    state.counters["x_floor"] = floorMicros > 0 ? runMicros / floorMicros : 0;
    state.SetLabel(VariantNames[state.range(0)]);
}
BENCHMARK(BM_ProgramFirmware)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor alone: the image copied twice, hot.
void BM_ProgramFirmware_TwoCopyFloor(benchmark::State& state) {
    std::vector<std::uint8_t> image(ImageLength);
    for (std::uint32_t i = 0; i < ImageLength; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    TwoCopies floor(image);
    for (auto _ : state) (void)floor.Time(1);
    state.SetLabel("two 64 KiB copies");
}
BENCHMARK(BM_ProgramFirmware_TwoCopyFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
