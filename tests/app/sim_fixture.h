/*
 * Builds a full dialog stack for tests on the simulated host: a world JSON is parsed into a
 * SimHost, which supplies four of the Host's services and its memory, while a recording console
 * and a window model supply the rest. A System rooted in a per-test scratch directory, and an
 * UpgradeDialog over it, sit on top. Tests drive the dialog, then read back the window model's
 * events and texts and the console's lines.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "platform/host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

namespace kestrix::app::testing {

// Console that keeps each WriteStdout text as its own entry in lines, so tests can check what was
// printed and in what order.
class RecordingConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// A machine with nothing attached: no drives, no drivers, no ASPI library, an empty
// registry. `version` is its raw GetVersion value.
[[nodiscard]] inline std::string EmptyWorld(std::uint32_t version = 0x0A280105) {
    // The version is written as a decimal number, because the text is parsed as JSON.
    return R"({"drives": [], "version": )" + std::to_string(version) + "}";
}

// The dialog on the simulated host described by a world file, working in a scratch
// directory that holds `deviceTxt` as DEVICE.TXT (none when empty).
class SimFixture {
  public:
    // The directory name joins the process id with the suite and test names, and '/' becomes '_'
    // so it stays one path component; for example, suite "Ways/UpgradeDialogEnds" and test
    // "EndsWithItsResult/Close" give "Ways_UpgradeDialogEnds.EndsWithItsResult_Close".
    explicit SimFixture(const std::string& worldJson, const std::optional<std::string>& deviceTxt) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        workDir = std::filesystem::temp_directory_path() /
                  ("kestrix-sim-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(workDir);
        // DEVICE.TXT is written only when deviceTxt holds a value, and in binary mode so the bytes
        // land unchanged.
        if (deviceTxt) std::ofstream(workDir / "DEVICE.TXT", std::ios::binary) << *deviceTxt;

        sim::WorldLoadResult loaded = sim::ParseWorld(worldJson, "test-world.json");
        // A world that fails to parse counts as a non-fatal test failure with the loader's error,
        // and DemoWorld is used instead so construction still finishes.
        EXPECT_TRUE(loaded.world) << loaded.error;
        simHost = std::make_unique<sim::SimHost>(loaded.world ? *loaded.world : sim::DemoWorld());
        host = std::make_unique<platform::Host>(platform::Host{
            *simHost, *simHost, *simHost, *simHost, console, window, simHost->Memory()});
        system = std::make_unique<System>(*host, workDir);
        dialog = std::make_unique<UpgradeDialog>(*system);
    }
    // The dialog is released before System, and System before the SimHost, because each was built
    // on a reference to the next.
    ~SimFixture() {
        dialog.reset();
        system.reset();
        simHost.reset();
        // The error_code overload of remove_all does not throw, so a failed cleanup cannot throw
        // out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(workDir, ignored);
    }

    [[nodiscard]] std::string MainText(int control) {
        return window.GetItemText(platform::MainDialogId, control);
    }

    std::filesystem::path workDir;
    RecordingConsole console;
    platform::WindowModel window;
    std::unique_ptr<sim::SimHost> simHost;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<System> system;
    std::unique_ptr<UpgradeDialog> dialog;
};

}  // namespace kestrix::app::testing
