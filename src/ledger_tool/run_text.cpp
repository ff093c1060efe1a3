/*
 * Turns run rows into text: a line per run, a detail block per run, the summary with its tables,
 * and CSV and JSON exports. The writers for people pass ledger text through Printable or Blank.
 * The exports keep text as stored, with CSV quoting done by CsvField and JSON escaping done by
 * nlohmann::json. Fields must keep ExportColumns' order. WriteJson spells out the same keys again
 * on its own, so a column added to one place must also be added to the others.
 */
#include "ledger_tool/run_text.h"

#include <array>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ledger/ledger_time.h"

namespace kestrix::ledger_tool {

namespace {

using ledger::RunRecord;
using ledger::RunRow;

// 1234 ms gives "1.2 s".
std::string Seconds(std::chrono::milliseconds duration) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f s",
                  static_cast<double>(duration.count()) / 1000.0);
    return text.data();
}

std::string Fixed(double value, int decimals) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// Text longer than the width is kept whole, not cut, so it pushes the rest of that row to the
// right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Text from the ledger as a terminal may show it: control characters (a line end in a failure
// text, an escape sequence in a station name) become '?', so that a row stays one line and
// cannot drive the terminal.
std::string Printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// A dash keeps an empty field visible, so the columns of a list line stay countable.
std::string Blank(const std::string& text) {
    return text.empty() ? "-" : Printable(text);
}

// The columns of one run as the export writes them, in ExportColumns' order.
std::vector<std::string> Fields(const RunRow& row) {
    const RunRecord& run = row.record;
    return {std::to_string(row.id),
            ledger::FormatLedgerTime(run.startedAt),
            run.station,
            std::string(ledger::OperationName(run.operation)),
            run.usbPath,
            run.reader.serial,
            ledger::VidPidText(run.reader.vid, run.reader.pid),
            run.reader.firmwareRevision,
            run.imageFile,
            std::to_string(run.imageLength),
            run.imageFileSha256,
            run.imageSentSha256,
            run.serial,
            std::string(ledger::SerialOriginName(run.serialOrigin)),
            std::string(ledger::OutcomeName(run.outcome)),
            run.failureText,
            run.blockSent == ledger::BlockSent::Yes ? "1" : "0",
            std::to_string(run.duration.count())};
}

void WriteCountsTable(std::ostream& out, const std::string& title,
                      const std::vector<KeyedCounts>& rows) {
    out << "\n" << title << ":\n";
    // The key column is at least 10 wide and as wide as the longest key. Printable replaces byte
    // for byte, so the measured size still fits.
    std::size_t width = 10;
    for (const KeyedCounts& row : rows) width = std::max(width, row.key.size());
    out << "  " << Padded("", width) << "    runs  passed  failed  unfinished   yield\n";
    for (const KeyedCounts& row : rows) {
        std::array<char, 96> line{};
        // The widths 8, 8, 8 and 12 match "    runs", "  passed", "  failed" and "  unfinished" in
        // the header.
        std::snprintf(line.data(), line.size(), "%8d%8d%8d%12d", row.counts.runs, row.counts.passed,
                      row.counts.failed, row.counts.unfinished);
        out << "  " << Padded(Printable(row.key), width) << line.data() << "  "
            << PercentText(row.counts.Yield()) << "\n";
    }
}

}  // namespace

const std::vector<std::string>& ExportColumns() {
    // Built once on first call, and the same vector is returned on every call.
    static const std::vector<std::string> columns{
        "id",         "started_at",    "station",        "operation",
        "usb_path",   "reader_serial", "reader_vid_pid", "reader_firmware",
        "image_file", "image_length",  "image_sha256",   "sent_sha256",
        "serial",     "serial_origin", "outcome",        "failure",
        "block_sent", "duration_ms"};
    return columns;
}

void WriteRunList(std::ostream& out, const std::vector<RunRow>& runs) {
    for (const RunRow& row : runs) {
        const RunRecord& run = row.record;
        out << row.id << "  " << ledger::FormatLedgerTime(run.startedAt) << "  "
            << Blank(run.station) << "  " << ledger::OperationName(run.operation) << "  "
            << Blank(run.usbPath) << "  " << Blank(run.serial) << "  "
            << ledger::OutcomeName(run.outcome) << "  " << Seconds(run.duration);
        if (!run.failureText.empty()) out << "  \"" << Printable(run.failureText) << "\"";
        out << "\n";
    }
}

void WriteRunDetails(std::ostream& out, const std::vector<RunRow>& runs) {
    bool first = true;
    for (const RunRow& row : runs) {
        const RunRecord& run = row.record;
        // A blank line separates run blocks, with none before the first.
        if (!first) out << "\n";
        first = false;
        out << "Run " << row.id << ": " << ledger::OperationName(run.operation) << " "
            << ledger::OutcomeName(run.outcome);
        if (!run.failureText.empty()) out << " (" << Printable(run.failureText) << ")";
        out << "\n"
            << "  serial number   " << Blank(run.serial);
        // The serial's origin is shown only when there is one.
        if (run.serialOrigin != ledger::SerialOrigin::None)
            out << " (" << ledger::SerialOriginName(run.serialOrigin) << ")";
        out << "\n"
            << "  started         " << ledger::FormatLedgerTime(run.startedAt) << ", took "
            << Seconds(run.duration) << "\n"
            << "  station         " << Blank(run.station) << ", USB path " << Blank(run.usbPath)
            << "\n"
            << "  reader before   serial " << Blank(run.reader.serial) << ", "
            << ledger::VidPidText(run.reader.vid, run.reader.pid) << ", firmware "
            << Blank(run.reader.firmwareRevision) << "\n"
            << "  image           " << Blank(run.imageFile) << ", " << run.imageLength
            << " bytes, SHA-256 " << Blank(run.imageFileSha256) << "\n"
            << "  image as sent   SHA-256 " << Blank(run.imageSentSha256) << "\n"
            << "  reached reader  " << (run.blockSent == ledger::BlockSent::Yes ? "yes" : "no")
            << "\n";
    }
}

void WriteSummary(std::ostream& out, const LedgerSummary& summary) {
    const OutcomeCounts& all = summary.all;
    // Summarise sets first and last together from the same runs, so both are empty only when there
    // were no runs.
    if (summary.first && summary.last) {
        const double hours =
            std::chrono::duration<double, std::ratio<3600>>(*summary.last - *summary.first).count();
        out << "Period: " << ledger::FormatLedgerTime(*summary.first) << " to "
            << ledger::FormatLedgerTime(*summary.last) << " (" << Fixed(hours, 1) << " h)\n";
    } else {
        out << "Period: no runs\n";
    }
    out << "Runs: " << all.runs << " (passed " << all.passed << ", failed " << all.failed
        << ", unfinished " << all.unfinished << ")\n"
        << "Units programmed: " << summary.units << " ("
        << (summary.unitsPerHour ? Fixed(*summary.unitsPerHour, 1) : std::string("-"))
        << " per hour)\n"
        << "Yield: " << PercentText(all.Yield()) << " (passed of finished runs)\n"
        << "First-pass yield: " << PercentText(summary.firstPassYield) << " ("
        << summary.passedFirstTime << " of " << summary.unitsTried << " units passed first time)\n";
    out << "\nFailures by cause:\n";
    if (summary.failuresByCause.empty()) out << "  none\n";
    for (const FailureCause& cause : summary.failuresByCause) {
        std::array<char, 16> count{};
        // The counts are right-aligned to six characters so the causes line up.
        std::snprintf(count.data(), count.size(), "%6d", cause.runs);
        out << "  " << count.data() << "  " << Printable(cause.cause) << "\n";
    }
    WriteCountsTable(out, "By station", summary.byStation);
    WriteCountsTable(out, "By day (UTC)", summary.byDay);
}

std::string CsvField(const std::string& text) {
    // A spreadsheet takes a cell that begins with one of these as a formula; the texts come from
    // readers and image files, so such a cell is kept as text by a leading apostrophe.
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    const bool quote = formula || text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string field = formula ? "\"'" : "\"";
    for (char c : text) {
        // Doubles each quote: a"b becomes "a""b".
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

void WriteCsv(std::ostream& out, const std::vector<RunRow>& runs) {
    const auto writeLine = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i == 0 ? "" : ",") << CsvField(fields[i]);
        out << "\r\n";
    };
    writeLine(ExportColumns());
    for (const RunRow& row : runs) writeLine(Fields(row));
}

void WriteJson(std::ostream& out, const std::vector<RunRow>& runs) {
    // ordered_json keeps insertion order, so each object's keys come out in the CSV's column
    // order.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const RunRow& row : runs) {
        const RunRecord& run = row.record;
        // Unlike the CSV's "1"/"0", block_sent is a JSON boolean, and id, image_length and
        // duration_ms are JSON numbers.
        array.push_back({{"id", row.id},
                         {"started_at", ledger::FormatLedgerTime(run.startedAt)},
                         {"station", run.station},
                         {"operation", ledger::OperationName(run.operation)},
                         {"usb_path", run.usbPath},
                         {"reader_serial", run.reader.serial},
                         {"reader_vid_pid", ledger::VidPidText(run.reader.vid, run.reader.pid)},
                         {"reader_firmware", run.reader.firmwareRevision},
                         {"image_file", run.imageFile},
                         {"image_length", run.imageLength},
                         {"image_sha256", run.imageFileSha256},
                         {"sent_sha256", run.imageSentSha256},
                         {"serial", run.serial},
                         {"serial_origin", ledger::SerialOriginName(run.serialOrigin)},
                         {"outcome", ledger::OutcomeName(run.outcome)},
                         {"failure", run.failureText},
                         {"block_sent", run.blockSent == ledger::BlockSent::Yes},
                         {"duration_ms", run.duration.count()}});
    }
    // The arguments set a two-space indent with ensure_ascii off. Invalid UTF-8 is replaced with
    // U+FFFD instead of making dump throw, which is what the default strict handler would do.
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace kestrix::ledger_tool
