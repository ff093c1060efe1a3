// A working folder copied from Windows: the files DEVICE.TXT names, DEVICE.TXT and SERIAL.TXT
// are found whatever their letter case, as Windows finds them; the exact spelling wins, and
// several spellings of one name end the run with the file's can-not-open message naming them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "image/bmp_map_block.h"

namespace kestrix::app {
namespace {

using testing::AddressWords;
using testing::Bytes;
using testing::FlowFixture;
using testing::MakeImage;
using testing::OneReaderWorld;

// An F3 reader: the ISP run reads the string address file, the BmpMap file, the ROM code file
// and SERIAL.TXT.
constexpr const char* HardwareCode = "204441";
constexpr const char* SerialTxt = "0x0 0x12 0x34";
constexpr const char* AdvancedSerialTxt = "0xa 0x12 0x35 ";

std::string F3DeviceTxt() {
    return "FA_Inquiry_Product = \"USB Reader\";\nISP_ROMCODE = \"FW2044.BIN\";\n"
           "BmpMap_file = \"MAP.BIN\";\n";
}

// The file of one role under each spelling the case puts into the folder.
struct FileRole {
    const char* name;  // as DEVICE.TXT or the program names it
    Bytes contents;
    const char* cannotOpen;  // the Part's message when the file cannot be opened
};

const FileRole& Role(int index) {
    static const std::vector<FileRole> roles = {
        {"FW2044.BIN", MakeImage(6, 0xFE, 4096),
         "Error!!! Can Not Open FW2044.BIN ISP Binary ROM Code"},
        {"FW2044.adr", AddressWords({0x100, 3, 26, 0x200, 0x400}),
         "Error!!! Can Not Open FW2044.adr String address file."},
        {"MAP.BIN", MakeImage(0x42, 0x4D, image::BmpMapBlockSize, 77),
         "Error!!! Can Not Open MAP.BINFile"},
        {"SERIAL.TXT", Bytes(SerialTxt, SerialTxt + 13), "Error!!!  Can Not Open Serial.txt !!!"},
    };
    return roles[static_cast<std::size_t>(index)];
}

struct CaseRow {
    const char* name;
    int role;
    std::vector<std::string> spellings;  // the names the role's file is written under
    bool programmed;
    const char* note;  // the line naming the candidates, when refused
};

const CaseRow Rows[] = {
    {"RomExact", 0, {"FW2044.BIN"}, true, nullptr},
    {"RomOtherCase", 0, {"fw2044.bin"}, true, nullptr},
    {"RomTwoSpellings",
     0,
     {"fw2044.bin", "Fw2044.Bin"},
     false,
     "Several files match FW2044.BIN without regard to case: Fw2044.Bin, fw2044.bin"},
    {"RomMissing", 0, {}, false, nullptr},
    {"AddressOtherCase", 1, {"FW2044.ADR"}, true, nullptr},
    {"AddressTwoSpellings",
     1,
     {"FW2044.ADR", "fw2044.adr"},
     false,
     "Several files match FW2044.adr without regard to case: FW2044.ADR, fw2044.adr"},
    {"BmpMapOtherCase", 2, {"map.bin"}, true, nullptr},
    {"BmpMapTwoSpellings",
     2,
     {"map.bin", "Map.bin"},
     false,
     "Several files match MAP.BIN without regard to case: Map.bin, map.bin"},
    {"SerialTxtOtherCase", 3, {"serial.txt"}, true, nullptr},
    {"SerialTxtTwoSpellings",
     3,
     {"serial.txt", "Serial.txt"},
     false,
     "Several files match SERIAL.TXT without regard to case: Serial.txt, serial.txt"},
};

void PrintTo(const CaseRow& row, std::ostream* os) {
    *os << row.name;
}

class FolderCase : public ::testing::TestWithParam<CaseRow> {};

TEST_P(FolderCase, FilesAreFoundAsWindowsFindsThem) {
    const CaseRow& row = GetParam();
    FlowFixture f(OneReaderWorld(HardwareCode), F3DeviceTxt());
    for (int role = 0; role < 4; ++role) {
        if (role != row.role) f.Write(Role(role).name, Role(role).contents);
    }
    for (const std::string& spelling : row.spellings) f.Write(spelling, Role(row.role).contents);

    (void)RunIspFlow(f.Sys());

    if (row.programmed) {
        EXPECT_TRUE(f.Boxes().empty()) << f.Log();
        EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
        // The counter is written back into the file that was read, under its own name.
        const std::string serialName = row.role == 3 ? row.spellings.front() : "SERIAL.TXT";
        EXPECT_EQ(f.Read(serialName), AdvancedSerialTxt);
        if (row.role == 3) {
            EXPECT_FALSE(f.Exists("SERIAL.TXT"));
        }
        return;
    }
    std::string message = Role(row.role).cannotOpen;
    if (row.note) message += std::string("\n") + row.note;
    EXPECT_EQ(f.Boxes(), std::vector<std::string>{message});
    EXPECT_TRUE(f.Log().ends_with("\n" + message)) << f.Log();
    EXPECT_EQ(f.Calls(reader::Command::JumpToIsp), 0u);
    for (const std::string& spelling : row.spellings)
        EXPECT_EQ(f.Read(spelling),
                  std::string(Role(row.role).contents.begin(), Role(row.role).contents.end()));
}

INSTANTIATE_TEST_SUITE_P(Table, FolderCase, ::testing::ValuesIn(Rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderCase, TheExactSpellingWinsOverOtherCases) {
    FlowFixture f(OneReaderWorld(HardwareCode), F3DeviceTxt());
    for (int role = 1; role < 4; ++role) f.Write(Role(role).name, Role(role).contents);
    const Bytes exact = MakeImage(6, 0xFE, 4096, 11);
    f.Write("fw2044.bin", MakeImage(6, 0xFE, 4096, 12));
    f.Write("FW2044.BIN", exact);
    f.Write("Fw2044.bin", MakeImage(6, 0xFE, 4096, 13));

    (void)RunIspFlow(f.Sys());

    ASSERT_EQ(f.Sys().app.counters.successCount, 1u) << f.Log();
    EXPECT_EQ(f.Sys().firmwareImage.bytes[100], exact[100]);
}

// DEVICE.TXT is read at start-up; its two spellings give the Part's box and name them.
struct DeviceTxtRow {
    const char* name;
    std::vector<std::string> spellings;
    bool read;
    const char* box;  // the error box, none when read
};

const DeviceTxtRow DeviceTxtRows[] = {
    {"OtherCase", {"device.txt"}, true, nullptr},
    {"TwoSpellings",
     {"device.txt", "Device.Txt"},
     false,
     "Error: Cannot open [DEVICE.TXT]\n"
     "Several files match DEVICE.TXT without regard to case: Device.Txt, device.txt"},
    {"Missing", {}, false, "Error: Cannot open [DEVICE.TXT]"},
};

class DeviceTxtCase : public ::testing::TestWithParam<DeviceTxtRow> {};

TEST_P(DeviceTxtCase, IsFoundAsWindowsFindsIt) {
    const DeviceTxtRow& row = GetParam();
    testing::SimFixture sim(OneReaderWorld(HardwareCode).dump(), std::nullopt);
    for (const std::string& spelling : row.spellings)
        std::ofstream(sim.workDir / spelling) << "ISP_ROMCODE = \"FW2044.BIN\";\n";

    ASSERT_TRUE(sim.dialog->OnInitDialog());

    EXPECT_EQ(sim.system->deviceConfig.romCodeFile, row.read ? "FW2044.BIN" : "");
    std::vector<std::string> errorBoxes;
    for (const platform::WindowEvent& event : sim.window.Events()) {
        if (event.kind == platform::WindowEvent::Kind::MessageBox &&
            event.icon == platform::MessageIcon::Error)
            errorBoxes.push_back(event.text);
    }
    EXPECT_EQ(errorBoxes, row.box ? std::vector<std::string>{row.box} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTxtCase, ::testing::ValuesIn(DeviceTxtRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::app
