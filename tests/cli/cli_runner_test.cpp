/*
 * Drives RunCli end to end with argument vectors. The tests check exit codes, standard output and
 * error text, JSON event lines, the --state and --trace files, and the files left in a scratch
 * folder. A few tests call ParseCliOptions directly. CliTest gives each test its own temporary
 * folder, plus helpers that write input files, run the front end and parse its JSON lines.
 * CliCommandTest adds a Windows XP world with one reader, a DEVICE.TXT and a 4096-byte ROM code
 * image. Each Run empties both streams first, so a test that runs several times checks only its
 * latest run's output.
 */
#include "cli/cli_runner.h"

#include "cli/cli_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestrix::cli {
namespace {

using nlohmann::json;

// A scratch working directory per test, removed afterwards.
class CliTest : public ::testing::Test {
  protected:
    // The folder name joins the process id and the test name, so runs in separate processes and
    // different tests do not share a folder.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // A table row's name holds a '/', which would leave its parent folder behind.
        std::string name = test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrix-cli-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // remove_all reports its error into ignored, so a folder that cannot be removed does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path Write(const std::string& name, const std::string& text) {
        // Binary mode writes the text byte for byte, which binary.json and the ROM code images
        // need. The temporary stream is closed at the end of the statement, before the path is
        // returned.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    int Run(std::vector<std::string> arguments) {
        // Both streams are emptied, so every check sees only this call's output.
        out_.str("");
        err_.str("");
        return RunCli(arguments, out_, err_);
    }

    // Each line of standard output is parsed as its own JSON object. A line that is not JSON makes
    // json::parse throw, so this only suits runs whose output is all JSON lines.
    std::vector<json> JsonLines() const {
        std::vector<json> lines;
        std::istringstream in(out_.str());
        std::string line;
        while (std::getline(in, line)) lines.push_back(json::parse(line));
        return lines;
    }

    std::filesystem::path dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CliTest, BadUsageExitsWithTwo) {
    // One bad command line per vector: an unknown option, an unknown action, --world without its
    // file, a near-miss action name, --real with --world in either order, and --list-drives
    // without --real.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--bogus"},
                                                      {"frobnicate"},
                                                      {"--world"},
                                                      {"ispx"},
                                                      {"--real", "--world", "w.json"},
                                                      {"--world", "w.json", "--real"},
                                                      {"--list-drives"}}) {
        EXPECT_EQ(Run(arguments), ExitUsage) << arguments[0];
        EXPECT_NE(err_.str().find("usage:"), std::string::npos);
        // A usage error writes to standard error only.
        EXPECT_EQ(out_.str(), "");
    }
}

TEST_F(CliTest, BadWorldFileNamesTheFileAndExitsWithTwo) {
    // The cases are truncated JSON, a field of the wrong type, an unknown os and bytes that are
    // not text. The error message must name each file.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"broken.json", "{ \"os\": "},
                 {"wrongtype.json", "{ \"os\": 5 }"},
                 {"unknownos.json", "{ \"os\": \"beos\" }"},
                 {"binary.json", "\x01\x02\xff\xfe"}};
    for (const auto& c : cases) {
        const auto path = Write(c.name, c.text);
        EXPECT_EQ(Run({"--world", path.string(), "getinfo"}), ExitUsage) << c.name;
        EXPECT_NE(err_.str().find(c.name), std::string::npos) << err_.str();
    }
    // A world file that does not exist is a usage error as well, even when no action is given.
    EXPECT_EQ(Run({"--world", (dir_ / "missing.json").string()}), ExitUsage);
    EXPECT_NE(err_.str().find("missing.json"), std::string::npos) << err_.str();
}

TEST_F(CliTest, RefusedSystemShowsOneBoxAndEndsTheDialog) {
    const auto world = Write("w.json", R"({"os":"win2003"})");
    // Neither getinfo nor close appears as an action: the box ends the dialog first, and the run
    // still exits with ExitOk.
    ASSERT_EQ(
        Run({"--world", world.string(), "--workdir", dir_.string(), "--json", "getinfo", "close"}),
        ExitOk);
    // Keys stand in the documented order, "event" first.
    EXPECT_EQ(out_.str(),
              "{\"event\":\"messagebox\",\"caption\":\"kestrix-upgrade\",\"icon\":\"none\","
              "\"text\":\"This program must run under win9x or WinMe or Win2K or WinXP\"}\n"
              "{\"event\":\"end\",\"result\":\"IDCANCEL\"}\n");
    // Parsing the lines as well checks each value apart from the key order that the byte
    // comparison above pins.
    const auto lines = JsonLines();
    ASSERT_EQ(lines.size(), 2u) << out_.str();
    EXPECT_EQ(lines[0],
              json({{"event", "messagebox"},
                    {"caption", "kestrix-upgrade"},
                    {"icon", "none"},
                    {"text", "This program must run under win9x or WinMe or Win2K or WinXP"}}));
    EXPECT_EQ(lines[1], json({{"event", "end"}, {"result", "IDCANCEL"}}));
}

TEST_F(CliTest, ActionsAfterTheDialogEndedAreIgnored) {
    const auto world = Write("w.json", R"({"os":"winxp"})");
    // escape ends the dialog, so the getinfo and close that follow it produce no action events.
    ASSERT_EQ(Run({"--world", world.string(), "--workdir", dir_.string(), "--json", "escape",
                   "getinfo", "close"}),
              ExitOk);
    std::vector<std::string> actions;
    for (const auto& line : JsonLines()) {
        if (line["event"] == "action") actions.push_back(line["name"]);
    }
    EXPECT_EQ(actions, std::vector<std::string>{"escape"});
    // The last line is the end event, carrying IDCANCEL.
    EXPECT_EQ(JsonLines().back(), json({{"event", "end"}, {"result", "IDCANCEL"}}));
}

TEST_F(CliTest, StateFileHoldsTheApplicationState) {
    const auto world = Write("w.json", R"({"os":"win98"})");
    const auto state = dir_ / "state.json";
    ASSERT_EQ(Run({"--world", world.string(), "--workdir", dir_.string(), "--state", state.string(),
                   "isp-ena"}),
              ExitOk);
    // The state file is read back once the run has returned.
    std::ifstream file(state);
    const json j = json::parse(file);
    EXPECT_EQ(j["osKind"], "Win98");
    EXPECT_EQ(j["ispEnabled"], 1);
    EXPECT_EQ(j["driverFileName"], "QXDKPDRV.PDR");
    EXPECT_EQ(j["counters"], json({{"success", 0}, {"error", 0}, {"total", 0}}));
    // The opening GetInfo finds no port driver in this world: the failure is shown as 1.
    EXPECT_EQ(j["lastDriverStatus"], 1);
    EXPECT_TRUE(j.contains("deviceConfig"));
    EXPECT_TRUE(j["deviceTable"].contains("deviceCount"));
}

TEST_F(CliTest, UnknownOrRefusedSelectionEndsTheActionList) {
    // Without a DEVICE.TXT naming the inquiry product, the readers are not recognised (see the
    // trace test below).
    Write("DEVICE.TXT", "FA_Inquiry_Product = \"USB Reader\";\n");
    const auto win98 = Write("w98.json", R"({"os":"win98", "drivers": ["QXDKPDRV"],
        "devices": [{"serial": "KX0000000001"}, {"serial": "KX0000000002"}]})");
    const auto winxp = Write("wxp.json", R"({"os":"winxp", "drives": ["C"],
        "devices": [{"serial": "KX0000000001", "slots": ["E"]},
                    {"serial": "KX0000000002", "slots": ["F"]}]})");
    // why is the exact reason expected between the action and the closing words of the error line.
    const struct {
        std::filesystem::path world;
        std::vector<std::string> actions;
        const char* why;
    } cases[] = {
        {win98, {"driver=NOPE.PDR", "isp-ena", "isp"}, "no Driver Select entry \"NOPE.PDR\""},
        {win98, {"device=3", "isp-ena", "isp"}, "no Device Sel entry \"3\""},
        // Windows XP refuses a Device Sel change with its message box.
        {winxp,
         {"device=2", "isp-ena", "isp"},
         "the dialog refused the Device Sel choice: \"AP must run under win98 or WinMe with "
         "self-driver\""},
    };
    // Each row must exit with ExitUsage, print its error line in exactly the form checked below,
    // and report only its first action as run. isp-ena and isp never start.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--world", c.world.string(), "--workdir",
                                              dir_.string(), "--json"};
        arguments.insert(arguments.end(), c.actions.begin(), c.actions.end());
        EXPECT_EQ(Run(arguments), ExitUsage) << c.actions[0];
        EXPECT_EQ(err_.str(), "kestrix-cli: " + c.actions[0] + ": " + c.why +
                                  "; the actions after it were not run\n");
        std::vector<std::string> actions;
        for (const auto& line : JsonLines())
            if (line["event"] == "action") actions.push_back(line["name"]);
        EXPECT_EQ(actions, std::vector<std::string>{c.actions[0]}) << c.actions[0];
    }
    // A Device Sel entry that exists and is taken lets the run go on.
    EXPECT_EQ(Run({"--world", win98.string(), "--workdir", dir_.string(), "device=2", "getinfo"}),
              ExitOk);
    // With two readers the Device Sel entries go up to 2, so device=2 is taken where device=3 was
    // refused, and standard error stays empty.
    EXPECT_EQ(err_.str(), "");
}

TEST_F(CliTest, TraceFileGetsOneJsonObjectPerPlatformCall) {
    const auto trace = dir_ / "trace.jsonl";
    // Without DEVICE.TXT the demo world's reader is not recognised: no reader.
    ASSERT_EQ(Run({"--workdir", dir_.string(), "--trace", trace.string(), "getinfo"}),
              ExitNoReader);
    std::ifstream file(trace);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(file, line)) calls.push_back(json::parse(line)["call"]);
    // A non-empty list guards calls.front() below.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "GetVersion");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DeviceIoControl"), calls.end());

    // A trace file that cannot be created, here because its folder is missing, is a usage error.
    EXPECT_EQ(Run({"--trace", (dir_ / "no-such-dir" / "t.jsonl").string()}), ExitUsage);
}

// The committed demo: the built-in world and a copy of demo/ make a whole ISP session, after
// which the reader reports the identity and the serial number the session wrote.
TEST_F(CliTest, DemoSessionPersonalisesAndProgramsTheDemoReader) {
    // KESTRIX_SOURCE_DIR is a macro defined outside this file. The demo files are copied so that
    // the session's writes, such as the advanced SERIAL.TXT, stay inside the scratch folder.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KESTRIX_SOURCE_DIR) / "demo"))
        std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename());
    const std::filesystem::path state = dir_ / "state.json";
    // out_ is printed on failure, because the exit code alone does not show which action went
    // wrong.
    ASSERT_EQ(Run({"--workdir", dir_.string(), "--state", state.string(), "isp-ena", "isp",
                   "replug", "getinfo"}),
              ExitOk)
        << out_.str();

    std::ifstream file(state);
    const json j = json::parse(file);
    const json& reader = j["simulation"]["readers"][0];
    EXPECT_EQ(reader["pid"], 0x2044);
    EXPECT_EQ(reader["product"], "F3 Card Reader");
    EXPECT_EQ(reader["inquiryVendor"], "KESTRIX ");
    const std::string serial = reader["serial"];
    // CEM 0A, the date, PC 12, CNT 0000 from demo/SERIAL.TXT, which is then advanced.
    EXPECT_TRUE(serial.starts_with("0A") && serial.ends_with("120000")) << serial;
    std::ifstream serialTxt(dir_ / "SERIAL.TXT");
    // SERIAL.TXT is written back in its hex-word form with a trailing space, and the counter has
    // moved on.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(serialTxt), {}), "0xa 0x12 0x1 ");

    // Verify compares the reader with the image file re-coded but not personalised: after a
    // personalising ISP it fails.
    EXPECT_EQ(Run({"--workdir", dir_.string(), "isp-ena", "isp", "verify"}), ExitCommandFailed);
    // The second run reuses the same folder. ISP succeeds once and only the verify fails, and that
    // one failure is enough for ExitCommandFailed.
    EXPECT_NE(out_.str().find("Success Number Of ISP: 1"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("Verify Fail"), std::string::npos) << out_.str();
}

TEST(CliOptions, IspAndVerifyAreActions) {
    const ParsedOptions parsed = ParseCliOptions({"isp-ena", "isp", "verify"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->actions, (std::vector<std::string>{"isp-ena", "isp", "verify"}));
}

// The real host is chosen instead of a world; listing its drives needs it.
TEST(CliOptions, RealHostAndItsDriveList) {
    const ParsedOptions real = ParseCliOptions({"--real", "getinfo"});
    ASSERT_TRUE(real.options) << real.error;
    EXPECT_TRUE(real.options->real);
    EXPECT_FALSE(real.options->listDrives);
    EXPECT_FALSE(real.options->worldFile);
    const ParsedOptions list = ParseCliOptions({"--list-drives", "--real"});
    ASSERT_TRUE(list.options) << list.error;
    EXPECT_TRUE(list.options->listDrives);
    EXPECT_EQ(ParseCliOptions({"--real", "--world", "w.json"}).error,
              "--real and --world exclude each other");
    EXPECT_EQ(ParseCliOptions({"--list-drives"}).error, "--list-drives needs --real");
    // No arguments at all still parse, and the real host is then off.
    EXPECT_FALSE(ParseCliOptions({}).options->real);
    const ParsedOptions later = ParseCliOptions({"--real", "--allow-later-windows"});
    ASSERT_TRUE(later.options) << later.error;
    EXPECT_TRUE(later.options->allowLaterWindows);
    // --allow-later-windows stays off with --real alone.
    EXPECT_FALSE(real.options->allowLaterWindows);
    EXPECT_EQ(ParseCliOptions({"--allow-later-windows", "--world", "w.json"}).error,
              "--allow-later-windows needs --real");
}

TEST(CliOptions, ReplugIsAnAction) {
    const ParsedOptions parsed = ParseCliOptions({"isp", "replug", "getinfo"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->actions, (std::vector<std::string>{"isp", "replug", "getinfo"}));
    // An unknown action makes parsing fail: no options come back.
    EXPECT_FALSE(ParseCliOptions({"replugx"}).options);
}

// One reader of a family without serial number on Windows XP, and a ROM code file the flows
// program and verify unchanged.
class CliCommandTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // Each byte is i*7+3+(i>>8) cut to 8 bits. For example, i=2 gives 17, and i=256 gives
        // 1796, which is stored as 4. The first two bytes are then overwritten with 3 and 0xFE.
        std::string image(4096, '\0');
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7 + 3 + (i >> 8));
        image[0] = 3;
        image[1] = static_cast<char>(0xFE);
        Write("FW01.BIN", image);
        // ISP_ROMCODE names the image just written, which gives the isp and verify actions their
        // file.
        Write("DEVICE.TXT", "FA_Inquiry_Product = \"USB Reader\";\nISP_ROMCODE = \"FW01.BIN\";\n");
        world_ = Write("w.json", R"({"os": "winxp", "drives": ["C"],
                                   "devices": [{"hardwareCode": "203541", "slots": ["E"]}]})");
    }

    int RunActions(const std::vector<std::string>& actions) {
        // Every run writes --state to the same file, so a test reads the state of its latest run.
        std::vector<std::string> arguments = {"--world",     world_.string(), "--workdir",
                                              dir_.string(), "--state",       State().string()};
        arguments.insert(arguments.end(), actions.begin(), actions.end());
        return Run(arguments);
    }

    [[nodiscard]] std::filesystem::path State() const { return dir_ / "state.json"; }

    std::filesystem::path world_;
};

// One row of the exit-code table: the actions to run, whether FW01.BIN is deleted first, and the
// exit code expected.
struct ExitCase {
    const char* name;
    std::vector<std::string> actions;
    bool removeRomCode;
    int exitCode;
};

class CliCommandExits : public CliCommandTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliCommandExits, ExitCodeSaysWhetherEveryCommandSucceeded) {
    const ExitCase& c = GetParam();
    // With the ROM code gone, isp-ena still lets isp start, but the ISP run itself fails.
    if (c.removeRomCode) std::filesystem::remove(dir_ / "FW01.BIN");
    EXPECT_EQ(RunActions(c.actions), c.exitCode) << out_.str();
}

// The generator uses each row's name as the test name suffix. The '/' that precedes it in the full
// test name is replaced in SetUp.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliCommandExits,
    ::testing::Values(
        ExitCase{"NoCommand", {"isp-ena", "getinfo"}, false, ExitOk},
        ExitCase{"IspThenVerify", {"isp-ena", "isp", "verify", "close"}, false, ExitOk},
        ExitCase{"IspRefused", {"isp"}, false, ExitCommandFailed},
        ExitCase{"VerifyRefused", {"verify"}, false, ExitCommandFailed},
        ExitCase{"IspRunFails", {"isp-ena", "isp"}, true, ExitCommandFailed},
        ExitCase{"VerifyOfAnUnprogrammedReader", {"isp-ena", "verify"}, false, ExitCommandFailed},
        // The report still ends with the first verify's success line; the refusal of the
        // second must not pass for a success.
        ExitCase{"VerifyRefusedAfterASuccess",
                 {"isp-ena", "isp", "verify", "ms-fw", "verify"},
                 false,
                 ExitCommandFailed},
        ExitCase{"IspAfterTheDialogEnded", {"isp-ena", "escape", "isp"}, false, ExitCommandFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommandTest, DriverThatCannotBeOpenedFailsTheCommand) {
    // This Windows 98 world lists no drivers, so the port driver cannot be loaded.
    world_ = Write("w98.json", R"({"os": "win98", "devices": [{"hardwareCode": "203541"}]})");
    // Without its driver no reader was found either, which the exit code says first.
    EXPECT_EQ(RunActions({"isp-ena", "isp"}), ExitNoReader);
    std::ifstream file(State());
    const json j = json::parse(file);
    // The status log opens with a blank line followed by the ISP_E3 line naming the driver.
    EXPECT_TRUE(j["statusLog"].get<std::string>().starts_with(
        "\nISP_E3: Can't Load the Driver : QXDKPDRV.PDR\n"));
}

TEST_F(CliCommandTest, StateHoldsSerialCounterImageAndReaderIdentity) {
    Write("SERIAL.TXT", "0x0 0x12 0x34");
    world_ = Write("w.json", R"({"os": "winxp", "drives": ["C"], "date": "2009-07-15",
        "devices": [{"hardwareCode": "100143", "slots": ["E"], "vid": "1a2b",
                     "manufacturer": "Maker", "product": "Reader", "serial": "KX0000000009"}]})");
    std::string image(4096, '\x11');
    image[0] = 1;
    image[1] = static_cast<char>(0xFE);
    Write("FW01.BIN", image);
    // The same 12-byte address file is written next to the image in each personalising test.
    Write("FW01.adr", std::string("\x00\x01\x00\x00\x03\x00\x00\x00\x1a\x00\x00\x00", 12));
    // The family is programmed on Windows XP only with the self-driver box ticked.
    ASSERT_EQ(RunActions({"self-driver", "isp-ena", "isp"}), ExitOk) << out_.str();

    std::ifstream file(State());
    const json j = json::parse(file);
    // SERIAL.TXT is advanced after the run; the counter in memory is the one programmed.
    EXPECT_EQ(j["serialCounter"], json({{"CEM", 0x0A}, {"PC", 0x12}, {"CNT", 0x35}}));
    EXPECT_EQ(j["firmwareImage"]["length"], 4096);
    const json& reader = j["simulation"]["readers"][0];
    // The personalised image is what the reader now holds.
    EXPECT_EQ(j["firmwareImage"]["sha256"], reader["firmwareSha256"]);
    // vid comes from the world's hex string 1a2b. The manufacturer, product and serial are also
    // taken from the world as they stand.
    EXPECT_EQ(reader["vid"], 0x1a2b);
    EXPECT_EQ(reader["pid"], 0x0101);
    EXPECT_EQ(reader["manufacturer"], "Maker");
    EXPECT_EQ(reader["product"], "Reader");
    EXPECT_EQ(reader["serial"], "KX0000000009");
    // The inquiry vendor is empty, and the inquiry product is the FA_Inquiry_Product from
    // DEVICE.TXT.
    EXPECT_EQ(reader["inquiryVendor"], "");
    EXPECT_EQ(reader["inquiryProduct"], "USB Reader");
    EXPECT_EQ(reader["inquiryRevision"], "01.A");
    // No replug followed the isp action, so the reader is still in ISP mode.
    EXPECT_EQ(reader["mode"], "isp");
}

// On the simulated Windows XP machine --reader chooses a reader by drive letter or serial
// number, although Device Sel cannot: the other readers are no longer presented.
TEST_F(CliCommandTest, ReaderOptionChoosesTheReaderOnASimulatedMachine) {
    world_ = Write("w2.json", R"({"os": "winxp", "drives": ["C"],
        "devices": [{"hardwareCode": "203541", "slots": ["E"], "serial": "KX0000000001"},
                    {"hardwareCode": "203541", "slots": ["F", "G"], "serial": "KX0000000002"}]})");
    const struct {
        const char* wanted;
        int exitCode;
        // For example, with wanted "g" the reader at index 1 (slots F and G) takes the image, and
        // with "H:" or an unknown serial no reader does (-1).
        int programmed;  // the reader index that takes the image; -1 none
    } cases[] = {{"F:", ExitOk, 1}, {"g", ExitOk, 1},      {"KX0000000001", ExitOk, 0},
                 {"E:", ExitOk, 0}, {"H:", ExitUsage, -1}, {"KX0000000003", ExitUsage, -1}};
    // Each run starts again from the world file, so a reader programmed by an earlier row reads as
    // normal in the next.
    for (const auto& c : cases) {
        EXPECT_EQ(RunActions({"--reader", c.wanted, "isp-ena", "isp"}), c.exitCode)
            << c.wanted << err_.str();
        std::ifstream file(State());
        const json readers = json::parse(file)["simulation"]["readers"];
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(readers[i]["mode"], i == c.programmed ? "isp" : "normal") << c.wanted << i;
        // A choice that matches no reader lists every reader with its letters and serial, and no
        // reader is programmed.
        if (c.exitCode == ExitUsage) {
            EXPECT_NE(err_.str().find("E:  serial \"KX0000000001\""), std::string::npos)
                << err_.str();
            EXPECT_NE(err_.str().find("F: G:  serial \"KX0000000002\""), std::string::npos)
                << err_.str();
        }
    }
    // Windows 98 reaches its readers through the port driver: Device Sel chooses there.
    world_ = Write("w98.json", R"({"os": "win98", "drivers": ["QXDKPDRV"],
        "devices": [{"serial": "KX0000000001"}, {"serial": "KX0000000002"}]})");
    // On Windows 98, --reader is refused and the message points to device=N instead.
    EXPECT_EQ(RunActions({"--reader", "E:", "getinfo"}), ExitUsage);
    EXPECT_NE(err_.str().find("choose with device=N"), std::string::npos) << err_.str();
}

// Without --reader the simulated Windows machines keep the dialog's own rules: ISP goes to
// the selected device.
TEST_F(CliCommandTest, SeveralSimulatedReadersNeedNoChoice) {
    world_ = Write("w2.json", R"({"os": "winxp", "drives": ["C"],
        "devices": [{"hardwareCode": "203541", "slots": ["E"], "serial": "KX0000000001"},
                    {"hardwareCode": "203541", "slots": ["F"], "serial": "KX0000000002"}]})");
    // Both readers are still presented, and the run succeeds without any choice.
    EXPECT_EQ(RunActions({"isp-ena", "isp"}), ExitOk) << err_.str();
}

// A verify transfer that fails after the program transfer: the run fails (exit 1), the number it
// used stays used, and the front end says which, on standard error and as a JSON event.
TEST_F(CliCommandTest, FailedRunSaysWhichSerialItUsedUp) {
    Write("SERIAL.TXT", "0x0 0x12 0x34");
    // The fault fails the second WriteIspBlock call, which the expected message reports as the
    // verify transfer.
    world_ = Write("w.json", R"({"os": "winxp", "drives": ["C"], "date": "2009-07-15",
        "devices": [{"hardwareCode": "100143", "slots": ["E"],
                     "faults": {"fail": ["WriteIspBlock#2"]}}]})");
    std::string image(4096, '\x11');
    image[0] = 1;
    image[1] = static_cast<char>(0xFE);
    Write("FW01.BIN", image);
    Write("FW01.adr", std::string("\x00\x01\x00\x00\x03\x00\x00\x00\x1a\x00\x00\x00", 12));
    ASSERT_EQ(RunActions({"--json", "self-driver", "isp-ena", "isp"}), ExitCommandFailed)
        << out_.str();

    // The message names the serial number the failed run used and, in parentheses, the run's error
    // text.
    EXPECT_NE(err_.str().find("the failed run used up serial number 0A970F120034 (ERROR!!! ISP "
                              "VERIFY Transfer Data Error!!!)"),
              std::string::npos)
        << err_.str();
    // Exactly one serialConsumed event is expected, carrying the same serial and reason.
    std::vector<json> consumed;
    for (const json& line : JsonLines())
        if (line["event"] == "serialConsumed") consumed.push_back(line);
    EXPECT_EQ(consumed,
              std::vector<json>{json({{"event", "serialConsumed"},
                                      {"serial", "0A970F120034"},
                                      {"reason", "ERROR!!! ISP VERIFY Transfer Data Error!!!"}})});
    std::ifstream serialTxt(dir_ / "SERIAL.TXT");
    // SERIAL.TXT is advanced even though the run failed, so the used number is not offered again.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(serialTxt), {}), "0xa 0x12 0x35 ");
}

// A copy that holds SERIAL.TXT longer than --lock-timeout: the run says who holds it, gives up,
// programs nothing and fails.
TEST_F(CliCommandTest, LockTimeoutGivesUpWithoutProgramming) {
    Write("SERIAL.TXT", "0x0 0x12 0x34");
    world_ = Write("w.json", R"({"os": "winxp", "drives": ["C"], "date": "2009-07-15",
        "devices": [{"hardwareCode": "100143", "slots": ["E"]}]})");
    std::string image(4096, '\x11');
    image[0] = 1;
    image[1] = static_cast<char>(0xFE);
    Write("FW01.BIN", image);
    Write("FW01.adr", std::string("\x00\x01\x00\x00\x03\x00\x00\x00\x1a\x00\x00\x00", 12));
    // The lock file sits beside SERIAL.TXT. Its 15 bytes hold the process id and the host name
    // that the run is expected to report.
    const int fd = ::open((dir_ / "SERIAL.TXT.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "4242 otherhost\n", 15), 15);
    // The exclusive flock belongs to this test's own open of the file. The run's separate open
    // therefore cannot take the lock while fd stays open, even though it runs in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // A 2-second timeout keeps the test short. The default is 120 s.
    EXPECT_EQ(RunActions({"--lock-timeout", "2", "self-driver", "isp-ena", "isp"}),
              ExitCommandFailed);
    ::close(fd);
    EXPECT_NE(err_.str().find("kestrix-cli: Waiting for SERIAL.TXT: it is locked by process 4242 "
                              "on otherhost (giving up after 2 s)"),
              std::string::npos)
        << err_.str();
    // The report says nothing was programmed. The normal reader mode and the unchanged SERIAL.TXT
    // below confirm it.
    EXPECT_NE(out_.str().find("Error!!! SERIAL.TXT is locked by process 4242 on otherhost; gave up "
                              "waiting after 2 s, nothing was programmed"),
              std::string::npos)
        << out_.str();
    std::ifstream file(State());
    const json j = json::parse(file);
    EXPECT_EQ(j["simulation"]["readers"][0]["mode"], "normal");
    std::ifstream serialTxt(dir_ / "SERIAL.TXT");
    // SERIAL.TXT keeps its exact original text, without the trailing space that a rewrite adds.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(serialTxt), {}), "0x0 0x12 0x34");
}

TEST(CliOptions, LockTimeoutTakesWholeSeconds) {
    const ParsedOptions parsed = ParseCliOptions({"--lock-timeout", "5", "isp"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->lockTimeout, std::chrono::seconds(5));
    EXPECT_EQ(ParseCliOptions({}).options->lockTimeout, std::chrono::seconds(120));
    // Empty, negative, fractional and non-numeric values are rejected, and so are 86401 and
    // 999999999999.
    for (const char* bad : {"", "-1", "1.5", "x", "86401", "999999999999"})
        EXPECT_FALSE(ParseCliOptions({"--lock-timeout", bad}).options) << bad;
}

// After programming, a replug starts the personalised firmware, and GetInfo reads the
// identity the tool wrote into it.
TEST_F(CliCommandTest, ReplugReportsTheIdentityThePersonalisationWrote) {
    // SERIAL.TXT starts in the rewritten form, with its trailing space.
    Write("SERIAL.TXT", "0xa 0x12 0x34 ");
    Write("DEVICE.TXT",
          "FA_Inquiry_Product = \"USB Reader\";\nISP_ROMCODE = \"FW01.BIN\";\n"
          "String_Manufacture = \"Replugged\";\n");
    // stringAreaOffset 256 matches the 0x100 used to place the identity rows in the image below.
    world_ = Write("w.json", R"({"os": "winxp", "drives": ["C"], "date": "2009-07-15",
        "devices": [{"hardwareCode": "100147", "slots": ["E"], "serial": "KX0000000009",
                     "stringAddress": {"stringAreaOffset": 256, "serialFactorA": 3,
                                       "serialFactorB": 26}}]})");
    // The image carries the default identity in the rows DEVICE.TXT leaves alone, so that the
    // reader is still found as a "USB Reader" after the replug.
    std::string image(4096, '\0');
    image[0] = 1;
    image[1] = static_cast<char>(0xFE);
    // area = 6 + 256 = 262. Each replace below fills a row at a fixed offset from there.
    const std::size_t area = 6 + 0x100;
    image.replace(area + 54, 24, "USB Card Reader         ");
    image.replace(area + 138, 4, std::string("\x58\x4b\x01\x01", 4));
    image.replace(area + 148, 4, "01.A");
    image.replace(area + 156, 24, "        USB Reader      ");
    Write("FW01.BIN", image);
    Write("FW01.adr", std::string("\x00\x01\x00\x00\x03\x00\x00\x00\x1a\x00\x00\x00", 12));
    // The family is programmed on Windows XP only with the self-driver box ticked.
    ASSERT_EQ(RunActions({"--json", "self-driver", "isp-ena", "isp", "replug", "getinfo"}), ExitOk)
        << out_.str();

    std::string report;
    for (const json& line : JsonLines()) {
        // The last settext to control 1021 wins, which is the report from the GetInfo after the
        // replug.
        if (line["event"] == "settext" && line["control"] == 1021) report = line["text"];
    }
    EXPECT_NE(report.find("Str Manufacture Name :Replugged\n"), std::string::npos) << report;
    // The serial number is shown one character at a time, with a space after each.
    EXPECT_NE(report.find("Str Serial Number    :0 A 9 7 0 F 1 2 0 0 3 4 \n"), std::string::npos)
        << report;
    // The replug is counted as one plug-in.
    EXPECT_NE(report.find("Total Device Plug In : 1 "), std::string::npos) << report;

    std::ifstream file(State());
    const json state = json::parse(file);
    const json& reader = state["simulation"]["readers"][0];
    EXPECT_EQ(reader["serial"], "0A970F120034");
    EXPECT_EQ(reader["manufacturer"], "Replugged");
    // After the replug, the reader runs normally with the serial and manufacturer that the
    // personalisation wrote.
    EXPECT_EQ(reader["mode"], "normal");
}

TEST_F(CliCommandTest, StateOfAnUnloadedImageIsEmpty) {
    // With no actions nothing is loaded, yet the state file is still written.
    ASSERT_EQ(RunActions({}), ExitOk);
    std::ifstream file(State());
    const json j = json::parse(file);
    // No SERIAL.TXT exists in this folder, so every counter field is 0.
    EXPECT_EQ(j["serialCounter"], json({{"CEM", 0}, {"PC", 0}, {"CNT", 0}}));
    EXPECT_EQ(
        j["firmwareImage"],
        json({{"length", 0},
              {"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}));
}

}  // namespace
}  // namespace kestrix::cli
