#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ledger/run_record.h"
#include "ledger_tool/run_summary.h"

// The ledger as text for a person (list, find, summary) and for other programs (CSV, JSON).
namespace kestrix::ledger_tool {

// One line per run: id, start, station, operation, USB path, serial, outcome, duration, and the
// failure text of a failed run.
void WriteRunList(std::ostream& out, const std::vector<ledger::RunRow>& runs);

// Each run with every column, a block per run: when, where, which reader and image.
void WriteRunDetails(std::ostream& out, const std::vector<ledger::RunRow>& runs);

void WriteSummary(std::ostream& out, const LedgerSummary& summary);

// RFC 4180: a header line of the column names, then a line per run, CRLF line ends; a field
// holding a comma, a quote, a line end or a blank at either end is quoted, quotes doubled.
void WriteCsv(std::ostream& out, const std::vector<ledger::RunRow>& runs);
[[nodiscard]] std::string CsvField(const std::string& text);

// A JSON array of one object per run, the keys the CSV header's names; text that is not valid
// UTF-8 is written with replacement characters.
void WriteJson(std::ostream& out, const std::vector<ledger::RunRow>& runs);

// The export's column names, in order (the ledger's own column names).
[[nodiscard]] const std::vector<std::string>& ExportColumns();

}  // namespace kestrix::ledger_tool
