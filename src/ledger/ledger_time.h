#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ledger/run_record.h"

// Times as the ledger stores and shows them: UTC, ISO 8601, "2026-12-13T08:42:59.123Z". Text of
// this fixed form sorts as the times do, so the database compares times as text.
namespace kestrix::ledger {

[[nodiscard]] std::string FormatLedgerTime(LedgerTime time);

// Reads what FormatLedgerTime writes, and the shorter forms a person types: "2026-12-13",
// "2026-12-13T08:42", "2026-12-13 08:42:59", each with or without a final "Z" (always UTC).
// Anything else, and a date or time out of range (2026-02-30, 24:00), is refused.
[[nodiscard]] std::optional<LedgerTime> ParseLedgerTime(std::string_view text);

// Whether text is a date alone ("2026-12-13"), so that an end of a range means the whole day.
[[nodiscard]] bool IsDateOnly(std::string_view text);

// The current time of the system clock, to the millisecond.
[[nodiscard]] LedgerTime LedgerNow();

}  // namespace kestrix::ledger
