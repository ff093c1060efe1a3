/*
 * Renders ledger runs as one HTML page. RenderHtmlReport summarises the runs once and writes the
 * heading and figure boxes. When there are runs, it divides them into time buckets and writes the
 * throughput, yield and cause charts as inline SVG, followed by tables by station and by day. The
 * chart helpers share fixed geometry: each chart's plot area is its size less the margins, and
 * each bucket gets an equal slot of the plot width. Text taken from the ledger or the heading goes
 * through HtmlEscape before it is written.
 */
#include "ledger_tool/html_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "ledger/ledger_time.h"
#include "ledger_tool/run_summary.h"

namespace kestrix::ledger_tool {

namespace {

constexpr int ChartWidth = 760;
constexpr int ChartHeight = 240;
constexpr int Left = 48;  // room for the value axis
constexpr int Right = 12;
constexpr int Top = 12;
constexpr int Bottom = 36;  // room for the time axis
// PlotWidth is 760 - 48 - 12 = 700 and PlotHeight is 240 - 12 - 36 = 192 pixels.
constexpr int PlotWidth = ChartWidth - Left - Right;
constexpr int PlotHeight = ChartHeight - Top - Bottom;

// Fixed-point text with `decimals` places, used for every SVG coordinate, so 96.04 becomes "96.0";
// longer results are cut to the 32-byte buffer by snprintf.
std::string Number(double value, int decimals = 1) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// "08:30" of a ledger time, and the date in front where the day changes.
std::string ClockText(ledger::LedgerTime time) {
    // Takes the five characters after offset 11; for a time formatted as 2026-12-13T08:42:59.123Z
    // this gives "08:42".
    return ledger::FormatLedgerTime(time).substr(11, 5);
}

// A pleasant step for a value axis reaching at least `top`.
int AxisStep(int top) {
    // Returns the first step giving at most five intervals up to top: for top 37, 37/1, 37/2 and
    // 37/5 are all above 5, but 37/10 is 3, so the step is 10. Past the list it falls back to a
    // fifth of top, never below 1.
    for (int step : {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000, 10000})
        if (top / step <= 5) return step;
    return std::max(1, top / 5);
}

void OpenChart(std::ostringstream& svg, const std::string& label) {
    // The label goes into an attribute, so it is escaped like any other attribute value.
    svg << "<svg width=\"" << ChartWidth << "\" height=\"" << ChartHeight << "\" viewBox=\"0 0 "
        << ChartWidth << " " << ChartHeight << "\" role=\"img\" aria-label=\"" << HtmlEscape(label)
        << "\">\n";
}

// Horizontal grid lines with their values, from 0 to top.
void ValueAxis(std::ostringstream& svg, int top, int step, const std::string& unit) {
    // Draws a line at 0, step, 2×step and so on up to top. top must be above zero because y
    // divides by it; callers pass a multiple of step, so the last line lands exactly on top. Value
    // 0 maps to y 204, the plot's bottom, and value top maps to y 12; the label sits 4 px lower to
    // line up with its line.
    for (int value = 0; value <= top; value += step) {
        const double y = Top + PlotHeight - static_cast<double>(value) * PlotHeight / top;
        svg << "<line x1=\"" << Left << "\" x2=\"" << Left + PlotWidth << "\" y1=\"" << Number(y)
            << "\" y2=\"" << Number(y) << "\" stroke=\"#dddddd\"/>"
            << "<text x=\"" << Left - 6 << "\" y=\"" << Number(y + 4)
            << "\" text-anchor=\"end\" font-size=\"11\">" << value << unit << "</text>\n";
    }
}

void TimeAxis(std::ostringstream& svg, const std::vector<TimeBucket>& buckets, double slot) {
    // Labels every `every`-th bucket so that at most twelve labels appear: for 30 buckets, every
    // is (30 + 11) / 12 = 3, giving labels at 0, 3, …, 27. With no buckets, every is 1 and the
    // loop draws nothing.
    const std::size_t every = std::max<std::size_t>(1, (buckets.size() + 11) / 12);
    for (std::size_t i = 0; i < buckets.size(); i += every) {
        svg << "<text x=\"" << Number(Left + slot * static_cast<double>(i) + slot / 2) << "\" y=\""
            << Top + PlotHeight + 16 << "\" text-anchor=\"middle\" font-size=\"11\">"
            << ClockText(buckets[i].start) << "</text>\n";
    }
    // The interval in the legend is the gap between the first two bucket starts in whole minutes,
    // which assumes equal-length buckets; with fewer than two buckets there is no gap, so "?" is
    // written.
    svg << "<text x=\"" << Left + PlotWidth << "\" y=\"" << ChartHeight - 4
        << "\" text-anchor=\"end\" font-size=\"11\">UTC, per "
        << (buckets.size() > 1
                ? std::to_string((buckets[1].start - buckets[0].start) / std::chrono::minutes(1))
                : std::string("?"))
        << " min</text>\n";
}

void Bar(std::ostringstream& svg, double x, double y, double width, double height,
         const char* colour, const std::string& title) {
    // The <title> child gives the bar a hover text; it is escaped because it carries ledger text
    // such as failure causes.
    svg << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(width)
        << "\" height=\"" << Number(height) << "\" fill=\"" << colour << "\"><title>"
        << HtmlEscape(title) << "</title></rect>\n";
}

std::string ThroughputChart(const std::vector<TimeBucket>& buckets) {
    std::ostringstream svg;
    OpenChart(svg, "Runs per interval over the shift");
    // Starting at 1 keeps top above zero even when every bucket is empty, which ValueAxis and the
    // bar heights need because they divide by it.
    int most = 1;
    for (const TimeBucket& bucket : buckets) most = std::max(most, bucket.counts.runs);
    const int step = AxisStep(most);
    // Rounds the largest count up to a whole step: most 37 with step 10 gives top 40.
    const int top = (most + step - 1) / step * step;
    ValueAxis(svg, top, step, "");
    // Divides by the bucket count; RenderHtmlReport returns before charting when there are no
    // runs.
    const double slot = static_cast<double>(PlotWidth) / static_cast<double>(buckets.size());
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const TimeBucket& bucket = buckets[i];
        // The bar covers the middle 80% of its slot, leaving 10% free on each side.
        const double x = Left + slot * static_cast<double>(i) + slot * 0.1;
        double y = Top + PlotHeight;
        // Stacks the segments bottom-up by moving y up by each segment's height, count × 192 /
        // top, so passed sits lowest, failed above it and unfinished on top; a zero count draws
        // nothing and does not move y.
        const auto stack = [&](int count, const char* colour, const char* what) {
            if (count == 0) return;
            const double height = static_cast<double>(count) * PlotHeight / top;
            y -= height;
            Bar(svg, x, y, slot * 0.8, height, colour,
                ClockText(bucket.start) + ": " + std::to_string(count) + " " + what);
        };
        stack(bucket.counts.passed, PassedColour, "passed");
        stack(bucket.counts.failed, FailedColour, "failed");
        stack(bucket.counts.unfinished, UnfinishedColour, "unfinished");
    }
    TimeAxis(svg, buckets, slot);
    svg << "</svg>\n";
    return svg.str();
}

std::string YieldChart(const std::vector<TimeBucket>& buckets) {
    std::ostringstream svg;
    OpenChart(svg, "Yield per interval over the shift");
    ValueAxis(svg, 100, 25, " %");
    const double slot = static_cast<double>(PlotWidth) / static_cast<double>(buckets.size());
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const auto yield = buckets[i].counts.Yield();
        // A bucket without a yield gets no bar, which is different from a bar of zero height.
        if (!yield) continue;
        // The yield is a fraction scaled to the full plot height to match the 0–100 % axis: 0.75
        // gives 144 px.
        const double height = *yield * PlotHeight;
        Bar(svg, Left + slot * static_cast<double>(i) + slot * 0.1, Top + PlotHeight - height,
            slot * 0.8, height, YieldColour,
            ClockText(buckets[i].start) + ": yield " + PercentText(yield));
    }
    TimeAxis(svg, buckets, slot);
    svg << "</svg>\n";
    return svg.str();
}

std::string CauseChart(const std::vector<FailureCause>& causes) {
    // Shows at most the first ten causes in the order given, one 26 px row each plus 8 px, so
    // three causes make an 86 px high chart.
    constexpr std::size_t MaxCauses = 10;
    constexpr int Row = 26;
    constexpr int LabelWidth = 330;
    const std::size_t shown = std::min(causes.size(), MaxCauses);
    const int height = static_cast<int>(shown) * Row + 8;
    int most = 1;
    for (std::size_t i = 0; i < shown; ++i) most = std::max(most, causes[i].runs);
    std::ostringstream svg;
    svg << "<svg width=\"" << ChartWidth << "\" height=\"" << height << "\" viewBox=\"0 0 "
        << ChartWidth << " " << height << "\" role=\"img\" aria-label=\"Failures by cause\">\n";
    // 760 - 330 - 60 leaves 370 px for the longest bar, with room to its right for the count.
    const double barRoom = ChartWidth - LabelWidth - 60;
    for (std::size_t i = 0; i < shown; ++i) {
        const FailureCause& cause = causes[i];
        const int y = 4 + static_cast<int>(i) * Row;
        std::string label = cause.cause;
        // The length is counted in bytes: a label over 46 bytes is cut to 44, then "..." is added,
        // so at most 47 bytes are shown.
        if (label.size() > 46) {
            label.resize(44);
            // Never half a UTF-8 character: drop continuation bytes left at the cut.
            while (!label.empty() && (static_cast<unsigned char>(label.back()) & 0xC0) == 0x80)
                label.pop_back();
            // After the continuation bytes are gone, a lead byte left at the end is dropped as
            // well; this covers both a cut right after the lead byte of "é" (C3) and a cut after
            // its last byte, where the whole character goes.
            if (!label.empty() && static_cast<unsigned char>(label.back()) >= 0xC0)
                label.pop_back();
            label += "...";
        }
        svg << "<text x=\"" << LabelWidth - 8 << "\" y=\"" << y + 16
            << "\" text-anchor=\"end\" font-size=\"12\">" << HtmlEscape(label) << "</text>\n";
        // Bar width is proportional to the largest shown cause, which fills all 370 px, with a
        // minimum of 2 px so a cause with few runs stays visible.
        const double width = std::max(2.0, barRoom * cause.runs / most);
        // The hover text carries the full cause, not the shortened label.
        Bar(svg, LabelWidth, y + 3, width, Row - 8, CauseColour,
            cause.cause + ": " + std::to_string(cause.runs));
        svg << "<text x=\"" << Number(LabelWidth + width + 6) << "\" y=\"" << y + 16
            << "\" font-size=\"12\">" << cause.runs << "</text>\n";
    }
    svg << "</svg>\n";
    // The causes left out are listed in the "Every cause" table, which RenderHtmlReport writes
    // under the same limit of more than ten.
    if (causes.size() > shown)
        svg << "<p class=\"note\">" << causes.size() - shown
            << " more causes in the table below.</p>\n";
    return svg.str();
}

void CountsTable(std::ostringstream& html, const std::string& keyName,
                 const std::vector<KeyedCounts>& rows) {
    // keyName is written unescaped; the only callers pass the literals "station" and "day".
    html << "<table><tr><th>" << keyName
         << "</th><th>runs</th><th>passed</th><th>failed</th><th>unfinished</th><th>yield</th>"
            "</tr>\n";
    for (const KeyedCounts& row : rows) {
        // An empty key is shown as "-" so the row still has a visible label.
        html << "<tr><td>" << HtmlEscape(row.key.empty() ? "-" : row.key) << "</td><td>"
             << row.counts.runs << "</td><td>" << row.counts.passed << "</td><td>"
             << row.counts.failed << "</td><td>" << row.counts.unfinished << "</td><td>"
             << PercentText(row.counts.Yield()) << "</td></tr>\n";
    }
    html << "</table>\n";
}

}  // namespace

// Replaces the five characters that can end an element's text or a quoted attribute value; every
// other byte, UTF-8 included, is copied unchanged.
std::string HtmlEscape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string RenderHtmlReport(const ReportHeading& heading,
                             const std::vector<ledger::RunRow>& runs) {
    // The summary is computed once and feeds the heading's time range, the figures, the causes and
    // both tables.
    const LedgerSummary summary = Summarise(runs);
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>Kestrix production report</title>\n"
         << "<style>\n"
            "body{font-family:sans-serif;margin:24px;color:#222;background:#fff;max-width:800px}\n"
            "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px}\n"
            ".figures{display:flex;flex-wrap:wrap;gap:12px;margin:16px 0}\n"
            ".figure{border:1px solid #ccc;border-radius:4px;padding:8px 14px;min-width:120px}\n"
            ".figure b{display:block;font-size:22px}.note{color:#555;font-size:13px}\n"
            "table{border-collapse:collapse;font-size:13px}"
            "td,th{border:1px solid #ccc;padding:3px 8px;text-align:right}"
            "td:first-child,th:first-child{text-align:left}\n"
            ".key span{display:inline-block;width:12px;height:12px;margin:0 4px 0 12px}\n"
            "</style>\n</head>\n<body>\n";
    html << "<h1>Kestrix production report</h1>\n<p class=\"note\">Ledger "
         << HtmlEscape(heading.ledger);
    if (!heading.selection.empty()) html << "; " << HtmlEscape(heading.selection);
    // The time range is shown only when the summary has both a first and a last start.
    if (summary.first && summary.last)
        html << "<br>" << ledger::FormatLedgerTime(*summary.first) << " to "
             << ledger::FormatLedgerTime(*summary.last) << " (UTC)";
    html << "</p>\n";

    const auto figure = [&](const std::string& value, const std::string& what) {
        html << "<div class=\"figure\"><b>" << HtmlEscape(value) << "</b>" << HtmlEscape(what)
             << "</div>\n";
    };
    html << "<div class=\"figures\">\n";
    figure(std::to_string(summary.units), "units programmed");
    // "-" stands in when the summary gives no units-per-hour figure.
    figure(summary.unitsPerHour ? Number(*summary.unitsPerHour) : "-", "units per hour");
    figure(PercentText(summary.all.Yield()), "yield");
    figure(PercentText(summary.firstPassYield), "first-pass yield");
    figure(std::to_string(summary.all.failed), "failed runs");
    figure(std::to_string(summary.all.unfinished), "unfinished runs");
    html << "</div>\n";

    // With no runs, the page keeps its heading and figures but stops before the charts, which need
    // summary.first and summary.last and at least one bucket.
    if (runs.empty()) {
        html << "<p>No runs in the ledger match.</p>\n</body>\n</html>\n";
        return html.str();
    }
    // The bucket length is chosen from the span between the first and the last run started.
    const auto bucketLength = ChooseBucketLength(*summary.last - *summary.first);
    const std::vector<TimeBucket> buckets = BucketRuns(runs, bucketLength);

    html << "<h2>Throughput over the shift</h2>\n<p class=\"note key\">Runs started per "
         << bucketLength.count() << " minutes:<span style=\"background:" << PassedColour
         << "\"></span>passed<span style=\"background:" << FailedColour
         << "\"></span>failed<span style=\"background:" << UnfinishedColour
         << "\"></span>unfinished</p>\n"
         << ThroughputChart(buckets);
    html << "<h2>Yield</h2>\n<p class=\"note\">Passed of finished runs per " << bucketLength.count()
         << " minutes; over the whole selection " << PercentText(summary.all.Yield())
         << ", first-pass " << PercentText(summary.firstPassYield) << ".</p>\n"
         << YieldChart(buckets);
    html << "<h2>Failures by cause</h2>\n";
    if (summary.failuresByCause.empty())
        html << "<p>No failures.</p>\n";
    else
        html << CauseChart(summary.failuresByCause);

    html << "<h2>By station</h2>\n";
    CountsTable(html, "station", summary.byStation);
    html << "<h2>By day (UTC)</h2>\n";
    CountsTable(html, "day", summary.byDay);
    // Uses the same limit of ten as CauseChart's MaxCauses, so this table appears exactly when the
    // chart leaves causes out.
    if (summary.failuresByCause.size() > 10) {
        html << "<h2>Every cause</h2>\n<table><tr><th>cause</th><th>runs</th></tr>\n";
        for (const FailureCause& cause : summary.failuresByCause)
            html << "<tr><td>" << HtmlEscape(cause.cause) << "</td><td>" << cause.runs
                 << "</td></tr>\n";
        html << "</table>\n";
    }
    html << "</body>\n</html>\n";
    return html.str();
}

}  // namespace kestrix::ledger_tool
