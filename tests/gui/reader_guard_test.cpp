// The window on a real bench of two readers (a fake sysfs tree answered by the reader model):
// without a reader chosen at start, the ISP and verify buttons refuse and name the readers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "frontend/reader_session.h"
#include "gui/upgrade_session.h"
#include "linux/fake_sysfs.h"
#include "linux/modelled_readers.h"
#include "platform/sim/world/world.h"

namespace kestrix::gui {
namespace {

namespace fs = std::filesystem;

class TwoReaderBench {
  public:
    TwoReaderBench() {
        // Two fake sysfs entries on different USB paths and hosts; only the second one has a block
        // device.
        sysfs_.Add({.sg = "sg1", .usbPath = "1-1", .host = 6});
        sysfs_.Add({.sg = "sg2", .usbPath = "2-1", .host = 7, .block = "sdc"});
        // Drives are cleared and the demo world's first device is copied, so the two devices
        // differ only in their slot letter, C or D.
        sim::World world = sim::DemoWorld();
        world.drives.clear();
        world.devices.at(0).slots = {'C'};
        world.devices.push_back(world.devices.at(0));
        world.devices.at(1).slots = {'D'};
        readers_ = std::make_unique<linux_test::ModelledReaders>(world);
        // Node sg1 is answered by device 0 and sg2 by device 1. This is how the refusal box pairs
        // usb 1-1 with C: and usb 2-1 with D:.
        readers_->Attach("sg1", {0, 0});
        readers_->Attach("sg2", {1, 0});
        workDir_ = sysfs_.root / "work";
        fs::create_directories(workDir_);
        // The demo folder sits three levels above this file; its device, serial and firmware files
        // are copied into a working directory that the test owns.
        const fs::path demo = fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo";
        for (const char* name :
             {"DEVICE.TXT", "SERIAL.TXT", "FW2044.BIN", "FW2044.MAP", "FW2044.adr"})
            fs::copy_file(demo / name, workDir_ / name);
        // Real system calls are kept except ioctl, which goes to the modelled readers, so every
        // device command lands on the model.
        linux_host::SystemCalls calls = linux_host::RealSystemCalls();
        calls.ioctl = readers_->Ioctl();
        // The message presenter only records each box's text, so a refusal shows up in boxes
        // instead of blocking the test on a dialog.
        session = std::make_unique<UpgradeSession>(
            frontend::ChosenHost::Real({}, {{sysfs_.SysRoot(), sysfs_.DevRoot()}, calls}), workDir_,
            out,
            [this](QWidget*, const std::string& text, const std::string&, platform::MessageIcon) {
                boxes.push_back(text);
            });
    }

    // A control that is not a button is ignored, because qobject_cast gives null and nothing is
    // clicked.
    void Click(int control) {
        if (auto* button = qobject_cast<QAbstractButton*>(session->Window().MainControl(control)))
            button->click();
    }
    // Counts the JumpToIsp commands the modelled reader at this index has received; at() throws
    // for an index past the second reader.
    [[nodiscard]] std::uint32_t Jumps(std::size_t reader) const {
        return readers_->Machine().Readers().at(reader).Calls(reader::Command::JumpToIsp);
    }

    std::ostringstream out;
    std::vector<std::string> boxes;
    std::unique_ptr<UpgradeSession> session;

  private:
    linux_test::FakeSysfs sysfs_;
    std::unique_ptr<linux_test::ModelledReaders> readers_;
    fs::path workDir_;
};

TEST(ReaderGuard, ButtonsRefuseWhileSeveralReadersAreUnchosen) {
    TwoReaderBench bench;
    ASSERT_TRUE(bench.session->Start());
    ASSERT_EQ(bench.session->System().device.table.deviceCount, 2u);
    // ISP_ena is ticked first, so the box each button raises comes from the reader guard and not
    // from the missing ISP_ena choice.
    bench.Click(app::IspEnaCheckBoxId);
    for (const int button : {app::IspButtonId, app::VerifyButtonId}) {
        // Cleared for each button, so the size check counts only the boxes that this click raised.
        bench.boxes.clear();
        bench.Click(button);
        ASSERT_EQ(bench.boxes.size(), 1u) << button;
        EXPECT_TRUE(bench.boxes[0].starts_with("More than one card reader is attached."))
            << bench.boxes[0];
        EXPECT_NE(bench.boxes[0].find("usb 1-1  C:"), std::string::npos) << bench.boxes[0];
        EXPECT_NE(bench.boxes[0].find("usb 2-1  D:"), std::string::npos) << bench.boxes[0];
    }
    // A sum of zero means neither reader was sent to ISP by either refusal.
    EXPECT_EQ(bench.Jumps(0) + bench.Jumps(1), 0u);
}

TEST(ReaderGuard, ReaderChosenAtStartIsTheOneTheButtonsReach) {
    TwoReaderBench bench;
    ASSERT_TRUE(bench.session->Start());
    // Marks a reader as chosen at start; ChooseReader then narrows the system to the reader on USB
    // path 2-1 and returns an empty string when it succeeds.
    bench.session->SetReaderChosen(true);
    ASSERT_EQ(frontend::ChooseReader("2-1", bench.session->Machine(), bench.session->System(),
                                     bench.session->Dialog()),
              "");
    // Only the chosen reader remains in the device table, so the ISP click can reach only it:
    // reader 1 jumps once and reader 0 never does.
    EXPECT_EQ(bench.session->System().device.table.deviceCount, 1u);
    bench.Click(app::IspEnaCheckBoxId);
    bench.Click(app::IspButtonId);
    EXPECT_EQ(bench.Jumps(1), 1u);
    EXPECT_EQ(bench.Jumps(0), 0u);
}

}  // namespace
}  // namespace kestrix::gui
