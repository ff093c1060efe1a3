// kestrix-cli recording its runs into the production ledger: the rows of a good ISP run, a
// failed one, one refused before anything was sent and a verify run; the default ledger that
// cannot be kept; --ledger that must be usable; --no-ledger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "frontend/exit_codes.h"
#include "image/sha256_hex.h"
#include "ledger/open_ledger.h"

namespace kestrix::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// SERIAL.TXT as each test starts. After one passing ISP run it reads as AdvancedSerialTxt: its
// last number has gone from 0x34 to 0x35, its first field reads 0xa, and a trailing space follows.
constexpr const char* ExampleSerialTxt = "0x0 0x12 0x34";
constexpr const char* AdvancedSerialTxt = "0xa 0x12 0x35 ";

// One reader of the kind-1 family on Windows XP (programmed with the self-driver box ticked),
// its firmware files and SERIAL.TXT, in a scratch working folder.
class LedgerRecording : public ::testing::Test {
  protected:
    // Each test gets its own folder named after the process id and the test, so no two tests share
    // SERIAL.TXT, the state file or kestrix.db.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("kestrix-cli-ledger-" + std::to_string(::getpid()) + "-" + test->name());
        fs::create_directories(dir_);
        Write("SERIAL.TXT", ExampleSerialTxt);
        // A 4096-byte firmware image; its length and its SHA-256 are what the ISP row must record
        // as imageLength and imageFileSha256.
        std::string image(4096, '\x11');
        image[0] = 1;
        image[1] = static_cast<char>(0xFE);
        Write("FW01.BIN", image);
        Write("FW01.adr", std::string("\x00\x01\x00\x00\x03\x00\x00\x00\x1a\x00\x00\x00", 12));
        // DEVICE.TXT names FW01.BIN as the ISP image, so renaming that file makes a run fail, with
        // a failure text that names it.
        Write("DEVICE.TXT", "FA_Inquiry_Product = \"USB Reader\";\nISP_ROMCODE = \"FW01.BIN\";\n");
        // Every test starts with a reader without faults; tests that inject faults rewrite w.json
        // before their runs.
        World("");
    }
    void TearDown() override {
        std::error_code ignored;
        // Write permission is given back first because one test removes it from the folder, and
        // remove_all could not delete the entries otherwise. Errors are ignored so that teardown
        // never fails a test.
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    // Binary mode keeps the bytes exact, which matters for FW01.BIN and FW01.adr, whose contents
    // include zero bytes.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream file(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // The reader, with faults when given.
    void World(const std::string& faults) {
        // The faults JSON becomes a "faults" member of the single device. For example,
        // World(R"({"fail": ["JumpToIsp"]})") ends the device with "faults": {"fail":
        // ["JumpToIsp"]}, while an empty string leaves the member out.
        Write("w.json", R"({"os": "winxp", "drives": ["C"], "date": "2009-07-15",
            "devices": [{"hardwareCode": "100143", "slots": ["E"], "vid": "1a2b",
                         "serial": "KX0000000009")" +
                            (faults.empty() ? "" : ", \"faults\": " + faults) + "}]}");
    }

    // Every run gets the same world, working folder and state file, followed by the given options
    // and then the actions. out_ and err_ are emptied first so that checks see only this run's
    // output.
    int Run(const std::vector<std::string>& options, const std::vector<std::string>& actions) {
        std::vector<std::string> arguments = {"--world",   (dir_ / "w.json").string(),
                                              "--workdir", dir_.string(),
                                              "--state",   (dir_ / "state.json").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), actions.begin(), actions.end());
        out_.str("");
        err_.str("");
        return RunCli(arguments, out_, err_);
    }
    // Passing options replaces the default station entirely, so Isp({"--no-ledger"}) runs with no
    // station.
    int Isp(const std::vector<std::string>& options = {"--station", "bench-7"}) {
        return Run(options, {"self-driver", "isp-ena", "isp"});
    }

    // Reads the simulator state that the last run wrote through --state; json::parse throws if the
    // file is empty or not JSON.
    json State() const {
        std::ifstream file(dir_ / "state.json");
        return json::parse(file);
    }

    // Opens the ledger read-only. A failure to open or read is reported as a test failure and
    // yields no rows, so the callers' size checks fail instead of the test crashing.
    std::vector<ledger::RunRow> Rows(const fs::path& file) const {
        auto store = ledger::OpenLedger(file.string(), {.access = ledger::LedgerAccess::Read});
        EXPECT_TRUE(store.Ok()) << store.Error().message;
        if (!store.Ok()) return {};
        auto rows = store.Value()->ReadRuns({});
        EXPECT_TRUE(rows.Ok());
        return rows.Ok() ? rows.Value() : std::vector<ledger::RunRow>{};
    }
    // Without --ledger, the runs go to kestrix.db in the working folder.
    std::vector<ledger::RunRow> Rows() const { return Rows(dir_ / "kestrix.db"); }

    fs::path dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// The ISP row comes first and the verify row second, so rows[0] and rows[1] are read by position.
TEST_F(LedgerRecording, GoodIspAndVerifyEachLeaveOneWholeRow) {
    ASSERT_EQ(Run({"--station", "bench-7"}, {"self-driver", "isp-ena", "isp", "replug", "verify"}),
              frontend::ExitOk)
        << out_.str();
    const json state = State();

    const std::vector<ledger::RunRow> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    const ledger::RunRecord& isp = rows[0].record;
    EXPECT_EQ(isp.station, "bench-7");
    EXPECT_EQ(isp.operation, ledger::RunOperation::Isp);
    EXPECT_EQ(isp.reader.serial, "KX0000000009");  // as the reader answered before the run
    EXPECT_EQ(isp.reader.vid, 0x1a2b);
    EXPECT_EQ(isp.reader.pid, 0x0101);
    EXPECT_FALSE(isp.reader.firmwareRevision.empty());
    EXPECT_EQ(isp.imageFile, "FW01.BIN");
    EXPECT_EQ(isp.imageLength, 4096u);
    const std::string file = Read("FW01.BIN");
    EXPECT_EQ(isp.imageFileSha256,
              image::Sha256Hex(
                  std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
    // The sent hash is checked against what the simulated reader recorded as received, not against
    // the file, so it covers the bytes that reached the reader.
    EXPECT_EQ(isp.imageSentSha256, state["simulation"]["readers"][0]["firmwareSha256"]);
    EXPECT_EQ(isp.serial, "0A970F120034");
    // Reserved marks a number taken from SERIAL.TXT that stays with this reader, both here, where
    // the run passed, and in the next test, where a run failed after the transfer.
    EXPECT_EQ(isp.serialOrigin, ledger::SerialOrigin::Reserved);
    EXPECT_EQ(isp.outcome, ledger::RunOutcome::Passed);
    EXPECT_EQ(isp.failureText, "");
    EXPECT_EQ(isp.blockSent, ledger::BlockSent::Yes);
    EXPECT_GE(isp.duration.count(), 0);

    const ledger::RunRecord& verify = rows[1].record;
    EXPECT_EQ(verify.operation, ledger::RunOperation::Verify);
    EXPECT_EQ(verify.outcome, ledger::RunOutcome::Passed);
    EXPECT_EQ(verify.imageFileSha256, isp.imageFileSha256);
    // A verify run takes no serial number, so its serial is empty and its origin is None.
    EXPECT_EQ(verify.serial, "");
    EXPECT_EQ(verify.serialOrigin, ledger::SerialOrigin::None);
    EXPECT_GE(verify.startedAt, isp.startedAt);
    // SERIAL.TXT is written as without a ledger.
    EXPECT_EQ(Read("SERIAL.TXT"), AdvancedSerialTxt);
}

// Failed after the transfer: the number stays reserved to that reader; refused before anything
// was sent: the number is returned and the next reader gets it; refused before SERIAL.TXT was
// read: no number at all.
TEST_F(LedgerRecording, FailedAndRefusedRunsSayWhatBecameOfTheirNumber) {
    World(R"({"fail": ["WriteIspBlock#2"]})");
    EXPECT_EQ(Isp(), frontend::ExitCommandFailed);
    World(R"({"fail": ["JumpToIsp"]})");
    EXPECT_EQ(Isp(), frontend::ExitCommandFailed);
    World("");
    // Renaming rather than deleting lets the same file be put back unchanged for the last run.
    fs::rename(dir_ / "FW01.BIN", dir_ / "FW01.OLD");
    EXPECT_EQ(Isp(), frontend::ExitCommandFailed);
    fs::rename(dir_ / "FW01.OLD", dir_ / "FW01.BIN");
    EXPECT_EQ(Isp(), frontend::ExitOk);

    const std::vector<ledger::RunRow> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    const struct {
        const char* serial;
        ledger::SerialOrigin origin;
        ledger::RunOutcome outcome;
        ledger::BlockSent sent;
    } expected[] = {
        {"0A970F120034", ledger::SerialOrigin::Reserved, ledger::RunOutcome::Failed,
         ledger::BlockSent::Yes},
        {"0A970F120035", ledger::SerialOrigin::Returned, ledger::RunOutcome::Failed,
         ledger::BlockSent::No},
        {"", ledger::SerialOrigin::None, ledger::RunOutcome::Failed, ledger::BlockSent::No},
        {"0A970F120035", ledger::SerialOrigin::Reserved, ledger::RunOutcome::Passed,
         ledger::BlockSent::Yes},
    };
    // The rows are compared by position, so the ledger is expected to list them in the order the
    // runs happened.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ledger::RunRecord& row = rows[i].record;
        EXPECT_EQ(row.serial, expected[i].serial) << i;
        EXPECT_EQ(row.serialOrigin, expected[i].origin) << i;
        EXPECT_EQ(row.outcome, expected[i].outcome) << i;
        EXPECT_EQ(row.blockSent, expected[i].sent) << i;
    }
    EXPECT_EQ(rows[0].record.failureText, "ERROR!!! ISP VERIFY Transfer Data Error!!!");
    EXPECT_FALSE(rows[1].record.failureText.empty());
    EXPECT_NE(rows[2].record.failureText.find("FW01.BIN"), std::string::npos)
        << rows[2].record.failureText;
    // Only two numbers were used up. 0x34 stayed with the first reader, and 0x35 was returned by
    // the second run and taken by the fourth. The next number is therefore 0x36.
    EXPECT_EQ(Read("SERIAL.TXT"), "0xa 0x12 0x36 ");
}

// SERIAL.TXT put back from an old copy would hand out a number a reader already carries: the
// ledger knows it, and the run stops before the reader.
TEST_F(LedgerRecording, NumberTheLedgerHoldsIsNotProgrammedAgain) {
    // The first run takes 0A970F120034 and SERIAL.TXT moves on; writing the starting text back
    // offers that same number again.
    ASSERT_EQ(Isp(), frontend::ExitOk);
    Write("SERIAL.TXT", ExampleSerialTxt);
    EXPECT_EQ(Isp(), frontend::ExitCommandFailed);
    EXPECT_NE(out_.str().find("serial number 0A970F120034 is already recorded in the ledger"),
              std::string::npos)
        << out_.str();
    // JumpToIsp is absent from the reader's calls, which shows that the refused run never reached
    // that call on the reader.
    EXPECT_FALSE(State()["simulation"]["readers"][0]["calls"].contains("JumpToIsp"));
    EXPECT_EQ(Read("SERIAL.TXT"), ExampleSerialTxt);
    // The refused run adds no row; only the first run is recorded.
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(LedgerRecording, NamedLedgerThatCannotBeUsedStopsEverythingBeforeTheReader) {
    Write("not-a-ledger.db", "plain text, not a database");
    // Both a folder that does not exist and a file that is not a database are refused with
    // ExitLedger. This happens before any output, before any state file is written and before
    // SERIAL.TXT changes.
    for (const std::string& ledger :
         {(dir_ / "missing" / "l.db").string(), (dir_ / "not-a-ledger.db").string()}) {
        EXPECT_EQ(Isp({"--ledger", ledger}), frontend::ExitLedger) << ledger;
        EXPECT_NE(err_.str().find("nothing was run"), std::string::npos) << err_.str();
        EXPECT_EQ(out_.str(), "");
        EXPECT_FALSE(fs::exists(dir_ / "state.json"));
        EXPECT_EQ(Read("SERIAL.TXT"), ExampleSerialTxt);
    }
    // A usable one is where the rows go, and no default ledger is made.
    EXPECT_EQ(Isp({"--ledger", (dir_ / "line-3.db").string()}), frontend::ExitOk) << err_.str();
    EXPECT_EQ(Rows(dir_ / "line-3.db").size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "kestrix.db"));
}

TEST_F(LedgerRecording, DefaultLedgerThatCannotBeKeptWarnsAndTheRunGoesOn) {
    fs::create_directory(dir_ / "kestrix.db");  // a folder where the file would be
    // A default ledger that cannot be opened only warns: the run still passes, and SERIAL.TXT
    // advances just as it does without a ledger.
    EXPECT_EQ(Isp(), frontend::ExitOk);
    EXPECT_NE(err_.str().find("the runs are not recorded"), std::string::npos) << err_.str();
    EXPECT_EQ(Read("SERIAL.TXT"), AdvancedSerialTxt);
    fs::remove(dir_ / "kestrix.db");

    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    // With the folder read-only, kestrix.db cannot be created. The exit code is ignored, and only
    // the warning and the absent file are checked.
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    (void)Isp();
    EXPECT_NE(err_.str().find("cannot create the ledger"), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(dir_ / "kestrix.db"));
}

TEST_F(LedgerRecording, NoLedgerRecordsNothingAndGetinfoMakesNoLedger) {
    // --no-ledger records nothing, and getinfo in the default mode creates no kestrix.db either;
    // neither run writes anything to standard error.
    EXPECT_EQ(Isp({"--no-ledger"}), frontend::ExitOk);
    EXPECT_EQ(Run({}, {"getinfo"}), frontend::ExitOk);
    EXPECT_FALSE(fs::exists(dir_ / "kestrix.db"));
    EXPECT_EQ(err_.str(), "");
}

TEST(LedgerOptions, LedgerNoLedgerAndStation) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;  // empty: accepted
    } cases[] = {
        {{"--ledger", "a.db", "--station", "bench 2"}, ""},
        {{"--no-ledger"}, ""},
        {{"--ledger", "postgresql://line/db"}, ""},
        {{"--ledger", "a.db", "--no-ledger"}, "--ledger and --no-ledger exclude each other"},
        {{"--no-ledger", "--ledger", "a.db"}, "--ledger and --no-ledger exclude each other"},
        {{"--ledger"}, "--ledger needs a value"},
        {{"--ledger", ""}, "--ledger needs a file name"},
        {{"--station", ""}, "--station needs a name"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseCliOptions(c.arguments);
        EXPECT_EQ(parsed.error, c.error) << c.arguments[0];
        // options is present exactly when no error is given.
        EXPECT_EQ(parsed.options.has_value(), std::string(c.error).empty()) << c.arguments[0];
    }
    const ParsedOptions parsed = ParseCliOptions({"--ledger", "a.db", "--station", "bench 2"});
    EXPECT_EQ(parsed.options->ledger.mode, frontend::LedgerMode::Named);
    EXPECT_EQ(parsed.options->ledger.location, "a.db");
    EXPECT_EQ(parsed.options->ledger.station, "bench 2");
    // With no ledger option at all, the mode is Default.
    EXPECT_EQ(ParseCliOptions({}).options->ledger.mode, frontend::LedgerMode::Default);
}

}  // namespace
}  // namespace kestrix::cli
