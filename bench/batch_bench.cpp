// A bench of N readers programmed at once (kestrix-cli batch) on the simulated host with its
// waits really slept and each ISP block taking the reader 200 ms (programMilliseconds), every
// unit recorded in the ledger: N = 1, 2, 4, 8. Each case first programs one reader alone, then
// times batches of N; it reports units per hour, the ratio of that rate to N times the one
// reader's (goal: at least 0.9, i.e. N readers take at most 1.1 times one reader's time) and
// the serial numbers handed out twice over all its batches (goal: 0); each N with the ledger and
// without it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "frontend/ledger_choice.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"

namespace {

using namespace kestrix;

constexpr std::uint32_t BlockMilliseconds = 200;

sim::World ReadersWorld(std::size_t count) {
    sim::World world = sim::DemoWorld();
    world.realTime = true;
    reader::Reader reader = world.devices.front();
    reader.programMilliseconds = BlockMilliseconds;
    world.devices.clear();
    for (std::size_t i = 0; i < count; ++i) {
        reader.slots = {static_cast<char>('E' + i)};
        reader.serial = "KX" + std::string(9, '0') + std::to_string(i + 1);
        world.devices.push_back(reader);
    }
    return world;
}

class SharedSim : public batch::ReaderMachine {
  public:
    explicit SharedSim(sim::SimHost& host) : host_(host) {}
    platform::Kernel& Kernel() override { return host_; }
    platform::Registry& Registry() override { return host_; }
    platform::Modules& Modules() override { return host_; }
    platform::Clock& Clock() override { return host_; }
    platform::AddressSpace& Memory() override { return host_.Memory(); }

  private:
    sim::SimHost& host_;
};

struct BatchTally {
    std::chrono::duration<double> seconds{0};
    std::size_t succeeded = 0;
    std::vector<std::string> serials;
};

// One batch of `count` fresh readers in `workDir`, recorded by `recorder`.
BatchTally RunOneBatch(std::size_t count, const std::filesystem::path& workDir,
                       app::UnitRecorder* recorder) {
    sim::SimHost host(ReadersWorld(count));
    std::vector<batch::BatchTarget> targets;
    for (std::size_t i = 0; i < count; ++i) {
        const char letter = static_cast<char>('E' + i);
        targets.push_back({std::string(1, letter) + ":", {"", {letter}, "", {}}});
    }
    batch::BatchSettings settings;
    settings.workDir = workDir;
    settings.recorder = recorder;
    batch::Batch run(
        std::move(targets),
        [&host](const batch::BatchTarget&) { return std::make_unique<SharedSim>(host); }, settings);
    batch::BatchListener quiet;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<batch::ReaderReport> reports = run.Run(quiet);
    BatchTally tally;
    tally.seconds = std::chrono::steady_clock::now() - start;
    for (const batch::ReaderReport& report : reports) {
        if (report.phase == batch::ReaderPhase::Succeeded) ++tally.succeeded;
        if (!report.serial.empty()) tally.serials.push_back(report.serial);
    }
    return tally;
}

void BM_BatchOfReaders(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::filesystem::path workDir =
        std::filesystem::temp_directory_path() /
        ("kestrix-batch-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    std::filesystem::remove_all(workDir);
    std::filesystem::copy(std::filesystem::path(KESTRIX_SOURCE_DIR) / "demo", workDir);
    // The second argument: 1 records every unit in the ledger, 0 runs unrecorded (--no-ledger),
    // which shows what the ledger's commits cost the batch.
    frontend::RecorderOpening ledger;
    if (state.range(1) != 0)
        ledger =
            frontend::OpenRecorder(frontend::LedgerChoice{}, workDir, [](const std::string&) {});

    std::multiset<std::string> serials;
    const BatchTally alone = RunOneBatch(1, workDir, ledger.recorder.get());
    serials.insert(alone.serials.begin(), alone.serials.end());
    std::size_t units = 0;
    std::size_t failed = 0;
    double seconds = 0;
    for (auto _ : state) {
        const BatchTally tally = RunOneBatch(count, workDir, ledger.recorder.get());
        state.SetIterationTime(tally.seconds.count());
        units += tally.succeeded;
        failed += count - tally.succeeded;
        seconds += tally.seconds.count();
        serials.insert(tally.serials.begin(), tally.serials.end());
    }
    const double unitsPerHour = seconds > 0 ? static_cast<double>(units) * 3600.0 / seconds : 0;
    const double aloneRate = alone.succeeded * 3600.0 / alone.seconds.count();
    state.counters["units_per_hour"] = unitsPerHour;
    state.counters["one_reader_units_per_hour"] = aloneRate;
    state.counters["ratio_to_N_x_one"] = unitsPerHour / (static_cast<double>(count) * aloneRate);
    state.counters["failed_units"] = static_cast<double>(failed);
    std::size_t duplicates = 0;
    for (auto it = serials.begin(); it != serials.end(); it = serials.upper_bound(*it))
        duplicates += serials.count(*it) - 1;
    state.counters["duplicate_serials"] = static_cast<double>(duplicates);
    state.counters["ledger"] = ledger.recorder ? 1 : 0;
    ledger.recorder.reset();
    std::filesystem::remove_all(workDir);
}
BENCHMARK(BM_BatchOfReaders)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->ArgNames({"readers", "ledger"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
