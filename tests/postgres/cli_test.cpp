// kestrix-cli with --ledger naming the server: two stations, each with its own working folder and
// SERIAL.TXT naming the same range, program readers with distinct numbers from the server's
// counter, each unit with its row; a server that does not answer stops the run before any
// reader is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/cli_runner.h"
#include "frontend/exit_codes.h"
#include "ledger/ledger_test_support.h"
#include "ledger/open_ledger.h"
#include "postgres/shared_server.h"

namespace kestrix::ledger {
namespace {

namespace fs = std::filesystem;

void CopyDemo(const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(fs::path(KESTRIX_SOURCE_DIR) / "demo"))
        fs::copy_file(entry.path(), to / entry.path().filename());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(PostgresCli, StationsProgramDistinctNumbersFromTheServersCounter) {
    const std::string server = test::SharedServer().Uri("cli_stations", "s3cret-word");
    (void)test::SharedServer().Database("cli_stations");
    test::ScratchFolder folder;
    const fs::path bench1 = folder.Path() / "bench-1";
    const fs::path bench2 = folder.Path() / "bench-2";
    CopyDemo(bench1);
    CopyDemo(bench2);  // both files say 0xa 0x12 0x0: only the first use starts the counter

    for (int round = 0; round < 2; ++round) {
        for (const fs::path& bench : {bench1, bench2}) {
            std::ostringstream out, err;
            const int exit = cli::RunCli({"--workdir", bench.string(), "--ledger", server,
                                          "--station", bench.filename().string(), "isp-ena", "isp"},
                                         out, err);
            ASSERT_EQ(exit, frontend::ExitOk) << out.str() << err.str();
            EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
        }
    }
    auto store = OpenLedger(server, {.access = LedgerAccess::Read});
    ASSERT_TRUE(store.Ok()) << store.Error().message;
    const std::vector<RunRow> rows = store.Value()->ReadRuns({}).Value();
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> counters;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RunRecord& run = rows[i].record;
        EXPECT_EQ(run.outcome, RunOutcome::Passed) << run.failureText;
        EXPECT_EQ(run.serialOrigin, SerialOrigin::Reserved);
        EXPECT_EQ(run.station, i % 2 == 0 ? "bench-1" : "bench-2");
        ASSERT_EQ(run.serial.size(), 12u);
        EXPECT_TRUE(run.serial.starts_with("0A"));
        counters.insert(run.serial.substr(6));
    }
    EXPECT_EQ(counters, (std::set<std::string>{"120000", "120001", "120002", "120003"}));
    // Each SERIAL.TXT shows the number after the last one its station reserved.
    EXPECT_EQ(ReadFile(bench1 / "SERIAL.TXT"), "0xa 0x12 0x3 ");
    EXPECT_EQ(ReadFile(bench2 / "SERIAL.TXT"), "0xa 0x12 0x4 ");
}

// A verify transfer that fails after the program transfer: the number the server's counter gave
// is used up, and the front end says which, as it does for a number from SERIAL.TXT.
TEST(PostgresCli, AFailedRunSaysWhichOfTheServersNumbersItUsedUp) {
    const std::string server = test::SharedServer().Uri("cli_used_up", "s3cret-word");
    (void)test::SharedServer().Database("cli_used_up");
    test::ScratchFolder folder;
    const fs::path bench = folder.Path() / "bench";
    CopyDemo(bench);
    const fs::path world = folder.Path() / "verify-fails.json";
    std::ofstream(world) << R"({"os": "winxp", "drives": ["C"], "date": "2007-06-15",
        "devices": [{"inquiryProduct": "USB Reader", "inquiryRevision": "01.A",
                     "hardwareCode": "204441", "slots": ["E"],
                     "faults": {"fail": ["WriteIspBlock#2"]}}]})";
    std::ostringstream out, err;
    const int exit = cli::RunCli({"--world", world.string(), "--workdir", bench.string(), "--json",
                                  "--ledger", server, "isp-ena", "isp"},
                                 out, err);
    ASSERT_EQ(exit, frontend::ExitCommandFailed) << out.str() << err.str();

    auto store = OpenLedger(server, {.access = LedgerAccess::Read});
    ASSERT_TRUE(store.Ok()) << store.Error().message;
    const std::vector<RunRow> rows = store.Value()->ReadRuns({}).Value();
    ASSERT_EQ(rows.size(), 1u);
    const std::string serial = rows[0].record.serial;
    ASSERT_EQ(serial.size(), 12u) << rows[0].record.failureText << err.str();
    EXPECT_EQ(rows[0].record.outcome, RunOutcome::Failed);
    EXPECT_NE(err.str().find("the failed run used up serial number " + serial), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find(R"({"event":"serialConsumed","serial":")" + serial +
                             R"(","reason":"ERROR!!! ISP VERIFY Transfer Data Error!!!"})"),
              std::string::npos)
        << out.str();
}

TEST(PostgresCli, AServerThatDoesNotAnswerStopsTheRunBeforeAnyReader) {
    test::ScratchFolder folder;
    const fs::path bench = folder.Path() / "bench";
    CopyDemo(bench);
    const fs::path state = folder.Path() / "state.json";
    std::ostringstream out, err;
    const int exit =
        cli::RunCli({"--workdir", bench.string(), "--state", state.string(), "--ledger",
                     "postgresql://kestrix:s3cret-word@/line?connect_timeout=2&host=" +
                         (folder.Path() / "no-server").string(),
                     "isp-ena", "isp"},
                    out, err);
    EXPECT_EQ(exit, frontend::ExitLedger);
    EXPECT_NE(err.str().find("cannot reach the ledger's server"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("s3cret"), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find("ISP"), std::string::npos) << out.str();
    EXPECT_EQ(ReadFile(bench / "SERIAL.TXT"),
              ReadFile(fs::path(KESTRIX_SOURCE_DIR) / "demo" / "SERIAL.TXT"));
    EXPECT_FALSE(fs::exists(bench / "kestrix.db"));
}

}  // namespace
}  // namespace kestrix::ledger
