// kestrix-ledger against a server: import of a station's SERIAL.TXT and SQLite ledger (never a
// counter moved backwards, never a run taken twice), and the list, summary and report across the
// stations that share it, the same as from one file holding the same runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ledger/ledger_fixture.h"
#include "ledger/ledger_test_support.h"
#include "ledger_tool/ledger_tool_cli.h"
#include "postgres/shared_server.h"

namespace kestrix::ledger_tool {
namespace {

using ledger::test::SharedServer;

// Holds one in-process run of the tool: its exit code and everything it wrote to each stream, so
// tests can compare exact output or search the error text.
struct ToolRun {
    LedgerExit exit;
    std::string out;
    std::string err;
};

// Calls RunLedgerTool directly with string streams in place of standard output and error, so no
// process is started and the captured text is exactly what the tool printed.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const LedgerExit exit = RunLedgerTool(arguments, out, err);
    return {exit, out.str(), err.str()};
}

// Binary mode writes the text byte for byte. The temporary stream closes at the end of the
// statement, so the file is complete before the next line runs.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The first import reads the counter from SERIAL.TXT and the runs from the SQLite ledger. Later
// imports check three things: nothing is added twice, the counter moves only forward, and a ledger
// with a clashing unit number adds nothing at all.
TEST(PostgresTool, ImportTakesACounterForwardOnlyAndRunsOnce) {
    // The URI carries a password, so the later error checks can assert that it never shows in the
    // tool's messages.
    const std::string server = SharedServer().Uri("tool_import", "s3cret-word");
    (void)SharedServer().Database("tool_import");
    ledger::test::ScratchFolder folder;
    const std::string serialTxt = folder.File("SERIAL.TXT");
    const std::string db = folder.File("kestrix.db");
    {
        // The inner block closes this handle on the file before the tool opens the same file
        // itself.
        auto local = ledger::OpenLedger(db, {});
        ASSERT_TRUE(local.Ok());
        for (const ledger::RunRecord& run : ledger::test::ShiftRuns())
            ASSERT_TRUE(local.Value()->Record(run).Ok());
    }
    // The three fields come back in the first report as CEM 0x0A, PC 0x12 and CNT 0x0180, in that
    // order.
    WriteFile(serialTxt, "0x0a 0x12 0x180 ");

    // A single import names both files plus the station that owns the counter. The expected text
    // reports the counter line first and then the runs, each naming the file it came from.
    const ToolRun first =
        RunTool({"--ledger", server, "import", serialTxt, db, "--station", "bench-1"});
    ASSERT_EQ(first.exit, LedgerExit::Done) << first.err;
    EXPECT_EQ(first.out, "counter CEM 0x0A PC 0x12: created at CNT 0x0180 (from " + serialTxt +
                             ")\nruns: 384 added, 0 already there (from " + db + ")\n");

    // The same two files in the other order and without --station still import. The counter is
    // unchanged, and every run is counted as already there.
    const ToolRun again = RunTool({"--ledger", server, "import", db, serialTxt});
    ASSERT_EQ(again.exit, LedgerExit::Done) << again.err;
    EXPECT_NE(again.out.find("already at CNT 0x0180"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("runs: 0 added, 384 already there"), std::string::npos);

    // A station whose file is behind the server cannot set the counter back.
    WriteFile(serialTxt, "0x0a 0x12 0x20 ");
    const ToolRun behind = RunTool({"--ledger", server, "import", serialTxt});
    EXPECT_EQ(behind.exit, LedgerExit::Failure);
    EXPECT_NE(behind.err.find("is at CNT 0x0180, ahead of 0x0020: a counter is never moved "
                              "backwards"),
              std::string::npos)
        << behind.err;
    // 0x200 is past the held 0x0180, so this file may move the counter forward.
    WriteFile(serialTxt, "0x0a 0x12 0x200 ");
    const ToolRun ahead = RunTool({"--ledger", server, "import", serialTxt});
    ASSERT_EQ(ahead.exit, LedgerExit::Done) << ahead.err;
    EXPECT_NE(ahead.out.find("moved from CNT 0x0180 to 0x0200"), std::string::npos);

    // Another station's ledger naming a number already held for another unit: nothing of it.
    const std::string otherDb = folder.File("other.db");
    {
        // This ledger holds one new unit number and one that the shift runs already recorded for
        // another unit.
        auto other = ledger::OpenLedger(otherDb, {});
        ASSERT_TRUE(other.Ok());
        ledger::RunRecord fresh = ledger::test::SampleRun("0A970F129999");
        fresh.station = "bench-9";
        ledger::RunRecord clash = ledger::test::SampleRun("0A970F120005");
        clash.station = "bench-9";
        ASSERT_TRUE(other.Value()->Record(fresh).Ok());
        ASSERT_TRUE(other.Value()->Record(clash).Ok());
    }
    const ToolRun clash = RunTool({"--ledger", server, "import", otherDb});
    EXPECT_EQ(clash.exit, LedgerExit::Failure);
    EXPECT_NE(clash.err.find("0A970F120005 is already recorded"), std::string::npos) << clash.err;
    EXPECT_EQ(clash.err.find("s3cret"), std::string::npos) << clash.err;
    // The fresh run is absent after the failed import, so the clash kept the whole ledger out, not
    // just the clashing run.
    EXPECT_EQ(RunTool({"--ledger", server, "find", "0A970F129999"}).exit, LedgerExit::NotFound);

    // Import needs a server; a missing SERIAL.TXT is named.
    EXPECT_EQ(RunTool({"--ledger", db, "import", serialTxt}).exit, LedgerExit::Usage);
    const ToolRun missing = RunTool({"--ledger", server, "import", folder.File("NONE.TXT")});
    EXPECT_EQ(missing.exit, LedgerExit::Failure);
    EXPECT_NE(missing.err.find("cannot read the serial counter"), std::string::npos);
}

// The same runs go to the server through two station connections and into one SQLite file. The
// list, summary and export output must then be identical whichever ledger is named.
TEST(PostgresTool, ReadingAcrossStationsShowsWhatOneFileWithTheSameRunsShows) {
    const std::string server = SharedServer().Database("tool_report");
    // Two stations write their own runs over their own connections, interleaved.
    auto bench1 = ledger::OpenLedger(server, {});
    // Two separate connections, so each station's writes go over its own session, interleaved in
    // shift order.
    auto bench2 = ledger::OpenLedger(server, {});
    ASSERT_TRUE(bench1.Ok() && bench2.Ok());
    ledger::test::ScratchFolder folder;
    const std::string file = folder.File("kestrix.db");
    auto local = ledger::OpenLedger(file, {});
    ASSERT_TRUE(local.Ok());
    for (const ledger::RunRecord& run : ledger::test::ShiftRuns()) {
        // Each run goes to the connection of the station it names; the local file receives every
        // run.
        auto& station = run.station == "bench-1" ? bench1.Value() : bench2.Value();
        ASSERT_TRUE(station->Record(run).Ok());
        ASSERT_TRUE(local.Value()->Record(run).Ok());
    }

    // Each command is run against both ledgers with identical arguments after --ledger, and the
    // outputs are compared byte for byte.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"summary"},
          {"list", "--station", "bench-2"},
          {"export", "--format", "json", "--outcome", "failed"}}) {
        std::vector<std::string> fromServer{"--ledger", server};
        std::vector<std::string> fromFile{"--ledger", file};
        fromServer.insert(fromServer.end(), command.begin(), command.end());
        fromFile.insert(fromFile.end(), command.begin(), command.end());
        const ToolRun a = RunTool(fromServer);
        const ToolRun b = RunTool(fromFile);
        ASSERT_EQ(a.exit, LedgerExit::Done) << a.err;
        // Streaming command[0] names which command differed when the comparison fails.
        EXPECT_EQ(a.out, b.out) << command[0];
    }
    const ToolRun summary = RunTool({"--ledger", server, "summary"});
    EXPECT_NE(summary.out.find("bench-1"), std::string::npos);
    EXPECT_NE(summary.out.find("bench-2"), std::string::npos);

    const std::string html = folder.File("report.html");
    // The HTML report is written to a file; the test checks that it contains an SVG element and
    // names the second station.
    ASSERT_EQ(RunTool({"--ledger", server, "report", "--html", html}).exit, LedgerExit::Done);
    const std::string page = ReadFile(html);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_NE(page.find("bench-2"), std::string::npos);
}

TEST(PostgresTool, AServerDownIsAFailureNamedWithoutItsPassword) {
    ledger::test::ScratchFolder empty;
    // The host is an empty scratch directory, so nothing answers there, and connect_timeout keeps
    // the wait to two seconds.
    const ToolRun down = RunTool({"--ledger",
                                  "host=" + empty.Path().string() +
                                      " dbname=line user=kestrix password=s3cret-word "
                                      "connect_timeout=2",
                                  "list"});
    EXPECT_EQ(down.exit, LedgerExit::Failure);
    // The failure quotes the connection target from host= onward but must drop the password field.
    EXPECT_NE(down.err.find("cannot reach the ledger's server host="), std::string::npos)
        << down.err;
    EXPECT_EQ(down.err.find("s3cret"), std::string::npos) << down.err;
}

}  // namespace
}  // namespace kestrix::ledger_tool
