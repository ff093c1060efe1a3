#include <gtest/gtest.h>

#include <algorithm>

#include "device/drive_letter/drive_letter_transport.h"
#include "device/drive_letter/self_driver_commands.h"
#include "device/port_driver/port_driver_transport.h"
#include "device/transport.h"
#include "fake_platform.h"

namespace kestrix::device_test {
namespace {

constexpr platform::Handle Drive = 0x11;
constexpr platform::Handle PortDriver = 0x22;
constexpr platform::Handle SelfDriver = 0x33;

const device::TransportSettings DriveLetterRow{
    .osKind = core::OsKind::Win2K, .selfDriverSel = true, .driverFileName = "HVBRDG.SYS"};
const device::TransportSettings PortDriverRow{.osKind = core::OsKind::Win98,
                                              .driverFileName = "QXDKPDRV.PDR"};

// The handles of both families as the transports the device state keeps hold them.
struct Held {
    platform::Handle drive;
    platform::Handle selfDriver;
    platform::Handle portDriver;
};

Held HeldNow(Bench& bench) {
    const device::TransportSettings saved = bench.context.settings;
    bench.context.settings = DriveLetterRow;
    auto& drive = static_cast<device::DriveLetterTransport&>(device::TransportFor(bench.context));
    bench.context.settings = PortDriverRow;
    auto& port = static_cast<device::PortDriverTransport&>(device::TransportFor(bench.context));
    bench.context.settings = saved;
    return {drive.DriveHandle(), drive.Link().selfDriver.Get(), port.DriverHandle()};
}

// Every handle open, as commands before may have left them: the drive, the self driver and a
// port driver, each opened through its family's transport.
void OpenAll(Bench& bench) {
    bench.kernel.openable["\\\\.\\E:"] = Drive;
    bench.kernel.openable["\\\\.\\HVBRDG"] = SelfDriver;
    bench.kernel.openable["\\\\.\\QXDKPDRV"] = PortDriver;
    const device::TransportSettings saved = bench.context.settings;
    bench.context.settings = DriveLetterRow;
    auto& drive = static_cast<device::DriveLetterTransport&>(device::TransportFor(bench.context));
    ASSERT_TRUE(drive.OpenDrive('E'));
    ASSERT_EQ(device::OpenSelfDriver(bench.context, drive.Link(), device::SelfDriverOpening::Keep),
              device::DriverOpening::Opened);
    bench.context.settings = PortDriverRow;
    ASSERT_EQ(device::TransportFor(bench.context).OpenDriver(), device::DriverOpening::Opened);
    bench.context.settings = saved;
}

struct ReleaseCase {
    const char* name;
    core::OsKind os;
    bool selfDriverSel;
    std::vector<platform::Handle> closed;
};

class ReleaseHeld : public ::testing::TestWithParam<ReleaseCase> {};

// The Close button releases what the row keeps open between commands, and nothing else.
TEST_P(ReleaseHeld, ReleasesTheHandleOfTheRow) {
    Bench bench;
    OpenAll(bench);
    bench.context.settings.osKind = GetParam().os;
    bench.context.settings.selfDriverSel = GetParam().selfDriverSel;

    device::TransportFor(bench.context).ReleaseHeld();

    EXPECT_EQ(bench.kernel.closed, GetParam().closed);
    const auto& closed = GetParam().closed;
    const auto wasClosed = [&](platform::Handle h) {
        return std::find(closed.begin(), closed.end(), h) != closed.end();
    };
    const Held held = HeldNow(bench);
    EXPECT_EQ(held.drive, wasClosed(Drive) ? 0u : Drive);
    EXPECT_EQ(held.portDriver, wasClosed(PortDriver) ? 0u : PortDriver);
    EXPECT_EQ(held.selfDriver, SelfDriver);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, ReleaseHeld,
    ::testing::Values(ReleaseCase{"Win98", core::OsKind::Win98, false, {PortDriver}},
                      ReleaseCase{"WinMeSelfDriverSel", core::OsKind::WinMe, true, {PortDriver}},
                      ReleaseCase{"WinMeAspi", core::OsKind::WinMe, false, {}},
                      ReleaseCase{"Win2K", core::OsKind::Win2K, false, {Drive}},
                      ReleaseCase{"Win2KSelfDriverSel", core::OsKind::Win2K, true, {Drive}},
                      ReleaseCase{"WinXP", core::OsKind::WinXP, true, {Drive}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseHeldTwice, ClosesNothingTheSecondTime) {
    Bench bench;
    OpenAll(bench);
    bench.context.settings = PortDriverRow;
    device::TransportFor(bench.context).ReleaseHeld();
    device::TransportFor(bench.context).ReleaseHeld();
    EXPECT_EQ(bench.kernel.closed, std::vector<platform::Handle>{PortDriver});
}

// The rows of one family share its handles: the driver port driver A left open is the one
// dialect B closes before it opens its own, and the drive and self-driver handles pass from
// the self driver's row to pass-through's, where nothing closes them on the way.
TEST(FamilyRows, TakeOverTheHandlesOfTheOtherRow) {
    Bench bench;
    OpenAll(bench);
    bench.kernel.openable["\\\\.\\QX20DISK"] = 0x44;
    bench.context.settings = PortDriverRow;
    bench.context.settings.usePortDriverB = true;
    bench.context.settings.driverFileName = "QX20DISK.PDR";
    ASSERT_EQ(device::TransportFor(bench.context).OpenDriver(), device::DriverOpening::Opened);
    EXPECT_EQ(bench.kernel.closed, std::vector<platform::Handle>{PortDriver});

    bench.context.settings = DriveLetterRow;
    bench.context.settings.selfDriverSel = false;
    EXPECT_EQ(static_cast<device::DriveLetterTransport&>(device::TransportFor(bench.context))
                  .DriveHandle(),
              Drive);
    EXPECT_EQ(bench.kernel.closed, std::vector<platform::Handle>{PortDriver});
    const Held held = HeldNow(bench);
    EXPECT_EQ(held.portDriver, 0x44u);
    EXPECT_EQ(held.selfDriver, SelfDriver);
}

}  // namespace
}  // namespace kestrix::device_test
