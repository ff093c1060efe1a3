#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "fake_sysfs.h"
#include "modelled_readers.h"
#include "platform/host.h"
#include "platform/linux/linux_host.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

// The whole road through the Linux host: start-up with GetInfo, ISP with the demo working
// files (personalised, numbered), a replug, GetInfo and Verify, with every SG_IO answered
// by the reader model; the person sees exactly what the same session shows on the
// simulated host.
namespace kestrix::linux_test {
namespace {

namespace fs = std::filesystem;

class NullConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view text) override { written += text; }
    std::string written;
};

// Everything the person saw, one line per window operation, and what the session left.
struct Session {
    std::vector<std::string> events;
    std::string statusLog;
    std::string serialTxt;
    std::string stdoutText;
    core::IspCounters counters;
};

std::string EventLine(const platform::WindowEvent& e) {
    return std::to_string(static_cast<int>(e.kind)) + "|" + std::to_string(e.dialog) + "|" +
           std::to_string(e.control) + "|" + std::string(e.op) + "|" + e.text + "|" + e.caption +
           "|" + std::to_string(static_cast<int>(e.icon)) + "|" + std::to_string(e.index) + "|" +
           std::to_string(e.low) + "-" + std::to_string(e.high) + "|" + std::to_string(e.step) +
           "|" + std::to_string(e.position);
}

// A working directory holding the demo's DEVICE.TXT, SERIAL.TXT and firmware files.
class DemoWorkDir {
  public:
    explicit DemoWorkDir(const std::string& tag) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               ("kestrix-road-" + std::to_string(::getpid()) + "-" + test->name() + "-" + tag);
        fs::remove_all(path);
        fs::create_directories(path);
        const fs::path demo = fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo";
        for (const char* name :
             {"DEVICE.TXT", "SERIAL.TXT", "FW2044.BIN", "FW2044.MAP", "FW2044.adr"})
            fs::copy_file(demo / name, path / name);
    }
    ~DemoWorkDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Runs the session on a host; `replug` stands for the person unplugging the reader.
Session RunSession(platform::Kernel& kernel, platform::Registry& registry,
                   platform::Modules& modules, platform::Clock& clock,
                   platform::AddressSpace& memory, const fs::path& workDir,
                   const std::function<void()>& replug) {
    platform::WindowModel window;
    NullConsole console;
    platform::Host host{kernel, registry, modules, clock, console, window, memory};
    auto system = std::make_unique<app::System>(host, workDir);
    app::UpgradeDialog dialog(*system);
    EXPECT_TRUE(dialog.OnInitDialog());
    dialog.OnIspEna();
    dialog.OnIsp();
    replug();
    dialog.OnGetInfo();
    dialog.OnVerify();
    dialog.OnCloseButton();

    Session session;
    for (const platform::WindowEvent& event : window.Events())
        session.events.push_back(EventLine(event));
    session.statusLog = system->app.statusLog;
    std::ifstream serial(workDir / "SERIAL.TXT", std::ios::binary);
    session.serialTxt.assign(std::istreambuf_iterator<char>(serial), {});
    session.stdoutText = console.written;
    session.counters = system->app.counters;
    return session;
}

// The demo reader with two units, on C: and D: in both worlds, dated today (the serial
// number carries the date, and the Linux host's date is the real one).
sim::World RoadWorld(const platform::LocalDate& today) {
    sim::World world = sim::DemoWorld();
    world.drives.clear();
    world.devices.at(0).slots = {'C', 'D'};
    world.date = today;
    return world;
}

TEST(RealRoad, ProgramsAndVerifiesAsOnTheSimulatedHost) {
    FakeSysfs sysfs;
    sysfs.Add({.sg = "sg0", .usbPath = "", .host = 0, .block = "sda"});
    sysfs.Add({.sg = "sg4", .usbPath = "1-2", .host = 6, .lun = 1, .block = "sdc"});
    sysfs.Add({.sg = "sg3", .usbPath = "1-2", .host = 6, .lun = 0, .block = "sdb"});

    std::vector<std::string> explained;
    // The readers are built after the host exists, from the date it gives.
    std::unique_ptr<ModelledReaders> readers;
    linux_host::SystemCalls calls = linux_host::RealSystemCalls();
    calls.ioctl = [&readers](int fd, unsigned long request, void* argument) {
        return readers->Ioctl()(fd, request, argument);
    };
    linux_host::LinuxHost real({sysfs.SysRoot(), sysfs.DevRoot()}, calls,
                               [&](std::string_view text) { explained.emplace_back(text); });
    const platform::LocalDate today = real.GetLocalDate();
    readers = std::make_unique<ModelledReaders>(RoadWorld(today));
    readers->Attach("sg3", {0, 0});
    readers->Attach("sg4", {0, 1});

    DemoWorkDir realDir("real");
    const Session onLinux = RunSession(real, real, real, real, real.Memory(), realDir.path,
                                       [&] { readers->Machine().Readers().at(0).Replug(); });

    sim::SimHost simulated(RoadWorld(today));
    DemoWorkDir simDir("sim");
    const Session onSim = RunSession(simulated, simulated, simulated, simulated, simulated.Memory(),
                                     simDir.path, [&] { simulated.Replug(); });

    // The session programmed the reader, and the verify reached it (it then finds the image
    // personalised with the next serial number, which the reader does not hold).
    EXPECT_EQ(onLinux.counters.successCount, 1u) << onLinux.statusLog;
    EXPECT_NE(onLinux.statusLog.find("SUCCESS! Verify STATUS:9c"), std::string::npos)
        << onLinux.statusLog;
    EXPECT_NE(onLinux.serialTxt, "0xa 0x12 0x0\n");

    EXPECT_EQ(onLinux.events, onSim.events);
    EXPECT_EQ(onLinux.statusLog, onSim.statusLog);
    EXPECT_EQ(onLinux.serialTxt, onSim.serialTxt);
    EXPECT_EQ(onLinux.stdoutText, onSim.stdoutText);
    const auto& flash = readers->Machine().Readers().at(0).Current().firmware;
    EXPECT_FALSE(flash.empty());
    EXPECT_EQ(flash, simulated.ReaderState(0).firmware);
    EXPECT_EQ(readers->Machine().Readers().at(0).Identity().serial,
              simulated.ReaderIdentity(0).serial);

    EXPECT_TRUE(readers->Machine().Rejections().empty()) << readers->Machine().Rejections().front();
    EXPECT_TRUE(simulated.Rejections().empty());
    EXPECT_EQ(real.OpenHandleCount(), 0u);
    EXPECT_TRUE(explained.empty()) << explained.front();
}

// A limit below the firmware block refuses the run before the reader is switched into ISP
// mode: the reader never leaves its firmware.
TEST(RealRoad, RefusesABlockTheMachineCannotCarryBeforeIspMode) {
    FakeSysfs sysfs;
    sysfs.Add({.sg = "sg3", .usbPath = "1-2", .lun = 0, .maxHwSectorsKb = 1, .maxSectorsKb = 1});
    std::unique_ptr<ModelledReaders> readers;
    linux_host::SystemCalls calls = linux_host::RealSystemCalls();
    calls.ioctl = [&readers](int fd, unsigned long request, void* argument) {
        return readers->Ioctl()(fd, request, argument);
    };
    linux_host::LinuxHost real({sysfs.SysRoot(), sysfs.DevRoot()}, calls, {});
    sim::World world = RoadWorld(real.GetLocalDate());
    world.devices.at(0).slots = {'C'};
    readers = std::make_unique<ModelledReaders>(world);
    readers->Attach("sg3", {0, 0});

    DemoWorkDir dir("limit");
    platform::WindowModel window;
    NullConsole console;
    platform::Host host{real, real, real, real, console, window, real.Memory()};
    auto system = std::make_unique<app::System>(host, dir.path);
    app::UpgradeDialog dialog(*system);
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_EQ(system->device.table.deviceCount, 1u);
    window.ClearEvents();
    dialog.OnIspEna();
    dialog.OnIsp();

    std::vector<std::string> boxes;
    for (const platform::WindowEvent& event : window.Events()) {
        if (event.kind == platform::WindowEvent::Kind::MessageBox) boxes.push_back(event.text);
    }
    ASSERT_EQ(boxes.size(), 1u) << system->app.statusLog;
    EXPECT_NE(boxes[0].find("at most 1024 bytes in one command"), std::string::npos) << boxes[0];
    EXPECT_NE(system->app.statusLog.find(boxes[0]), std::string::npos);
    const auto& reader = readers->Machine().Readers().at(0);
    EXPECT_EQ(reader.Calls(reader::Command::JumpToIsp), 0u);
    EXPECT_FALSE(reader.Current().inIsp);
    EXPECT_EQ(system->app.counters.totalCount, 0u);
    EXPECT_EQ(real.OpenHandleCount(), 0u);
}

// On a machine with a reader attached, discovery through the real nodes finds it and gives
// every node back. Nothing is written to the reader.
TEST(RealRoad, FindsAnAttachedReader) {
    std::vector<std::string> explained;
    linux_host::LinuxHost real({}, linux_host::RealSystemCalls(),
                               [&](std::string_view text) { explained.emplace_back(text); });
    if (real.Drives().empty()) GTEST_SKIP() << "no USB storage unit is attached";
    platform::WindowModel window;
    NullConsole console;
    platform::Host host{real, real, real, real, console, window, real.Memory()};
    const fs::path workDir = fs::temp_directory_path() / "kestrix-real-reader";
    fs::create_directories(workDir);
    auto system = std::make_unique<app::System>(host, workDir);
    app::UpgradeDialog dialog(*system);
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(real.OpenHandleCount(), 0u);
    for (const std::string& text : explained) std::cerr << text;
}

}  // namespace
}  // namespace kestrix::linux_test
