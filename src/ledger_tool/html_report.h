#pragma once

#include <string>
#include <vector>

#include "ledger/run_record.h"

// The supervisor's report: one self-contained HTML page (no script, no style sheet, font or
// picture from elsewhere) with the shift's figures and three charts drawn as inline SVG:
// throughput over the shift, yield over the shift, failures by cause.
namespace kestrix::ledger_tool {

// The charts' colours, which the browser test looks for in a screenshot.
inline constexpr const char* PassedColour = "#2e7d32";      // throughput: units programmed
inline constexpr const char* FailedColour = "#c62828";      // throughput: failed runs
inline constexpr const char* UnfinishedColour = "#9e9e9e";  // throughput: interrupted runs
inline constexpr const char* YieldColour = "#1565c0";       // yield per interval
inline constexpr const char* CauseColour = "#ef6c00";       // failures by cause

struct ReportHeading {
    std::string ledger;     // the ledger's location, shown as given
    std::string selection;  // the filters in words, empty for every run
};

[[nodiscard]] std::string RenderHtmlReport(const ReportHeading& heading,
                                           const std::vector<ledger::RunRow>& runs);

// Text made safe for HTML content and attribute values.
[[nodiscard]] std::string HtmlEscape(const std::string& text);

}  // namespace kestrix::ledger_tool
