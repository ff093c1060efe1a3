// The firmware file refusals both preparation flows share: each ends the run with its box and
// one StatusLog line after the banner, before any device command.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace kestrix::app {
namespace {

using testing::AddressName;
using testing::AddressWords;
using testing::BmpMapName;
using testing::Bytes;
using testing::DeviceTxt;
using testing::FlowFixture;
using testing::MakeImage;
using testing::OneReaderWorld;
using testing::RomCodeName;

// Every file case runs once under each flow, so both flows must report the same refusal.
enum class Flow { Isp, Verify };

struct FileCase {
    const char* name;
    // Rows with 204441 and 200241 reach the string address and BmpMap reads; the 203541 rows fail
    // on the ROM code file alone.
    const char* hardwareCode;
    // Puts the files of the case into the working directory.
    std::function<void(FlowFixture&)> files;
    // The box and the log line differ only for the empty ROM file, where the box says "file" and
    // the log says "ROM code file".
    const char* boxText;
    const char* logText;
};

void WriteRom(FlowFixture& f, std::size_t size) {
    f.Write(RomCodeName, MakeImage(3, 0xFE, size));
}

// An F3 reader whose string address file asks for the BmpMap block at 0x200.
void WriteF3Files(FlowFixture& f) {
    f.Write(RomCodeName, MakeImage(6, 0xFE, 4096));
    // Both plainAreaLength and bmpMapOffset are 0x200, which is 512; that is inside the 511..65024
    // range ReadStringAddressFile keeps, so the flow goes on to open the BmpMap file.
    f.Write(AddressName, AddressWords({0x100, 3, 26, 0x200, 0x200}));
    f.Write("SERIAL.TXT", std::string("0x0 0x12 0x34"));
}

// BmpMapShort shows that 639 bytes is also reported as "too large": any size other than the
// 640-byte block is refused with the same message.
const FileCase FileCases[] = {
    {"RomMissing", "203541", [](FlowFixture&) {},
     "Error!!! Can Not Open FW01.BIN ISP Binary ROM Code",
     "Error!!! Can Not Open FW01.BIN ISP Binary ROM Code"},
    {"RomIsADirectory", "203541",
     [](FlowFixture& f) { std::filesystem::create_directory(f.sim.workDir / RomCodeName); },
     "Error!!! Can Not Open FW01.BIN ISP Binary ROM Code",
     "Error!!! Can Not Open FW01.BIN ISP Binary ROM Code"},
    {"RomEmpty", "203541", [](FlowFixture& f) { WriteRom(f, 0); },
     "Error!!! Problem reading file!!!", "Error!!! Problem reading ROM code file!!!"},
    {"RomOneByteTooLarge", "203541", [](FlowFixture& f) { WriteRom(f, 65537); },
     "Error!!! File too large !!!, 65537", "Error!!! File too large !!!, 65537"},
    {"BmpMapMissing", "204441", WriteF3Files, "Error!!! Can Not Open MAP.BINFile",
     "Error!!! Can Not Open MAP.BINFile"},
    {"BmpMapShort", "204441",
     [](FlowFixture& f) {
         WriteF3Files(f);
         f.Write(BmpMapName, MakeImage(1, 2, 639));
     },
     "Error!!! File too large !!!, 639", "Error!!! File too large !!!, 639"},
    {"BmpMapLong", "200241",
     [](FlowFixture& f) {
         WriteF3Files(f);
         f.Write(BmpMapName, MakeImage(1, 2, 641));
     },
     "Error!!! File too large !!!, 641", "Error!!! File too large !!!, 641"},
    {"F3AddressFileMissing", "200241", [](FlowFixture& f) { WriteRom(f, 4096); },
     "Error!!! Can Not Open FW01.adr String address file.",
     "Error!!! Can Not Open FW01.adr String address file."},
    {"F3AddressFileIsADirectory", "200241",
     [](FlowFixture& f) {
         WriteRom(f, 4096);
         std::filesystem::create_directory(f.sim.workDir / AddressName);
     },
     "Error!!! Can Not Open FW01.adr String address file.",
     "Error!!! Can Not Open FW01.adr String address file."},
    {"BmpMapIsADirectory", "204441",
     [](FlowFixture& f) {
         WriteF3Files(f);
         std::filesystem::create_directory(f.sim.workDir / BmpMapName);
     },
     "Error!!! Can Not Open MAP.BINFile", "Error!!! Can Not Open MAP.BINFile"},
};

class FlowFileErrors : public ::testing::TestWithParam<std::tuple<FileCase, Flow>> {};

TEST_P(FlowFileErrors, EndTheRunWithBoxAndOneLine) {
    const auto& [c, flow] = GetParam();
    // DEVICE.TXT names both the ROM code file and MAP.BIN, so every row's file can be reached by
    // the flow.
    FlowFixture f(OneReaderWorld(c.hardwareCode),
                  DeviceTxt("BmpMap_file = \"" + std::string(BmpMapName) + "\";\n"));
    // The files are written after the fixture has run OnInitDialog, so start-up does not see them.
    c.files(f);

    if (flow == Flow::Isp) {
        (void)RunIspFlow(f.Sys());
    } else {
        (void)RunVerifyFlow(f.Sys());
    }

    const std::string banner =
        flow == Flow::Isp ? testing::IspBannerLog() : testing::VerifyBannerLog();
    // Exactly one box, and the log holds only the banner and that one line, so no earlier step
    // logged anything.
    EXPECT_EQ(f.Boxes(), std::vector<std::string>{c.boxText});
    EXPECT_EQ(f.Log(), banner + "\n" + c.logText);
    // A JumpToIsp count of 0 on reader 0 shows the refusal came before the flow reached that
    // command.
    EXPECT_EQ(f.Calls(reader::Command::JumpToIsp), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FlowFileErrors,
                         ::testing::Combine(::testing::ValuesIn(FileCases),
                                            ::testing::Values(Flow::Isp, Flow::Verify)),
                         [](const auto& info) {
                             // Instance names join the case and the flow, for example
                             // "RomMissingIsp" and "RomMissingVerify".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Flow::Isp ? "Isp" : "Verify");
                         });

}  // namespace
}  // namespace kestrix::app
