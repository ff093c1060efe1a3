/*
 * Works out shift figures from the runs alone: outcome counts overall, per station and per UTC
 * day, failure causes, units per hour and first-pass yield. It also splits runs into time buckets
 * and formats shares as percentages. Summarise visits the rows in start-time order whatever order
 * the backend returned them in, because the retry detection depends on that order. Count is shared
 * by Summarise and BucketRuns, so both tally outcomes the same way.
 */
#include "ledger_tool/run_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <tuple>

#include "ledger/ledger_time.h"

namespace kestrix::ledger_tool {

namespace {

using ledger::RunOutcome;

// Adds one to runs and to exactly one outcome counter, so runs equals passed plus failed plus
// unfinished.
void Count(OutcomeCounts& counts, RunOutcome outcome) {
    ++counts.runs;
    switch (outcome) {
        case RunOutcome::Passed:
            ++counts.passed;
            break;
        case RunOutcome::Failed:
            ++counts.failed;
            break;
        case RunOutcome::Unfinished:
            ++counts.unfinished;
            break;
    }
}

// A std::map iterates in ascending key order, so stations come out by name and "YYYY-MM-DD" days
// come out by date.
std::vector<KeyedCounts> Keyed(const std::map<std::string, OutcomeCounts>& counts) {
    std::vector<KeyedCounts> rows;
    for (const auto& [key, value] : counts) rows.push_back({key, value});
    return rows;
}

}  // namespace

// Unfinished runs are left out: 9 passed, 1 failed and 5 unfinished give 0.9.
std::optional<double> OutcomeCounts::Yield() const {
    const int finished = passed + failed;
    if (finished == 0) return std::nullopt;
    return static_cast<double>(passed) / finished;
}

LedgerSummary Summarise(const std::vector<ledger::RunRow>& runs) {
    LedgerSummary summary;
    std::map<std::string, OutcomeCounts> stations, days;
    std::map<std::string, int> causes;
    // Per station, USB path and operation: whether the last run there did not pass.
    std::map<std::tuple<std::string, std::string, ledger::RunOperation>, bool> lastDidNotPass;

    // Pointers are sorted so the rows are not copied. The id breaks ties between equal start
    // times, so the order is fully determined.
    std::vector<const ledger::RunRow*> ordered;
    for (const ledger::RunRow& run : runs) ordered.push_back(&run);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return std::tie(a->record.startedAt, a->id) < std::tie(b->record.startedAt, b->id);
    });

    for (const ledger::RunRow* row : ordered) {
        const ledger::RunRecord& run = row->record;
        Count(summary.all, run.outcome);
        Count(stations[run.station], run.outcome);
        // The first ten characters of the formatted time are the UTC date used as the day key.
        Count(days[ledger::FormatLedgerTime(run.startedAt).substr(0, 10)], run.outcome);
        if (run.outcome == RunOutcome::Passed && run.operation == ledger::RunOperation::Isp)
            ++summary.units;
        if (run.outcome == RunOutcome::Failed)
            ++causes[run.failureText.empty() ? "(no failure text)" : run.failureText];
        if (run.outcome == RunOutcome::Unfinished) ++causes[InterruptedCause];

        const ledger::LedgerTime end = run.startedAt + run.duration;
        // last is the latest end of any run, not the end of the last run started, because a long
        // run can end after runs that started later.
        if (!summary.first || run.startedAt < *summary.first) summary.first = run.startedAt;
        if (!summary.last || end > *summary.last) summary.last = end;

        // Key is station, USB path and operation. For fail, pass, pass there, the first run is a
        // new unit (tried 1). The second follows a failure, so it is a retry and is not counted.
        // The third follows a pass, so it is a new unit that passed (tried 2, first-time passes
        // 1), giving 0.5.
        auto [unit, isNew] =
            lastDidNotPass.try_emplace({run.station, run.usbPath, run.operation}, false);
        if (isNew || !unit->second) {
            ++summary.unitsTried;
            if (run.outcome == RunOutcome::Passed) ++summary.passedFirstTime;
        }
        unit->second = run.outcome != RunOutcome::Passed;
    }

    // A rate needs a span longer than zero, so one instant or no runs leaves unitsPerHour empty
    // instead of dividing by zero.
    if (summary.first && summary.last && *summary.last > *summary.first) {
        const double hours =
            std::chrono::duration<double, std::ratio<3600>>(*summary.last - *summary.first).count();
        summary.unitsPerHour = summary.units / hours;
    }
    if (summary.unitsTried > 0)
        summary.firstPassYield = static_cast<double>(summary.passedFirstTime) / summary.unitsTried;
    for (const auto& [cause, count] : causes) summary.failuresByCause.push_back({cause, count});
    // Stable sort by count, descending, so causes with equal counts keep the map's alphabetical
    // order.
    std::stable_sort(summary.failuresByCause.begin(), summary.failuresByCause.end(),
                     [](const FailureCause& a, const FailureCause& b) { return a.runs > b.runs; });
    summary.byStation = Keyed(stations);
    summary.byDay = Keyed(days);
    return summary;
}

// Picks the smallest of 5, 10, 15 or 30 minutes that gives at most 48 buckets, otherwise whole
// hours. A 10 h span (600 min) gets 15 min, since 10 × 48 = 480 is too short and 15 × 48 = 720 is
// enough. A 100 h span gets ceil(100 h / 48) = 3 h.
std::chrono::minutes ChooseBucketLength(std::chrono::milliseconds span) {
    using std::chrono::minutes;
    constexpr std::array<int, 4> Short{5, 10, 15, 30};
    for (int length : Short)
        if (span <= minutes(length) * 48) return minutes(length);
    const auto hours = std::chrono::ceil<std::chrono::hours>(span / 48);
    // The floor of 60 minutes covers spans just over 24 h, where the rounded-up hour count could
    // still fall below one hour.
    return std::max(minutes(60), std::chrono::duration_cast<minutes>(hours));
}

std::vector<TimeBucket> BucketRuns(const std::vector<ledger::RunRow>& runs,
                                   std::chrono::minutes length) {
    // Returning early on no runs or a length of zero or less avoids a division by zero in index.
    if (runs.empty() || length.count() <= 0) return {};
    auto [first, last] = std::minmax_element(
        runs.begin(), runs.end(),
        [](const auto& a, const auto& b) { return a.record.startedAt < b.record.startedAt; });
    const std::chrono::milliseconds step = length;
    auto sinceEpoch = first->record.startedAt.time_since_epoch();
    // Aligns the first bucket to a multiple of the length since the epoch, so a first run at 08:07
    // with 15 minutes starts at 08:00. For negative times % gives a negative remainder, rounding
    // up: -7 min with 5 gives -5, which the next line moves to -10.
    sinceEpoch -= sinceEpoch % step;
    if (sinceEpoch > first->record.startedAt.time_since_epoch()) sinceEpoch -= step;  // before 1970
    const ledger::LedgerTime start(sinceEpoch);
    const auto index = [&](ledger::LedgerTime time) {
        return static_cast<std::size_t>((time - start) / length);
    };
    // All starts lie between the first and the last, so every run's index falls below this count.
    std::vector<TimeBucket> buckets(index(last->record.startedAt) + 1);
    for (std::size_t i = 0; i < buckets.size(); ++i)
        buckets[i].start = start + length * static_cast<int>(i);
    for (const ledger::RunRow& run : runs) {
        TimeBucket& bucket = buckets[index(run.record.startedAt)];
        Count(bucket.counts, run.record.outcome);
        if (run.record.outcome == RunOutcome::Passed &&
            run.record.operation == ledger::RunOperation::Isp)
            ++bucket.units;
    }
    return buckets;
}

// 0.932 gives "93.2 %".
std::string PercentText(std::optional<double> share) {
    if (!share) return "-";
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%.1f %%", *share * 100.0);
    return text.data();
}

}  // namespace kestrix::ledger_tool
