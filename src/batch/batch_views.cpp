/*
 * Turns batch events into three kinds of output and a closing summary. TerminalView keeps one
 * ReaderLine per reader. Worker callbacks update those lines under a mutex, and OnTick writes them
 * out only when something changed. PlainView and JsonView write at once. They remember each
 * reader's name from OnStarted so that later events, which carry only an index, can name it.
 * LineOf turns a final ReaderReport into the ReaderLine that the terminal view, the plain view and
 * SummaryText show.
 */
#include "batch/batch_views.h"

#include <nlohmann/json.hpp>

#include "frontend/text_encoding.h"

namespace kestrix::batch {

namespace {

using json = nlohmann::ordered_json;

// Per cent of the bar for JSON progress events. The position is clamped into low..high, so low 10,
// high 110, position 60 gives 50. An empty or inverted range gives 0.
int PercentOf(const ReaderLine& line) {
    if (line.high <= line.low) return 0;
    const int position = std::clamp(line.position, line.low, line.high);
    return (position - line.low) * 100 / (line.high - line.low);
}

// A success shows "serial X", or nothing when no serial was read; any other phase shows the
// failure text. A consumed serial is appended in either case, so a failed run whose serial 12 was
// used up reads "<failure> (serial 12 used up)".
ReaderLine LineOf(const ReaderReport& report) {
    ReaderLine line;
    line.reader = report.reader;
    line.phase = report.phase;
    line.detail = report.phase == ReaderPhase::Succeeded
                      ? (report.serial.empty() ? "" : "serial " + report.serial)
                      : report.failure;
    if (report.consumedSerial) line.detail += " (serial " + *report.consumedSerial + " used up)";
    return line;
}

std::string Utf8(const std::string& text) {
    return frontend::AnsiToUtf8(text);
}

}  // namespace

// Waiting and Running fall through to "failed" along with Failed, so only Succeeded and TimedOut
// get names of their own.
std::string OutcomeName(ReaderPhase phase) {
    switch (phase) {
        case ReaderPhase::Succeeded:
            return "succeeded";
        case ReaderPhase::TimedOut:
            return "timedOut";
        case ReaderPhase::Waiting:
        case ReaderPhase::Running:
        case ReaderPhase::Failed:
            break;
    }
    return "failed";
}

// With two reports of which one succeeded, this gives "1 of 2 readers succeeded" and then one
// indented PlainLine per report, in report order. "reader" is singular only when there is exactly
// one report.
std::string SummaryText(const std::vector<ReaderReport>& reports) {
    std::size_t succeeded = 0;
    for (const ReaderReport& report : reports)
        if (report.phase == ReaderPhase::Succeeded) ++succeeded;
    std::string text = std::to_string(succeeded) + " of " + std::to_string(reports.size()) +
                       (reports.size() == 1 ? " reader" : " readers") + " succeeded\n";
    for (const ReaderReport& report : reports) text += "  " + PlainLine(LineOf(report)) + "\n";
    return text;
}

// Every reader starts as a waiting line holding only its name, so the first frame lists all
// readers before any worker reports.
TerminalView::TerminalView(std::ostream& out, const std::vector<std::string>& readers) : out_(out) {
    for (const std::string& reader : readers) lines_.push_back(ReaderLine{reader});
}

void TerminalView::Update(std::size_t reader, const ReaderLine& line) {
    std::lock_guard lock(mutex_);
    // Indexes beyond the readers given at construction are dropped without effect.
    if (reader >= lines_.size()) return;
    const ReaderPhase phase = lines_[reader].phase;
    // A reader reported as ended keeps its outcome, whatever its worker still says.
    if (phase != ReaderPhase::Waiting && phase != ReaderPhase::Running) return;
    lines_[reader] = line;
    changed_ = true;
}

// The outcome replaces the line but keeps the bar's last position and range, so a failed reader's
// bar stays where it stopped. From then on Update ignores this reader, because its phase is no
// longer Waiting or Running.
void TerminalView::OnFinished(std::size_t reader, const ReaderReport& report) {
    std::lock_guard lock(mutex_);
    if (reader >= lines_.size()) return;
    ReaderLine line = LineOf(report);
    line.position = lines_[reader].position;
    line.low = lines_[reader].low;
    line.high = lines_[reader].high;
    lines_[reader] = line;
    changed_ = true;
}

void TerminalView::OnTick() {
    std::lock_guard lock(mutex_);
    if (!changed_) return;
    // drawn_ is the number of lines the previous frame wrote, 0 before the first. RenderFrame
    // moves the cursor up over exactly those lines. changed_ starts true, so the first tick draws
    // even before any event.
    out_ << RenderFrame(lines_, drawn_) << std::flush;
    drawn_ = lines_.size();
    changed_ = false;
}

void PlainView::OnStarted(std::size_t reader, const ReaderLine& line) {
    std::lock_guard lock(mutex_);
    // Names grow on demand. OnNotice prints "?" for an index that never started.
    if (names_.size() <= reader) names_.resize(reader + 1);
    names_[reader] = line.reader;
    out_ << line.reader << "  started\n" << std::flush;
}

void PlainView::OnNotice(std::size_t reader, const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << (reader < names_.size() ? names_[reader] : std::string("?")) << "  " << text << "\n"
         << std::flush;
}

void PlainView::OnFinished(std::size_t, const ReaderReport& report) {
    std::lock_guard lock(mutex_);
    out_ << PlainLine(LineOf(report)) << "\n" << std::flush;
}

// Flushes after every line so that a reader of the pipe sees each event as it happens; every
// caller holds mutex_.
void JsonView::Write(const std::string& line) {
    out_ << line << "\n" << std::flush;
}

// Called with mutex_ held; an index that never started gives an empty name.
std::string JsonView::NameOf(std::size_t reader) {
    return reader < names_.size() ? names_[reader] : std::string();
}

void JsonView::OnStarted(std::size_t reader, const ReaderLine& line) {
    std::lock_guard lock(mutex_);
    if (names_.size() <= reader) names_.resize(reader + 1);
    names_[reader] = line.reader;
    Write(json{{"event", "start"}, {"reader", Utf8(line.reader)}}.dump());
}

void JsonView::OnProgress(std::size_t reader, const ReaderLine& line) {
    std::lock_guard lock(mutex_);
    Write(json{{"event", "progress"},
               {"reader", Utf8(NameOf(reader))},
               {"percent", PercentOf(line)},
               {"text", Utf8(line.detail)}}
              .dump());
}

void JsonView::OnMessageBox(std::size_t reader, const std::string& text) {
    std::lock_guard lock(mutex_);
    Write(json{{"event", "messagebox"}, {"reader", Utf8(NameOf(reader))}, {"text", Utf8(text)}}
              .dump());
}

void JsonView::OnNotice(std::size_t reader, const std::string& text) {
    std::lock_guard lock(mutex_);
    Write(json{{"event", "notice"}, {"reader", Utf8(NameOf(reader))}, {"text", Utf8(text)}}.dump());
}

// One outcome object per reader, with the name given by OutcomeName and the duration as a whole
// number of milliseconds.
void JsonView::OnFinished(std::size_t reader, const ReaderReport& report) {
    std::lock_guard lock(mutex_);
    json event{{"event", "outcome"},
               {"reader", Utf8(NameOf(reader))},
               {"outcome", OutcomeName(report.phase)},
               {"serial", report.serial},
               {"failure", Utf8(report.failure)},
               {"milliseconds", report.duration.count()}};
    Write(event.dump());
}

}  // namespace kestrix::batch
