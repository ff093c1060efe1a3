/*
 * Runs the batch command end to end through RunBatchCli against simulated worlds of demo readers
 * in a scratch work folder. Each test checks the exit code, the plain, JSON or terminal output,
 * the --state and --trace files, the ledger rows, and the serial counter left in SERIAL.TXT. The
 * last field of SERIAL.TXT starts at 0x0 and rises once for each number handed out. That lets the
 * tests prove that refused, verify-only or failing runs consume only the numbers they should.
 */
#include "batch/batch_cli.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "batch_fixture.h"
#include "frontend/exit_codes.h"
#include "ledger/open_ledger.h"

namespace kestrix::batch {
namespace {

using nlohmann::json;
using testing::BatchFolder;
using testing::JsonLines;

class BatchCli : public BatchFolder {
  protected:
    // Both captured streams are emptied before each call, so tests that call Run twice see only
    // the latest run's output. Plain is the default; Terminal switches to lines that are redrawn
    // in place.
    int Run(std::vector<std::string> arguments, OutputKind output = OutputKind::Plain) {
        out_.str("");
        err_.str("");
        return RunBatchCli(arguments, out_, err_, output);
    }
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(BatchCli, ProgramsEveryReaderWithANumberOfItsOwn) {
    const auto world = WriteWorld(ReadersWorld(3));
    const auto state = dir_ / "state.json";
    const auto trace = dir_ / "trace.jsonl";
    // With --json each stdout line is one JSON event, which JsonLines parses one line at a time;
    // --state and --trace name files the run writes outside the work folder.
    ASSERT_EQ(Run({"isp", "--world", world.string(), "--workdir", Work().string(), "--json",
                   "--state", state.string(), "--trace", trace.string()}),
              frontend::ExitOk)
        << err_.str() << out_.str();

    const std::vector<json> events = JsonLines(out_.str());
    ASSERT_FALSE(events.empty());
    std::set<std::string> serials;
    std::set<std::string> started;
    for (const json& event : events) {
        if (event["event"] == "summary") continue;
        // Every event but the summary says which reader it is about.
        ASSERT_TRUE(event.contains("reader")) << event.dump();
        if (event["event"] == "start") started.insert(event["reader"]);
        if (event["event"] == "outcome") {
            EXPECT_EQ(event["outcome"], "succeeded") << event.dump();
            serials.insert(event["serial"].get<std::string>());
        }
    }
    // ReadersWorld letters its readers from E: onward, so three readers must start as E:, F: and
    // G:.
    EXPECT_EQ(started, (std::set<std::string>{"E:", "F:", "G:"}));
    // The set drops duplicates, so a size of 3 proves the three successful outcomes carried three
    // distinct serials.
    EXPECT_EQ(serials.size(), 3u);
    // The summary must be the final event and list all three readers.
    const json& summary = events.back();
    ASSERT_EQ(summary["event"], "summary");
    ASSERT_EQ(summary["readers"].size(), 3u);
    // The counter moved past the three numbers handed out.
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x3 ");

    // --state lists every reader with its own dialog state, and the machine's readers.
    std::ifstream stateFile(state);
    const json saved = json::parse(stateFile);
    ASSERT_EQ(saved["readers"].size(), 3u);
    for (const json& reader : saved["readers"]) {
        EXPECT_EQ(reader["outcome"], "succeeded");
        EXPECT_TRUE(reader["state"].is_object());
    }
    EXPECT_EQ(saved["simulation"]["readers"].size(), 3u);

    // --trace: each reader's calls, every line tagged with its reader.
    std::ifstream traceFile(trace);
    std::set<std::string> traced;
    for (std::string line; std::getline(traceFile, line);) {
        const json record = json::parse(line);
        ASSERT_TRUE(record.contains("call"));
        traced.insert(record["reader"].get<std::string>());
    }
    // Equal sets mean every started reader left trace lines and no trace line names an unknown
    // reader.
    EXPECT_EQ(traced, started);
}

TEST_F(BatchCli, AFailingReaderFailsAloneAndTheExitCodeSaysSo) {
    // F: refuses its second ISP block at the transport: its number is used up (a block reached
    // it), the others are programmed with numbers of their own.
    const auto world =
        WriteWorld(ReadersWorld(3, {{}, {{"faults", {{"fail", {"WriteIspBlock#2"}}}}}}));
    // One failed reader makes the whole batch exit with ExitCommandFailed, yet stdout still
    // reports each reader on its own line.
    EXPECT_EQ(Run({"isp", "--world", world.string(), "--workdir", Work().string()}),
              frontend::ExitCommandFailed);
    const std::string out = out_.str();
    EXPECT_NE(out.find("2 of 3 readers succeeded"), std::string::npos) << out;
    EXPECT_NE(out.find("E:  succeeded, serial"), std::string::npos) << out;
    EXPECT_NE(out.find("F:  FAILED"), std::string::npos) << out;
    EXPECT_NE(out.find("G:  succeeded, serial"), std::string::npos) << out;
    EXPECT_NE(err_.str().find("used up serial number"), std::string::npos) << err_.str();
    // The counter still reads 0x3: F:'s number was kept as used, not given back, because a block
    // had reached F: before the fault.
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x3 ");

    // One ledger row per unit, each with its own number; the failed one says why.
    auto store = ledger::OpenLedger((Work() / "kestrix.db").string(),
                                    {.access = ledger::LedgerAccess::Read});
    ASSERT_TRUE(store.Ok());
    auto rows = store.Value()->ReadRuns({});
    ASSERT_TRUE(rows.Ok());
    ASSERT_EQ(rows.Value().size(), 3u);
    std::set<std::string> serials;
    std::map<std::string, int> outcomes;
    for (const ledger::RunRow& row : rows.Value()) {
        serials.insert(row.record.serial);
        ++outcomes[std::string(ledger::OutcomeName(row.record.outcome))];
        // The failed row must carry a reason and record that a block was sent, which is why its
        // number stayed consumed.
        if (row.record.outcome == ledger::RunOutcome::Failed) {
            EXPECT_FALSE(row.record.failureText.empty());
            EXPECT_EQ(row.record.blockSent, ledger::BlockSent::Yes);
        }
    }
    EXPECT_EQ(serials.size(), 3u);
    // The ledger names a success "passed", where the command's output says "succeeded".
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"failed", 1}, {"passed", 2}}));
}

TEST_F(BatchCli, DoesNotStartWithoutALedgerItCanWrite) {
    const auto world = WriteWorld(ReadersWorld(2));
    // The ledger path lies in a folder that does not exist, so the run stops before any reader
    // starts: ExitLedger, empty stdout and an untouched counter.
    EXPECT_EQ(Run({"isp", "--world", world.string(), "--workdir", Work().string(), "--ledger",
                   (dir_ / "no-such-folder" / "x.db").string()}),
              frontend::ExitLedger);
    EXPECT_NE(err_.str().find("only with --no-ledger"), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x0 ");
    // --no-ledger: the readers are programmed, nothing is recorded.
    EXPECT_EQ(Run({"isp", "--world", world.string(), "--workdir", Work().string(), "--no-ledger"}),
              frontend::ExitOk)
        << err_.str();
    // The first test opens the ledger at kestrix.db in the work folder; its absence here shows
    // --no-ledger wrote nothing there.
    EXPECT_FALSE(std::filesystem::exists(Work() / "kestrix.db"));
    // Two readers were programmed, taking the counter from 0x0 to 0x2.
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x2 ");
}

TEST_F(BatchCli, VerifiesEveryReader) {
    const auto world = WriteWorld(ReadersWorld(2));
    // The isp run alone moves the counter to 0x2, which the later check expects unchanged.
    ASSERT_EQ(Run({"isp", "--world", world.string(), "--workdir", Work().string()}),
              frontend::ExitOk);
    // A fresh machine holds no programmed firmware: verify fails on both readers.
    EXPECT_EQ(Run({"verify", "--world", world.string(), "--workdir", Work().string()}),
              frontend::ExitCommandFailed);
    EXPECT_NE(out_.str().find("0 of 2 readers succeeded"), std::string::npos) << out_.str();
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x2 ");  // verify hands out no number
}

TEST_F(BatchCli, ReaderOptionsChooseTheReaders) {
    // The first reader (E:) gets a serial in the world so that a --reader can pick it by serial
    // number instead of letter.
    const auto world = WriteWorld(ReadersWorld(3, {{{"serial", "KX0000000001"}}}));
    // G: is chosen by letter and E: by serial, so exactly two readers run and F: never appears.
    ASSERT_EQ(Run({"isp", "--world", world.string(), "--workdir", Work().string(), "--reader",
                   "G:", "--reader", "KX0000000001"}),
              frontend::ExitOk)
        << err_.str();
    EXPECT_NE(out_.str().find("2 of 2 readers succeeded"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("F:"), std::string::npos) << out_.str();

    // Q: matches no reader, and E: with KX0000000001 names one reader twice; both are usage errors
    // that program nothing, so stdout stays empty.
    const struct {
        std::vector<std::string> readers;
        const char* error;
    } refused[] = {
        {{"Q:"}, "--reader"},
        {{"E:", "KX0000000001"}, "names a reader that another --reader named already"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> arguments = {"isp", "--world", world.string(), "--workdir",
                                              Work().string()};
        for (const std::string& reader : c.readers) {
            arguments.push_back("--reader");
            arguments.push_back(reader);
        }
        EXPECT_EQ(Run(arguments), frontend::ExitUsage);
        EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
        EXPECT_EQ(out_.str(), "");
    }
    // Still 0x2, from the first run only.
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x2 ");
}

TEST_F(BatchCli, RefusesWhatItCannotRunOn) {
    // A world whose os is win98 is refused with a message about drive letters.
    nlohmann::json win98 = ReadersWorld(2);
    win98["os"] = "win98";
    const auto none = ReadersWorld(0);
    EXPECT_EQ(Run({"isp", "--world", WriteWorld(win98).string(), "--workdir", Work().string()}),
              frontend::ExitUsage);
    EXPECT_NE(err_.str().find("drive letters"), std::string::npos) << err_.str();
    // A world with no readers is a distinct failure, ExitNoReader, not a usage error.
    EXPECT_EQ(Run({"isp", "--world", WriteWorld(none).string(), "--workdir", Work().string()}),
              frontend::ExitNoReader);
    // Here there is no --world option and the work folder does not exist.
    EXPECT_EQ(Run({"isp", "--workdir", (dir_ / "missing").string()}), frontend::ExitUsage);
    // flash is not a batch command, so the usage text is printed on stderr.
    EXPECT_EQ(Run({"flash"}), frontend::ExitUsage);
    EXPECT_NE(err_.str().find("usage: kestrix-cli batch"), std::string::npos);
    // None of the refused runs reserved a number.
    EXPECT_EQ(SerialTxt(), "0xa 0x12 0x0 ");
}

TEST_F(BatchCli, TerminalRedrawsTheLinesInPlace) {
    const auto world = WriteWorld(ReadersWorld(2));
    ASSERT_EQ(
        Run({"isp", "--world", world.string(), "--workdir", Work().string()}, OutputKind::Terminal),
        frontend::ExitOk);
    const std::string out = out_.str();
    // Carriage return followed by ESC [2K (erase line) starts each reader's line; ESC [2A moves up
    // two lines, over both readers of the previous frame.
    EXPECT_NE(out.find("\r\x1b[2KE:  ["), std::string::npos);
    EXPECT_NE(out.find("\x1b[2A"), std::string::npos);  // a later frame over the first
    EXPECT_NE(out.find("succeeded  serial"), std::string::npos);
}

}  // namespace
}  // namespace kestrix::batch
