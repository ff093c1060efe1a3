// kestrix-ledger as a user meets it: its output on a ledger, and its exit codes and messages for
// a missing or unreadable ledger, bad arguments and an output it cannot write.
#include <gtest/gtest.h>

#include <sstream>

#include "ledger/ledger_fixture.h"
#include "ledger/ledger_test_support.h"
#include "ledger_tool/ledger_tool_cli.h"

namespace kestrix::ledger_tool {
namespace {

struct ToolRun {
    LedgerExit exit;
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const LedgerExit exit = RunLedgerTool(arguments, out, err);
    return {exit, out.str(), err.str()};
}

class LedgerToolTest : public testing::Test {
  protected:
    void SetUp() override {
        auto opened = ledger::OpenLedger(db_, ledger::test::Recording());
        ASSERT_TRUE(opened.Ok());
        ASSERT_TRUE(opened.Value()->Record(ledger::test::SampleRun()).Ok());
        ledger::RunRecord failed = ledger::test::SampleRun("0A970F120035");
        failed.outcome = ledger::RunOutcome::Failed;
        failed.failureText = "Error!!! <b>Verify</b> & \"fail\"";
        failed.station = "bench-4";
        ASSERT_TRUE(opened.Value()->Record(failed).Ok());
    }

    ledger::test::ScratchFolder folder_;
    std::string db_ = folder_.File("kestrix.db");
};

TEST_F(LedgerToolTest, ListFindAndSummary) {
    const ToolRun list = RunTool({"--ledger", db_, "list"});
    EXPECT_EQ(list.exit, LedgerExit::Done);
    EXPECT_EQ(list.out,
              "1  2026-12-13T08:42:59.123Z  bench-3  isp  1-2.4  0A970F120034  passed  12.3 s\n"
              "2  2026-12-13T08:42:59.123Z  bench-4  isp  1-2.4  0A970F120035  failed  12.3 s"
              "  \"Error!!! <b>Verify</b> & \"fail\"\"\n");
    EXPECT_EQ(RunTool({"--ledger", db_, "list", "--station", "bench-4"}).out.substr(0, 3), "2  ");

    const ToolRun find = RunTool({"find", "0A970F120034", "--ledger", db_});
    EXPECT_EQ(find.exit, LedgerExit::Done);
    for (const char* part : {"Run 1: isp passed", "serial number   0A970F120034 (reserved)",
                             "station         bench-3, USB path 1-2.4",
                             "reader before   serial 000000000000, 4b58:0101, firmware 1.00",
                             "image           FW2044.BIN, 65535 bytes", "reached reader  yes"})
        EXPECT_NE(find.out.find(part), std::string::npos) << part << " in\n" << find.out;

    const ToolRun missing = RunTool({"--ledger", db_, "find", "0A970F129999"});
    EXPECT_EQ(missing.exit, LedgerExit::NotFound);
    EXPECT_NE(missing.err.find("no run in " + db_ + " put serial number 0A970F129999"),
              std::string::npos)
        << missing.err;

    const ToolRun summary = RunTool({"--ledger", db_, "summary"});
    EXPECT_EQ(summary.exit, LedgerExit::Done);
    EXPECT_NE(summary.out.find("Runs: 2 (passed 1, failed 1, unfinished 0)"), std::string::npos);
}

TEST_F(LedgerToolTest, ExportAndReportWriteTheirFilesWhole) {
    const std::string csv = folder_.File("runs.csv");
    EXPECT_EQ(RunTool({"--ledger", db_, "export", "--format", "csv", "--output", csv}).exit,
              LedgerExit::Done);
    const std::string text = ledger::test::ReadFile(csv);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    const std::string html = folder_.File("report.html");
    EXPECT_EQ(RunTool({"--ledger", db_, "report", "--html", html}).exit, LedgerExit::Done);
    const std::string page = ledger::test::ReadFile(html);
    EXPECT_NE(page.find("Error!!! &lt;b&gt;Verify&lt;/b&gt; &amp; &quot;fail&quot;"),
              std::string::npos);
    EXPECT_EQ(page.find("<b>Verify"), std::string::npos);

    const ToolRun unwritable =
        RunTool({"--ledger", db_, "report", "--html", folder_.File("no/such/folder/r.html")});
    EXPECT_EQ(unwritable.exit, LedgerExit::Failure);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

TEST_F(LedgerToolTest, ControlCharactersNeitherBreakALineNorDriveTheTerminal) {
    {
        auto opened = ledger::OpenLedger(db_, ledger::test::Recording());
        ASSERT_TRUE(opened.Ok());
        ledger::RunRecord run = ledger::test::SampleRun("0A970F120036");
        run.station = "bench\x1b[2J";
        run.outcome = ledger::RunOutcome::Failed;
        run.failureText = "two\nlines";
        ASSERT_TRUE(opened.Value()->Record(run).Ok());
    }
    const ToolRun list = RunTool({"--ledger", db_, "list", "--serial", "0A970F120036"});
    EXPECT_EQ(list.out,
              "3  2026-12-13T08:42:59.123Z  bench?[2J  isp  1-2.4  0A970F120036  failed  12.3 s"
              "  \"two?lines\"\n");
    const ToolRun summary = RunTool({"--ledger", db_, "summary"});
    EXPECT_EQ(summary.out.find('\x1b'), std::string::npos);
    EXPECT_NE(summary.out.find("       1  two?lines\n"), std::string::npos) << summary.out;
}

TEST_F(LedgerToolTest, ExitCodesForLedgersThatCannotBeRead) {
    ledger::test::WriteFile(folder_.File("notes.txt"), "not a database, just notes\n");
    struct Case {
        std::vector<std::string> arguments;
        LedgerExit exit;
        std::string message;
    };
    const Case cases[] = {
        {{"--ledger", folder_.File("none.db"), "list"},
         LedgerExit::Failure,
         "kestrix-ledger: no ledger at \"" + folder_.File("none.db") + "\"\n"},
        {{"--ledger", folder_.File("notes.txt"), "summary"},
         LedgerExit::Failure,
         "kestrix-ledger: \"" + folder_.File("notes.txt") +
             "\" is not a ledger: it is not an SQLite database\n"},
        {{"--ledger", folder_.Path().string(), "list"},
         LedgerExit::Failure,
         "kestrix-ledger: the ledger \"" + folder_.Path().string() + "\" is not a regular file\n"},
        {{"--ledger", "postgresql://bench:pw@/line?host=" + folder_.File("none"), "list"},
         LedgerExit::Failure,
         "kestrix-ledger: cannot reach the ledger's server postgresql://bench@/line?host=" +
             folder_.File("none") + ": "},
        {{"--ledger", db_, "lsit"},
         LedgerExit::Usage,
         "kestrix-ledger: unknown command \"lsit\"\nusage: kestrix-ledger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exit, c.exit);
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        EXPECT_TRUE(run.out.empty());
    }
    // Reading never made a file where there was none.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("none.db")));
}

}  // namespace
}  // namespace kestrix::ledger_tool
