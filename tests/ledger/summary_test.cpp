// The shift's figures on a small table of runs whose figures are worked out by hand: two
// benches around midnight, a retried unit, a killed run, a verify.
#include <gtest/gtest.h>

#include <sstream>

#include "ledger/ledger_fixture.h"
#include "ledger_tool/run_summary.h"
#include "ledger_tool/run_text.h"

namespace kestrix::ledger_tool {
namespace {

using ledger::RunOperation;
using ledger::RunOutcome;
using std::chrono::minutes;

std::vector<ledger::RunRow> SmallShift() {
    struct Row {
        const char* station;
        const char* path;
        RunOperation operation;
        const char* start;
        int seconds;
        RunOutcome outcome;
        const char* failure;
    };
    const Row rows[] = {
        {"b1", "1-1", RunOperation::Isp, "2026-12-12T23:00", 60, RunOutcome::Passed, ""},
        {"b1", "1-2", RunOperation::Isp, "2026-12-12T23:00", 60, RunOutcome::Failed,
         "Error!!! one"},
        {"b1", "1-2", RunOperation::Isp, "2026-12-12T23:02", 60, RunOutcome::Passed, ""},  // retry
        {"b1", "1-1", RunOperation::Isp, "2026-12-12T23:02", 60, RunOutcome::Passed,
         ""},  // new unit
        {"b2", "1-1", RunOperation::Isp, "2026-12-13T00:00", 60, RunOutcome::Unfinished, ""},
        {"b2", "1-1", RunOperation::Isp, "2026-12-13T00:01", 60, RunOutcome::Failed,
         "Error!!! two"},
        {"b2", "1-1", RunOperation::Isp, "2026-12-13T00:02", 60, RunOutcome::Failed,
         "Error!!! one"},
        {"b2", "1-3", RunOperation::Verify, "2026-12-13T00:58", 120, RunOutcome::Passed, ""},
    };
    std::vector<ledger::RunRow> runs;
    ledger::RunId id = 0;
    for (const Row& row : rows) {
        ledger::RunRecord run = ledger::test::SampleRun();
        run.station = row.station;
        run.usbPath = row.path;
        run.operation = row.operation;
        run.startedAt = *ledger::ParseLedgerTime(row.start);
        run.duration = std::chrono::seconds(row.seconds);
        run.outcome = row.outcome;
        run.failureText = row.failure;
        runs.push_back({++id, run});
    }
    return runs;
}

TEST(LedgerSummary, FiguresOfASmallShift) {
    const LedgerSummary summary = Summarise(SmallShift());
    EXPECT_EQ(summary.all.runs, 8);
    EXPECT_EQ(summary.all.passed, 4);
    EXPECT_EQ(summary.all.failed, 3);
    EXPECT_EQ(summary.all.unfinished, 1);
    EXPECT_EQ(summary.units, 3);  // the verify programs nothing
    ASSERT_TRUE(summary.unitsPerHour);
    EXPECT_DOUBLE_EQ(*summary.unitsPerHour, 1.5);           // 23:00 to 01:00
    EXPECT_EQ(PercentText(summary.all.Yield()), "57.1 %");  // 4 of 7 finished
    // Units: b1 1-1 twice (each passed first), b1 1-2 once (retried), b2 1-1 once (killed, then
    // failed twice), the verify at b2 1-3.
    EXPECT_EQ(summary.unitsTried, 5);
    EXPECT_EQ(summary.passedFirstTime, 3);
    EXPECT_EQ(PercentText(summary.firstPassYield), "60.0 %");

    ASSERT_EQ(summary.failuresByCause.size(), 3u);
    EXPECT_EQ(summary.failuresByCause[0].cause, "Error!!! one");
    EXPECT_EQ(summary.failuresByCause[0].runs, 2);
    EXPECT_EQ(summary.failuresByCause[1].cause, "Error!!! two");
    EXPECT_EQ(summary.failuresByCause[2].cause, InterruptedCause);

    ASSERT_EQ(summary.byStation.size(), 2u);
    EXPECT_EQ(summary.byStation[0].key, "b1");
    EXPECT_EQ(summary.byStation[0].counts.passed, 3);
    EXPECT_EQ(summary.byStation[1].counts.failed, 2);
    EXPECT_EQ(summary.byStation[1].counts.unfinished, 1);
    ASSERT_EQ(summary.byDay.size(), 2u);
    EXPECT_EQ(summary.byDay[0].key, "2026-12-12");
    EXPECT_EQ(summary.byDay[0].counts.runs, 4);
    EXPECT_EQ(summary.byDay[1].key, "2026-12-13");
    EXPECT_EQ(summary.byDay[1].counts.runs, 4);

    std::ostringstream text;
    WriteSummary(text, summary);
    const std::string lines = text.str();
    for (const char* line : {
             "Period: 2026-12-12T23:00:00.000Z to 2026-12-13T01:00:00.000Z (2.0 h)\n",
             "Runs: 8 (passed 4, failed 3, unfinished 1)\n",
             "Units programmed: 3 (1.5 per hour)\n",
             "First-pass yield: 60.0 % (3 of 5 units passed first time)\n",
             "       2  Error!!! one\n",
             "  b2               4       1       2           1  33.3 %\n",
             "  2026-12-12       4       3       1           0  75.0 %\n",
         })
        EXPECT_NE(lines.find(line), std::string::npos) << line << "in\n" << lines;
}

TEST(LedgerSummary, NoRunsNoFigures) {
    const LedgerSummary summary = Summarise({});
    EXPECT_FALSE(summary.unitsPerHour);
    EXPECT_FALSE(summary.firstPassYield);
    EXPECT_EQ(PercentText(summary.all.Yield()), "-");
    std::ostringstream text;
    WriteSummary(text, summary);
    EXPECT_NE(text.str().find("Period: no runs"), std::string::npos);
}

TEST(LedgerSummary, BucketsCoverTheShiftEmptyOnesIncluded) {
    const std::vector<ledger::RunRow> runs = SmallShift();
    const std::vector<TimeBucket> buckets = BucketRuns(runs, minutes(5));
    ASSERT_EQ(buckets.size(), 24u);  // 23:00 to 00:55
    EXPECT_EQ(ledger::FormatLedgerTime(buckets[0].start), "2026-12-12T23:00:00.000Z");
    EXPECT_EQ(buckets[0].counts.runs, 4);
    EXPECT_EQ(buckets[0].units, 3);
    EXPECT_EQ(buckets[1].counts.runs, 0);
    EXPECT_EQ(buckets[12].counts.runs, 3);
    EXPECT_EQ(buckets[23].counts.passed, 1);
    EXPECT_EQ(buckets[23].units, 0);

    struct Case {
        minutes span;
        minutes bucket;
    };
    const Case cases[] = {
        {minutes(0), minutes(5)},        {minutes(240), minutes(5)},
        {minutes(241), minutes(10)},     {minutes(8 * 60), minutes(10)},
        {minutes(12 * 60), minutes(15)}, {minutes(24 * 60), minutes(30)},
        {minutes(48 * 60), minutes(60)}, {minutes(72 * 60), minutes(120)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseBucketLength(c.span), c.bucket) << c.span.count() << " minutes";
}

}  // namespace
}  // namespace kestrix::ledger_tool
