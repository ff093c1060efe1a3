// The tool's own cost of one whole ProgramFirmware of a 65,535-byte image (the longest image
// every variant carries) on each engine variant, on the simulated host with its waits not
// slept. Target: under 1 ms a run; the fixed waits alone would be 100 ms. Beside them, in the
// same run, the floor: the two copies of the image a run cannot do without (the program
// transfer that the simulated reader stores, the verify transfer that it compares). Target:
// each variant within twice the floor.
//
// The simulated ASPI manager completes each request while its sender sleeps. On the "Aspi" row
// it does so on the sleeping caller's own thread, so the row measures the tool's work for a run
// (its requests, their blocks, pins and completion routines). The "Aspi (completion
// thread)" row runs the same session with the manager completing on a thread of its own, as a
// real one does and the tests do: each request then costs two thread hand-offs, tens of
// microseconds each on a busy machine, which a real run spends asleep in its 100 ms polling
// wait. The difference between the two rows is the simulation's hand-over, not the tool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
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
    for (auto _ : state) {
        // The port-driver rows program through the driver the ISP command opens.
        if (device::UsesPortDriver(kind)) (void)device::TransportFor(context).OpenDriver();
        system->app.statusLog.clear();
        (void)engine::ProgramFirmware(run, ImageLength);
        machine.window.ClearEvents();
    }
    if (system->app.counters.successCount != system->app.counters.totalCount ||
        system->app.counters.totalCount == 0)
        state.SkipWithError("a run did not succeed");
    state.SetLabel(VariantNames[state.range(0)]);
}
BENCHMARK(BM_ProgramFirmware)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// The floor: the image copied twice, hot, as a program and a verify transfer move it once each.
void BM_ProgramFirmware_TwoCopyFloor(benchmark::State& state) {
    std::vector<std::uint8_t> image(ImageLength);
    for (std::uint32_t i = 0; i < ImageLength; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> program(ImageLength);
    std::vector<std::uint8_t> verify(ImageLength);
    for (auto _ : state) {
        std::memcpy(program.data(), image.data(), ImageLength);
        benchmark::ClobberMemory();
        std::memcpy(verify.data(), image.data(), ImageLength);
        benchmark::ClobberMemory();
    }
    state.SetLabel("two 64 KiB copies");
}
BENCHMARK(BM_ProgramFirmware_TwoCopyFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
