// Any 528-byte device information answer, delivered by a reader on any transport row,
// must yield a record and a report without a crash.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/system.h"
#include "app/upgrade_dialog.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "platform/window_model.h"

namespace {

// Discards everything written to stdout, so running each input prints nothing.
class SilentConsole : public kestrix::platform::Console {
  public:
    void WriteStdout(std::string_view) override {}
};

using kestrix::core::OsKind;

// One transport row: the OS name given to the simulated world, the OsKind the app is told, whether
// the self driver is selected, and a driver file name that may be empty.
struct Row {
    const char* os;
    OsKind kind;
    bool selfDriver;
    const char* driver;
};

constexpr std::array<Row, 7> Rows = {{{"win98", OsKind::Win98, false, "QXDKPDRV.PDR"},
                                      {"win98", OsKind::Win98, false, "QX20DISK.PDR"},
                                      {"winme", OsKind::WinMe, false, ""},
                                      {"winme", OsKind::WinMe, true, "QXDKPDRV.PDR"},
                                      {"win2k", OsKind::Win2K, false, ""},
                                      {"win2k", OsKind::Win2K, true, "HVBRDG.SYS"},
                                      {"winxp", OsKind::WinXP, false, ""}}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    if (size < 1) return 0;
    // Byte 0 modulo 7 picks the row; for example, byte 0 = 9 picks row 2, winme without the self
    // driver.
    const Row& row = Rows[data[0] % Rows.size()];

    sim::World world;
    // The optional is dereferenced unchecked, so every os name in Rows must be one VersionOfOs
    // knows.
    world.version = *sim::VersionOfOs(row.os);
    world.drivers = {"HVBRDG", "QXDKPDRV", "QX20DISK"};
    world.aspi = sim::AspiConfig{};
    reader::Reader reader;
    reader.slots = {'E', 'F'};
    reader.aspi = reader::AspiAddress{0, {0, 1}};
    protocol::DeviceInfoBlock block{};
    // The block starts zeroed and takes bytes 1 onward; with size 10, block[0..8] get data[1..9],
    // the rest stay zero, and bytes past the block's size are ignored.
    for (std::size_t i = 0; i + 1 < size && i < block.size(); ++i) block[i] = data[i + 1];
    reader.infoBlock = block;
    world.devices.push_back(reader);

    sim::SimHost simHost(world);
    SilentConsole console;
    platform::WindowModel window;
    platform::Host host{simHost, simHost, simHost, simHost, console, window, simHost.Memory()};
    auto system = std::make_unique<app::System>(host, "/nonexistent");
    // Accept the default reader's inquiry identity.
    std::copy(reader::DefaultReaderInquiry.begin(), reader::DefaultReaderInquiry.end(),
              system->deviceConfig.inquiryIdentityFa.begin());
    // The app is given the same row's OS kind, driver choice and file name as the world.
    system->app.osKind = row.kind;
    system->app.selfDriverSel = row.selfDriver ? 1 : 0;
    system->app.driverFileName = row.driver;
    app::UpgradeDialog dialog(*system);
    // The fuzzed block is read and reported here; closing afterwards runs the dialog's teardown on
    // whatever state that left.
    dialog.OnGetInfo();
    dialog.OnCloseButton();
    return 0;
}
