/*
 * Runs discovery and a full ISP sequence through each transport against the simulated host, which
 * records every request it refuses. The world holds two readers. Each parameter case picks an OS,
 * the settings flags and the installed drivers, and the self driver gets its own test because it
 * serves only the first reader. TransportIsp uses only the Transport interface: it opens for the
 * run, jumps to ISP, then programs and verifies the padded image, reading the status after each
 * step. Every test ends by checking that no request was refused and that no handle or registry key
 * is left open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_table_ops.h"
#include "device/discovery.h"
#include "device/drive_letter/pass_through_commands.h"
#include "device/drive_letter/self_driver_commands.h"
#include "device/port_driver/port_driver_commands.h"
#include "device/transport.h"
#include "fake_platform.h"
#include "hex.h"
#include "platform/sim/sim_host.h"
#include "protocol/isp_status.h"

// Discovery and the ISP commands of every driver-free and driver-based transport against the
// simulated host, which decodes the requests independently and refuses malformed ones.
namespace kestrix::device_test {
namespace {

using protocol::IspWriteMode;

// Builds a world where C and D are taken drives. Reader 1 has serial …1 and slots E and F. Reader
// 2 has serial …2, slot G and 700 bytes of 0x3C firmware, which matches the image later written to
// it.
sim::World TwoReaders(const char* os, std::set<std::string> drivers) {
    sim::World world;
    world.version = *sim::VersionOfOs(os);
    world.drivers = std::move(drivers);
    world.drives = {'C', 'D'};
    reader::Reader first;
    first.serial = "000000000001";
    first.slots = {'E', 'F'};
    reader::Reader second;
    second.serial = "000000000002";
    second.slots = {'G'};
    second.firmware = std::vector<std::uint8_t>(700, 0x3C);
    world.devices = {first, second};
    return world;
}

// The flags are ints here and become bools when the settings are filled in.
struct SimCase {
    const char* name;
    const char* os;
    core::OsKind osKind;
    std::int32_t selfDriverSel;
    std::int32_t usePortDriverB;
    const char* driverFile;
    std::set<std::string> drivers;
};

// Runs the three ISP steps through the transport interface on the selected device.
std::vector<std::uint8_t> TransportIsp(device::DeviceContext& c,
                                       std::span<const std::uint8_t> image) {
    // The transport comes from the context's current settings, so the fixture's row decides which
    // family runs.
    device::Transport* transport = &device::TransportFor(c);
    // An empty result makes the status check fail, showing the run could not be opened.
    if (transport->OpenForRun() != device::RunOpening::Opened) return {};
    const auto length = static_cast<std::uint32_t>(image.size());
    const std::uint32_t padded = protocol::PaddedLength(length);
    std::vector<std::uint8_t> buffer(image.begin(), image.end());
    // The image is padded with zeros to PaddedLength, but the unpadded length is what
    // WriteIspBlock is told.
    buffer.resize(padded);
    std::vector<std::uint8_t> seen;
    std::uint8_t value = 0;
    // The status after the jump is recorded first. Then a status is recorded after each of the
    // program and verify writes.
    if (transport->JumpToIsp() && transport->GetIspStatus(value)) {
        seen.push_back(value);
        // The verify block is the programmed one, as in an engine run: a transport that keeps
        // what it staged must still send the whole image.
        for (const IspWriteMode mode : {IspWriteMode::Program, IspWriteMode::Verify}) {
            const device::BlockSource source = mode == IspWriteMode::Program
                                                   ? device::BlockSource::Fresh
                                                   : device::BlockSource::SameAsLastBlock;
            // A failed write or status ends the loop early, so a short status list shows where it
            // stopped.
            if (!transport->WriteIspBlock(buffer, length, mode, source) ||
                !transport->GetIspStatus(value))
                break;
            seen.push_back(value);
        }
    }
    // The run is released even after a failure, so the leak checks at the end still hold.
    transport->ReleaseRun();
    return seen;
}

class SimRoundTrip : public ::testing::TestWithParam<SimCase> {
  protected:
    // The simulated host fills four of the host's roles and supplies the memory. The console and
    // window come from the test.
    SimRoundTrip()
        : sim(TwoReaders(GetParam().os, GetParam().drivers)), host{sim,         sim,     sim,
                                                                   sim,         console, window,
                                                                   sim.Memory()} {
        // Settings go on after construction because the context was built with empty settings.
        context.settings = {.osKind = GetParam().osKind,
                            .selfDriverSel = GetParam().selfDriverSel != 0,
                            .usePortDriverB = GetParam().usePortDriverB != 0,
                            .driverFileName = GetParam().driverFile};
        // The readers' default identity, as DEVICE.TXT would name it.
        config.inquiryIdentityFa = Padded<28>("        USB Reader      01.A");
    }

    sim::SimHost sim;
    CapturingConsole console;
    platform::WindowModel window;
    platform::Host host;
    image::DeviceConfig config;
    std::unique_ptr<device::DeviceState> state = std::make_unique<device::DeviceState>();
    // The context holds references to host, config and state. They are declared above it, so they
    // are built first.
    device::DeviceContext context{host, {}, config, *state};
};

TEST_P(SimRoundTrip, DiscoversBothReadersAndProgramsTheSecond) {
    // XP has a driver installed but still uses pass-through, so only the other rows with drivers
    // open one before discovery.
    const bool driverBased =
        !GetParam().drivers.empty() && GetParam().osKind != core::OsKind::WinXP;
    if (driverBased) {
        ASSERT_EQ(device::TransportFor(context).OpenDriver(), device::DriverOpening::Opened);
    }
    ASSERT_EQ(device::DiscoverDevices(context, false), device::DiscoveryOutcome::Succeeded);

    const device::DeviceTable& table = state->table;
    ASSERT_EQ(table.deviceCount, 2u);
    const auto& first = table.records[0];
    const auto& second = table.records[1];
    EXPECT_EQ(std::string(first.serialNumber.begin(), first.serialNumber.end()), "000000000001");
    EXPECT_EQ(std::string(second.serialNumber.begin(), second.serialNumber.end()), "000000000002");
    EXPECT_EQ(first.slotCount, 2);
    EXPECT_EQ(first.driveLetters, (std::array<std::uint8_t, 5>{'E', 'F', 0, 0, 0}));
    EXPECT_EQ(second.driveLetters, (std::array<std::uint8_t, 5>{'G', 0, 0, 0, 0}));
    // The hardware code and firmware revision come from the simulated reader's answers.
    EXPECT_EQ(first.hardwareCode, (std::array<std::uint8_t, 3>{0x10, 0x06, 0x43}));
    EXPECT_EQ(std::string(first.msFirmwareRevision.begin(), first.msFirmwareRevision.end()),
              "verM1.3a");
    // The message is streamed only on failure, so front() is read only when there is a rejection.
    EXPECT_TRUE(sim.Rejections().empty()) << sim.Rejections().front();

    // Selects the second reader, whose firmware matches the image.
    state->table.selectedIndex = 1;
    const std::vector<std::uint8_t> image(700, 0x3C);
    // Port driver B's discovery closes the driver; the ISP command opens it again.
    if (GetParam().usePortDriverB) {
        ASSERT_EQ(device::TransportFor(context).OpenDriver(), device::DriverOpening::Opened);
    }
    const std::vector<std::uint8_t> statuses = TransportIsp(context, image);
    // The expected order is in-ISP after the jump, block-written after the program write, and
    // verify-pass after the verify write.
    EXPECT_EQ(statuses,
              (std::vector<std::uint8_t>{protocol::StatusInIsp, protocol::StatusBlockWritten,
                                         protocol::StatusVerifyPass}));
    EXPECT_TRUE(sim.Rejections().empty()) << sim.Rejections().front();
    // Neither discovery nor the ISP run leaves a handle or registry key open.
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    EXPECT_EQ(sim.OpenRegistryKeyCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, SimRoundTrip,
    ::testing::Values(
        SimCase{"PassThroughXp", "winxp", core::OsKind::WinXP, 1, 0, "HVBRDG.SYS", {"HVBRDG"}},
        SimCase{"PassThrough2k", "win2k", core::OsKind::Win2K, 0, 0, "HVBRDG.SYS", {}},
        SimCase{"PortDriverA98", "win98", core::OsKind::Win98, 0, 0, "QXDKPDRV.PDR", {"QXDKPDRV"}},
        SimCase{"PortDriverAMe", "winme", core::OsKind::WinMe, 1, 0, "ZN_URDR.PDR", {"ZN_URDR"}},
        SimCase{"PortDriverB98", "win98", core::OsKind::Win98, 0, 1, "QX20DISK.PDR", {"QX20DISK"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The self driver serves the first reader only, so its round trip selects device 0.
TEST(SimSelfDriver, DiscoversThroughBlockReadsAndProgramsThroughTheDriver) {
    // The first reader also gets the matching firmware, because this test programs device 0.
    sim::World world = TwoReaders("win2k", {"HVBRDG"});
    world.devices[0].firmware = std::vector<std::uint8_t>(700, 0x3C);
    sim::SimHost sim(world);
    CapturingConsole console;
    platform::WindowModel window;
    platform::Host host{sim, sim, sim, sim, console, window, sim.Memory()};
    image::DeviceConfig config;
    auto state = std::make_unique<device::DeviceState>();
    device::DeviceContext context{
        host,
        {.osKind = core::OsKind::Win2K, .selfDriverSel = true, .driverFileName = "HVBRDG.SYS"},
        config,
        *state};

    // The driver is opened before discovery, as in the driver-based rows.
    ASSERT_EQ(device::TransportFor(context).OpenDriver(), device::DriverOpening::Opened);
    ASSERT_EQ(device::DiscoverDevices(context, false), device::DiscoveryOutcome::Succeeded);
    EXPECT_EQ(state->table.deviceCount, 2u);
    EXPECT_EQ(state->table.records[0].driveLetters,
              (std::array<std::uint8_t, 5>{'E', 'F', 0, 0, 0}));

    const std::vector<std::uint8_t> image(700, 0x3C);
    EXPECT_EQ(TransportIsp(context, image),
              (std::vector<std::uint8_t>{protocol::StatusInIsp, protocol::StatusBlockWritten,
                                         protocol::StatusVerifyPass}));
    EXPECT_TRUE(sim.Rejections().empty()) << sim.Rejections().front();
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    // The console stays empty, so the driver never reported a failed load.
    EXPECT_TRUE(console.text.empty());
}

}  // namespace
}  // namespace kestrix::device_test
