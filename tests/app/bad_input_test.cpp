// What a technician can leave in the working directory instead of good files: every case ends
// the ISP or verify run with the tool's own message or goes through, never hands out a serial
// number twice and never leaves SERIAL.TXT broken or emptied.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "image/serial_file.h"

namespace kestrix::app {
namespace {

namespace fs = std::filesystem;
using reader::Command;
using testing::AddressName;
using testing::AddressWords;
using testing::DeviceTxt;
using testing::FlowFixture;
using testing::IspBannerLog;
using testing::MakeImage;
using testing::OneReaderWorld;
using testing::RomCodeName;

constexpr const char* ExampleSerialTxt = "0x0 0x12 0x34";
constexpr const char* CannotOpenSerial = "Error!!!  Can Not Open Serial.txt !!!";
constexpr const char* SerialNotCorrect = "Error!!! CEM,PC,SERIAL Not Correct !!!";
constexpr const char* CannotSave = "nError!!! Cannot save [SERIAL.TXT], program terminate";

// The serial number the run logged, empty when it got no further.
std::string LoggedSerial(const std::string& log) {
    const std::string label = "SERIAL NUMBER: ";
    const std::size_t at = log.find(label);
    return at == std::string::npos ? std::string() : log.substr(at + label.size(), 12);
}

// What is at `path` without following a link or reading from anything but a regular file: its
// type, and its contents when it is a regular file.
struct Snapshot {
    fs::file_type type = fs::file_type::none;
    std::optional<std::string> contents;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take(const FlowFixture& f, const std::string& name) {
    const fs::file_type type = fs::symlink_status(f.sim.workDir / name).type();
    if (type != fs::file_type::regular) return {type, std::nullopt};
    return {type, f.Read(name)};
}

// A reader of hardware 10 01 47 with a kind-1 image and its string address file; SERIAL.TXT is
// up to the case.
class IspSetup {
  public:
    IspSetup() : fixture(OneReaderWorld("100147"), DeviceTxt()) {
        fixture.Write(RomCodeName, MakeImage(1, 0xFE, 4096));
        fixture.Write(AddressName, AddressWords({0x100, 3, 26}));
        fixture.Sys().app.ispEnabled = 1;
    }
    [[nodiscard]] fs::path SerialTxt() const {
        return fixture.sim.workDir / image::SerialTxtFileName;
    }

    FlowFixture fixture;
};

struct SerialTxtCase {
    const char* name;
    std::function<void(IspSetup&)> make;
    const char* refusal;  // nullptr: the device is programmed
};

void WriteSerial(IspSetup& s, const std::string& text) {
    s.fixture.Write(image::SerialTxtFileName, text);
}

const SerialTxtCase SerialTxtCases[] = {
    {"Directory", [](IspSetup& s) { fs::create_directory(s.SerialTxt()); }, CannotOpenSerial},
    {"Pipe", [](IspSetup& s) { ASSERT_EQ(::mkfifo(s.SerialTxt().c_str(), 0600), 0); },
     CannotOpenSerial},
    {"EndlessDevice", [](IspSetup& s) { fs::create_symlink("/dev/zero", s.SerialTxt()); },
     CannotOpenSerial},
    // Values held in memory would stand in for missing numbers and restart the count.
    {"Empty", [](IspSetup& s) { WriteSerial(s, ""); }, SerialNotCorrect},
    {"BinaryGarbage",
     [](IspSetup& s) {
         WriteSerial(s, std::string("\x7f"
                                    "ELF\x02\x01\x01\x00\xff\xfe",
                                    10));
     },
     SerialNotCorrect},
    {"OnlyTwoNumbers", [](IspSetup& s) { WriteSerial(s, "0x0 0x12"); }, SerialNotCorrect},
    {"NumbersBeyondTheReadLimit",
     [](IspSetup& s) { WriteSerial(s, "0x0 0x12 " + std::string(64 * 1024, ' ') + "0x34"); },
     SerialNotCorrect},
    {"CntOutOfRange", [](IspSetup& s) { WriteSerial(s, "0x0 0x12 0x10000"); }, SerialNotCorrect},
    // 50 MB of zero bytes after the numbers: only the start is read, and the numbers count.
    {"HugeAfterTheNumbers",
     [](IspSetup& s) {
         WriteSerial(s, ExampleSerialTxt);
         fs::resize_file(s.SerialTxt(), 50u << 20);
     },
     nullptr},
};

class BadSerialTxt : public ::testing::TestWithParam<SerialTxtCase> {};

TEST_P(BadSerialTxt, RefusesBeforeTheDeviceOrProgramsWithTheFileCounter) {
    const SerialTxtCase& c = GetParam();
    IspSetup s;
    FlowFixture& f = s.fixture;
    c.make(s);
    // Only the refused cases are compared, and only they are small enough to keep whole.
    const Snapshot before = c.refusal ? Take(f, image::SerialTxtFileName) : Snapshot{};

    (void)RunIspFlow(f.Sys());

    if (c.refusal) {
        EXPECT_EQ(f.Boxes(), std::vector<std::string>{c.refusal});
        EXPECT_EQ(f.Log(), IspBannerLog() + "\n" + c.refusal);
        EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
        EXPECT_EQ(Take(f, image::SerialTxtFileName), before);
    } else {
        EXPECT_TRUE(f.Boxes().empty());
        EXPECT_EQ(LoggedSerial(f.Log()), "0A970F120034");
        EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
        EXPECT_EQ(f.Read(image::SerialTxtFileName), "0xa 0x12 0x35 ");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadSerialTxt, ::testing::ValuesIn(SerialTxtCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ways to keep the advanced counter from being written, and to allow it again.
struct BlockedSaveCase {
    const char* name;
    bool needsNonRoot;  // permissions do not stop root
    std::function<void(IspSetup&)> block;
    std::function<void(IspSetup&)> unblock;
};

const BlockedSaveCase BlockedSaveCases[] = {
    {"ReplacementPathTaken", false,
     [](IspSetup& s) { fs::create_directory(image::SerialReplacementPath(s.SerialTxt())); },
     [](IspSetup& s) { fs::remove(image::SerialReplacementPath(s.SerialTxt())); }},
    {"ReadOnlySerialTxt", true,
     [](IspSetup& s) {
         fs::permissions(s.SerialTxt(), fs::perms::owner_write, fs::perm_options::remove);
     },
     [](IspSetup& s) {
         fs::permissions(s.SerialTxt(), fs::perms::owner_write, fs::perm_options::add);
     }},
};

class BlockedSave : public ::testing::TestWithParam<BlockedSaveCase> {
  protected:
    void SetUp() override {
        if (GetParam().needsNonRoot && ::geteuid() == 0)
            GTEST_SKIP() << "permissions do not stop root";
    }
};

// A number that cannot be recorded is never programmed: the run refuses before the device is
// touched, and once the file can be written the next reader gets the same number.
TEST_P(BlockedSave, RefusesBeforeTheDeviceUntilTheNumberCanBeRecorded) {
    const BlockedSaveCase& c = GetParam();
    IspSetup s;
    FlowFixture& f = s.fixture;
    WriteSerial(s, ExampleSerialTxt);
    c.block(s);

    (void)RunIspFlow(f.Sys());
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Sys().app.counters.successCount, 0u);
    EXPECT_EQ(f.Boxes(), std::vector<std::string>{CannotSave});
    EXPECT_EQ(LoggedSerial(f.Log()), "");
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);

    c.unblock(s);
    (void)RunIspFlow(f.Sys());
    EXPECT_EQ(LoggedSerial(f.Log()), "0A970F120034");
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
    EXPECT_EQ(f.Boxes().size(), 1u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), "0xa 0x12 0x35 ");
}

INSTANTIATE_TEST_SUITE_P(Table, BlockedSave, ::testing::ValuesIn(BlockedSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Flow { Isp, Verify };

// DEVICE.TXT naming its files oddly, on a reader that reads no string address file and no
// SERIAL.TXT (hardware 20 35 41, kind-3 image).
struct NameCase {
    const char* name;
    const char* romCodeFile;  // the ISP_ROMCODE value
    std::function<void(FlowFixture&)> files;
    const char* refusal;  // nullptr: the run reaches the device
};

void WriteKindThree(FlowFixture& f, const std::string& name) {
    f.Write(name, MakeImage(3, 0xFE, 4096));
}

const NameCase NameCases[] = {
    {"CurrentFolder", ".", [](FlowFixture&) {}, "Error!!! Can Not Open . ISP Binary ROM Code"},
    {"ParentFolder", "..", [](FlowFixture&) {}, "Error!!! Can Not Open .. ISP Binary ROM Code"},
    {"TrailingSlash", "FW01.BIN/", [](FlowFixture& f) { WriteKindThree(f, RomCodeName); },
     "Error!!! Can Not Open FW01.BIN/ ISP Binary ROM Code"},
    {"EndlessDevice", "/dev/zero", [](FlowFixture&) {},
     "Error!!! Can Not Open /dev/zero ISP Binary ROM Code"},
    {"PipeInTheWorkingDirectory", "PIPE.BIN",
     [](FlowFixture& f) { ASSERT_EQ(::mkfifo((f.sim.workDir / "PIPE.BIN").c_str(), 0600), 0); },
     "Error!!! Can Not Open PIPE.BIN ISP Binary ROM Code"},
    {"Blanks", "FW 01 .BIN", [](FlowFixture& f) { WriteKindThree(f, "FW 01 .BIN"); }, nullptr},
    {"Punctuation", "%s%n\\;*?.x", [](FlowFixture& f) { WriteKindThree(f, "%s%n\\;*?.x"); },
     nullptr},
};

class OddFileNames : public ::testing::TestWithParam<std::tuple<NameCase, Flow>> {};

TEST_P(OddFileNames, RefuseWithTheNameOrRun) {
    const auto& [c, flow] = GetParam();
    FlowFixture f(OneReaderWorld("203541"), std::string("FA_Inquiry_Product = \"USB Reader\";\n") +
                                                "ISP_ROMCODE = \"" + c.romCodeFile + "\";\n");
    ASSERT_EQ(f.Sys().deviceConfig.romCodeFile, c.romCodeFile);
    c.files(f);

    (void)(flow == Flow::Isp ? RunIspFlow(f.Sys()) : RunVerifyFlow(f.Sys()));

    if (c.refusal) {
        EXPECT_EQ(f.Boxes(), std::vector<std::string>{c.refusal});
        EXPECT_TRUE(f.Log().ends_with(std::string("\n") + c.refusal)) << f.Log();
        EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    } else {
        // The verify run reaches the device, which does not hold the image: only the ISP run
        // ends without a box.
        if (flow == Flow::Isp) {
            EXPECT_TRUE(f.Boxes().empty()) << f.Log();
        }
        EXPECT_NE(f.Log().find(std::string("ROMCODE = ") + c.romCodeFile), std::string::npos);
        EXPECT_EQ(f.Calls(Command::JumpToIsp), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OddFileNames,
                         ::testing::Combine(::testing::ValuesIn(NameCases),
                                            ::testing::Values(Flow::Isp, Flow::Verify)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Flow::Isp ? "Isp" : "Verify");
                         });

// A DEVICE.TXT that is no regular file is one that cannot be opened: a pipe would block the
// start-up and a device would be read for ever.
struct DeviceTxtCase {
    const char* name;
    std::function<void(const fs::path&)> make;
};

const DeviceTxtCase DeviceTxtCases[] = {
    {"Directory", [](const fs::path& p) { fs::create_directory(p); }},
    {"Pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"EndlessDevice", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
};

class UnreadableDeviceTxt : public ::testing::TestWithParam<DeviceTxtCase> {};

TEST_P(UnreadableDeviceTxt, CannotBeOpenedAndNamesNoFiles) {
    testing::SimFixture sim(OneReaderWorld("100147").dump(), std::nullopt);
    GetParam().make(sim.workDir / "DEVICE.TXT");
    ASSERT_TRUE(sim.dialog->OnInitDialog());
    ASSERT_FALSE(sim.window.Events().empty());
    EXPECT_EQ(sim.window.Events().front().text, "Error: Cannot open [DEVICE.TXT]");
    sim.window.ClearEvents();

    (void)RunIspFlow(*sim.system);

    EXPECT_EQ(sim.system->app.statusLog,
              IspBannerLog() + "\nError!!! Can Not Open  ISP Binary ROM Code");
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableDeviceTxt, ::testing::ValuesIn(DeviceTxtCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrix::app
