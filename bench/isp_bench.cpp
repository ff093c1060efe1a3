// The tool's own cost of one whole `isp` action on the simulated host with its waits not
// slept: the ISP command, the preparation flow (ROM code and string address files, SERIAL.TXT
// read under its lock, personalisation), the programming run on the pass-through row, and
// SERIAL.TXT written back by its crash-safe replace. Target: under 2 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/upgrade_dialog.h"
#include "bench_machine.h"
#include "core/byte_order.h"

namespace {

using namespace kestrix;

constexpr std::size_t ImageLength = 32768;

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A kind-4, format-0xFC image for a reader of the 2001 family, its string address file,
// SERIAL.TXT and DEVICE.TXT naming them.
void MakeWorkDir(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> image(ImageLength);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    image[0] = 4;
    image[1] = 0xFC;
    WriteFile(dir / "FW01.BIN", image);
    std::vector<std::uint8_t> words(12);
    core::PutLe32(words, 0, 0x400);  // string area offset
    core::PutLe32(words, 4, 3);      // serial slot at 3 x 26 = 78
    core::PutLe32(words, 8, 26);
    WriteFile(dir / "FW01.adr", words);
    std::ofstream(dir / "SERIAL.TXT") << "0xa 0x12 0x0 ";
    std::ofstream(dir / "DEVICE.TXT")
        << "FA_Inquiry_Product = \"USB Reader\";\nISP_ROMCODE = \"FW01.BIN\";\n"
           "VID = \"1234\";\nString_Manufacture = \"Bench\";\n";
}

sim::World BenchWorld() {
    sim::World world;
    world.date = platform::LocalDate{2026, 12, 12};
    reader::Reader reader;
    reader.hardwareCode = {0x20, 0x01, 0x41};
    reader.slots = {'E'};
    world.devices.push_back(reader);
    return world;
}

void BM_IspAction(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrix-isp-bench-" + std::to_string(::getpid()));
    MakeWorkDir(dir);
    bench::BenchMachine machine(BenchWorld());
    machine.system = std::make_unique<app::System>(machine.host, dir);
    app::UpgradeDialog dialog(*machine.system);
    if (!dialog.OnInitDialog()) state.SkipWithError("start-up refused");
    dialog.OnIspEna();
    for (auto _ : state) {
        dialog.OnIsp();
        machine.window.ClearEvents();
    }
    const core::IspCounters& counters = machine.system->app.counters;
    if (counters.totalCount == 0 || counters.successCount != counters.totalCount)
        state.SkipWithError("a run did not succeed");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_IspAction)->Unit(benchmark::kMicrosecond);

}  // namespace
