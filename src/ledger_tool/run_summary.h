#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ledger/run_record.h"

// The figures a line supervisor reads off a shift, worked out from the runs alone (so that any
// ledger backend gives the same figures).
namespace kestrix::ledger_tool {

struct OutcomeCounts {
    int runs = 0;
    int passed = 0;
    int failed = 0;
    int unfinished = 0;

    // Passed runs among the finished ones; none when no run finished.
    [[nodiscard]] std::optional<double> Yield() const;
};

struct KeyedCounts {
    std::string key;  // a station, a day ("2026-12-13", UTC)
    OutcomeCounts counts;
};

struct FailureCause {
    std::string cause;  // the run's failure text
    int runs = 0;
};

// Text shown as the cause of runs that recorded no end (killed, crashed, cut off).
inline constexpr const char* InterruptedCause = "interrupted: the run recorded no end";

struct LedgerSummary {
    OutcomeCounts all;
    int units = 0;                            // passed ISP runs: readers programmed
    std::optional<ledger::LedgerTime> first;  // first start
    std::optional<ledger::LedgerTime> last;   // last end (start plus duration)
    std::optional<double> unitsPerHour;       // units over the time from first to last
    // First-pass yield: of the units tried, those whose first run passed. A run at the same
    // station, USB path and operation right after a run there that did not pass counts as a
    // retry of the same unit, not as a new one.
    int unitsTried = 0;
    int passedFirstTime = 0;
    std::optional<double> firstPassYield;
    std::vector<FailureCause> failuresByCause;  // most frequent first
    std::vector<KeyedCounts> byStation;         // by name
    std::vector<KeyedCounts> byDay;             // by date
};

[[nodiscard]] LedgerSummary Summarise(const std::vector<ledger::RunRow>& runs);

struct TimeBucket {
    ledger::LedgerTime start;
    OutcomeCounts counts;  // runs that started in the bucket
    int units = 0;
};

// A bucket length that cuts the span into at most about 48 pieces: 5, 10, 15, 30 minutes or a
// whole number of hours.
[[nodiscard]] std::chrono::minutes ChooseBucketLength(std::chrono::milliseconds span);

// The runs by start time in buckets of `length` from the first run's bucket to the last's,
// empty buckets included.
[[nodiscard]] std::vector<TimeBucket> BucketRuns(const std::vector<ledger::RunRow>& runs,
                                                 std::chrono::minutes length);

// "93.2 %", "-" for none.
[[nodiscard]] std::string PercentText(std::optional<double> share);

}  // namespace kestrix::ledger_tool
