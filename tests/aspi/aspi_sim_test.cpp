/*
 * Builds a Windows ME world in code: two adapters, and one reader at adapter 1 with targets 0 and
 * 1 as drives E and F. It wires the simulator into a Host and a DeviceContext. One test runs
 * discovery, then loads ASPI again to re-identify the record, jump to ISP and read its status. The
 * other sends requests to an adapter that does not exist.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aspi_bench.h"
#include "device/aspi/aspi_commands.h"
#include "device/aspi/aspi_discovery.h"
#include "device/aspi/aspi_reidentify.h"
#include "device/aspi/aspi_transport.h"
#include "device/device_table_ops.h"
#include "platform/sim/sim_host.h"
#include "protocol/isp_status.h"

// The ASPI transport against the simulated host, whose ASPI completes on a thread of its own
// and refuses any request block it cannot decode.
namespace kestrix::aspi_test {
namespace {

namespace aspi = device::aspi;

sim::World WinMeWorld() {
    sim::World world;
    world.version = *sim::VersionOfOs("winme");
    world.aspi = sim::AspiConfig{.adapters = 2};
    reader::Reader reader;
    reader.inquiryVendor = "Kestrix";
    reader.inquiryProduct = "Card Reader";
    reader.inquiryRevision = "1.00";
    reader.serial = "000000000042";
    reader.slots = {'E', 'F'};
    reader.aspi = reader::AspiAddress{.adapter = 1, .targets = {0, 1}};
    world.devices.push_back(reader);
    return world;
}

class AspiSimTest : public ::testing::Test {
  protected:
    // Setting the second identity to the reader's lets discovery match it, and resetting the table
    // gives each test a fresh one.
    void SetUp() override {
        config.inquiryIdentityFb = ReaderIdentity();
        device::ResetDeviceTable(context);
    }

    sim::SimHost sim{WinMeWorld()};
    TextConsole console;
    platform::WindowModel window;
    // The simulator fills four of the host's roles. Members are built in the order declared, so
    // sim exists before host and state exists before context uses *state.
    platform::Host host{sim, sim, sim, sim, console, window, sim.Memory()};
    image::DeviceConfig config;
    std::unique_ptr<device::DeviceState> state = std::make_unique<device::DeviceState>();
    device::DeviceContext context{host, {.osKind = core::OsKind::WinMe}, config, *state};

    // The ASPI transport the device state keeps, and its state.
    [[nodiscard]] device::AspiTransport& Transport() {
        return static_cast<device::AspiTransport&>(device::TransportFor(context));
    }
    [[nodiscard]] device::AspiState& Aspi() { return Transport().State(); }
};

TEST_F(AspiSimTest, DiscoversReidentifiesAndEntersIsp) {
    ASSERT_EQ(device::DiscoverAspi(context, Transport(), true),
              device::DiscoveryOutcome::Succeeded);
    const device::DeviceRecord& record = state->table.records[0];
    EXPECT_EQ(state->table.deviceCount, 1u);
    EXPECT_EQ(record.slotCount, 2);
    EXPECT_EQ(record.aspiAdapter, 1);
    EXPECT_EQ(record.aspiTarget, 0);
    EXPECT_EQ(record.driveLetters, (std::array<std::uint8_t, 5>{'E', 'F', 0, 0, 0}));
    EXPECT_EQ(sim.LoadedLibraryCount(), 0u);

    // Discovery unloads the library, as the zero count above shows, so it must be loaded again
    // before re-identification and the ISP commands.
    ASSERT_EQ(aspi::LoadAspi(context, Aspi()), aspi::LoadSucceeded);
    EXPECT_EQ(device::ReidentifyAspiDevice(context, Aspi(), record), 0);
    EXPECT_TRUE(aspi::JumpToIsp(context, Aspi(), record.aspiAdapter, record.aspiTarget));
    std::uint8_t status = 0;
    EXPECT_TRUE(aspi::GetIspStatus(context, Aspi(), record.aspiAdapter, record.aspiTarget, status));
    // After the jump, the reader reports the in-ISP status.
    EXPECT_EQ(status, protocol::StatusInIsp);
    aspi::UnloadAspi(Aspi());

    EXPECT_EQ(sim.LoadedLibraryCount(), 0u);
    EXPECT_TRUE(window.Events().empty());
    EXPECT_EQ(sim.Rejections(), std::vector<std::string>{});
    // The only pauses made on this path are 10 and 100.
    for (const std::uint32_t sleep : sim.Sleeps()) EXPECT_TRUE(sleep == 10 || sleep == 100);
}

// With only two adapters in the world, adapter 7 makes the jump fail and gives re-identification
// an answer of 1. The test passes only if both calls return.
TEST_F(AspiSimTest, ARequestTheLibraryRefusesStillCompletes) {
    ASSERT_EQ(aspi::LoadAspi(context, Aspi()), aspi::LoadSucceeded);
    // Adapter 7 does not exist.
    EXPECT_FALSE(aspi::JumpToIsp(context, Aspi(), 7, 0));
    device::DeviceRecord absent{};
    absent.aspiAdapter = 7;
    EXPECT_EQ(device::ReidentifyAspiDevice(context, Aspi(), absent), 1);
    aspi::UnloadAspi(Aspi());
}

}  // namespace
}  // namespace kestrix::aspi_test
