/*
 * Renders reader lines as pure text. PhaseName labels a phase. ProgressBar maps a position in
 * low..high to a bar of BarWidth cells followed by a right-aligned per cent. RenderLine pads names
 * to a shared width. RenderFrame redraws the whole block in place with ANSI escapes, and PlainLine
 * gives the unpadded form for logs.
 */
#include "batch/reader_line.h"

#include <algorithm>

namespace kestrix::batch {

std::string_view PhaseName(ReaderPhase phase) {
    switch (phase) {
        case ReaderPhase::Waiting:
            return "waiting";
        case ReaderPhase::Running:
            return "running";
        case ReaderPhase::Succeeded:
            return "succeeded";
        case ReaderPhase::Failed:
            return "FAILED";
        case ReaderPhase::TimedOut:
            return "TIMED OUT";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

namespace {

// Per cent of the bar that is done, 0 to 100.
int PercentDone(const ReaderLine& line) {
    // A success shows a full bar whatever position the last progress left.
    if (line.phase == ReaderPhase::Succeeded) return 100;
    if (line.high <= line.low) return 0;
    // The clamped offset is held as long before the multiplication by 100. With low 0, high 200
    // and position 50 the result is 25.
    const long done = std::clamp(line.position, line.low, line.high) - line.low;
    return static_cast<int>(done * 100 / (line.high - line.low));
}

}  // namespace

std::string ProgressBar(const ReaderLine& line) {
    const int percent = PercentDone(line);
    // 25 per cent of 24 cells fills 6. The number is right-aligned in four characters, so "25%"
    // gets one leading space and "100%" gets none.
    const std::size_t filled = static_cast<std::size_t>(percent) * BarWidth / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "] ";
    const std::string number = std::to_string(percent) + "%";
    return bar + std::string(4 - std::min<std::size_t>(4, number.size()), ' ') + number;
}

std::string RenderLine(const ReaderLine& line, std::size_t nameWidth) {
    std::string text = line.reader;
    if (text.size() < nameWidth) text += std::string(nameWidth - text.size(), ' ');
    text += "  " + ProgressBar(line) + "  " + std::string(PhaseName(line.phase));
    if (!line.detail.empty()) text += "  " + line.detail;
    return text;
}

std::string RenderFrame(const std::vector<ReaderLine>& lines, std::size_t linesBefore) {
    std::size_t nameWidth = 0;
    // The widest name sets the padding for every line, so the bars line up in one column.
    for (const ReaderLine& line : lines) nameWidth = std::max(nameWidth, line.reader.size());
    std::string frame;
    // ESC[nA moves the cursor up n lines, back to the first line of the previous frame.
    if (linesBefore > 0) frame += "\x1b[" + std::to_string(linesBefore) + "A";
    // Each line starts with a carriage return and ESC[2K, which erase the old line entirely, so a
    // shorter new text leaves nothing behind.
    for (const ReaderLine& line : lines) frame += "\r\x1b[2K" + RenderLine(line, nameWidth) + "\n";
    return frame;
}

std::string PlainLine(const ReaderLine& line) {
    std::string text = line.reader + "  " + std::string(PhaseName(line.phase));
    if (!line.detail.empty()) text += ", " + line.detail;
    return text;
}

}  // namespace kestrix::batch
