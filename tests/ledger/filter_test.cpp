// Reading with filters: each filter alone and together, on a handful of runs.
#include <gtest/gtest.h>

#include "ledger/ledger_fixture.h"
#include "ledger/ledger_test_support.h"

namespace kestrix::ledger {
namespace {

struct FilterCase {
    const char* what;
    RunFilter filter;
    std::vector<RunId> ids;
};

TEST(LedgerFilter, EachFilterAloneAndTogether) {
    test::ScratchFolder folder;
    auto opened = OpenLedger(folder.File("kestrix.db"), test::Recording());
    ASSERT_TRUE(opened.Ok());
    // id: start, station, outcome, operation, serial
    struct Row {
        const char* start;
        const char* station;
        RunOutcome outcome;
        RunOperation operation;
        const char* serial;
    };
    const Row rows[] = {
        {"2026-12-12T23:59:59.999Z", "bench-1", RunOutcome::Passed, RunOperation::Isp, "A1"},   // 1
        {"2026-12-13T00:00:00.000Z", "bench-1", RunOutcome::Failed, RunOperation::Isp, "A2"},   // 2
        {"2026-12-13T12:00:00.000Z", "bench-2", RunOutcome::Passed, RunOperation::Verify, ""},  // 3
        {"2026-12-13T23:59:59.999Z", "bench-2", RunOutcome::Unfinished, RunOperation::Isp,
         "A3"},                                                                                // 4
        {"2026-12-14T00:00:00.000Z", "bench-1", RunOutcome::Passed, RunOperation::Isp, "A4"},  // 5
    };
    // Written out of order: reading gives them by start time.
    for (int i : {4, 0, 2, 1, 3}) {
        // Ids follow write order, not the row comments. rows[4] gets id 1, rows[0] id 2, rows[2]
        // id 3, rows[1] id 4 and rows[3] id 5. The expected lists below use those ids, in
        // start-time order.
        RunRecord run = test::SampleRun(rows[i].serial);
        // The result is dereferenced unchecked, and every start text above is a form
        // ParseLedgerTime accepts.
        run.startedAt = *ParseLedgerTime(rows[i].start);
        run.station = rows[i].station;
        run.outcome = rows[i].outcome;
        run.operation = rows[i].operation;
        ASSERT_TRUE(opened.Value()->Record(run).Ok());
    }
    const auto at = [](const char* text) { return *ParseLedgerTime(text); };
    // In "a day", id 1, which starts exactly at 2026-12-14T00:00:00.000Z, is left out while id 4
    // at 2026-12-13T00:00 is kept, so from is inclusive and to exclusive. The station full of
    // quotes and SQL matches nothing, because it is compared as plain text.
    const FilterCase cases[] = {
        {"none", {}, {2, 4, 3, 5, 1}},
        {"from the day on", {.from = at("2026-12-13")}, {4, 3, 5, 1}},
        {"a day", {.from = at("2026-12-13"), .to = at("2026-12-14")}, {4, 3, 5}},
        {"outcome", {.outcome = RunOutcome::Passed}, {2, 3, 1}},
        {"operation", {.operation = RunOperation::Verify}, {3}},
        {"station", {.station = "bench-2"}, {3, 5}},
        {"serial", {.serial = "A3"}, {5}},
        {"unknown station", {.station = "bench-1' OR '1'='1"}, {}},
        {"together",
         {.from = at("2026-12-13"), .outcome = RunOutcome::Failed, .station = "bench-1"},
         {4}},
    };
    for (const FilterCase& c : cases) {
        // The trace names the case in every failure reported inside this loop pass.
        SCOPED_TRACE(c.what);
        auto runs = opened.Value()->ReadRuns(c.filter);
        // An ASSERT here ends the whole test at the first read that fails, rather than comparing
        // ids from an error.
        ASSERT_TRUE(runs.Ok()) << runs.Error().message;
        std::vector<RunId> ids;
        for (const RunRow& row : runs.Value()) ids.push_back(row.id);
        EXPECT_EQ(ids, c.ids);
    }
}

}  // namespace
}  // namespace kestrix::ledger
