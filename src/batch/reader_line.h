#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One reader's line of a batch as a person sees it, and its drawing: pure functions, so that
// the terminal's picture is tested as text.
namespace kestrix::batch {

enum class ReaderPhase { Waiting, Running, Succeeded, Failed, TimedOut };

[[nodiscard]] std::string_view PhaseName(ReaderPhase phase);  // "waiting", "running", ...

struct ReaderLine {
    std::string reader;  // its USB path, or its drive letter on a simulated machine
    ReaderPhase phase = ReaderPhase::Waiting;
    int position = 0;  // of the current progress bar, from `low` to `high`
    int low = 0;
    int high = 0;
    // Running: what the progress dialog says; afterwards the outcome's detail (the serial
    // number, the failure).
    std::string detail;
};

inline constexpr std::size_t BarWidth = 24;

// "[#######.........] 31%": the bar of a running reader, full after a success.
[[nodiscard]] std::string ProgressBar(const ReaderLine& line);

// The reader's name padded to `nameWidth`, its bar and its state:
// "2-1   [############............]  50%  running  Programming".
[[nodiscard]] std::string RenderLine(const ReaderLine& line, std::size_t nameWidth);

// The whole picture drawn over the one before it (`linesBefore` lines, 0 the first time): the
// cursor goes up to its first line, and each line is cleared and written anew.
[[nodiscard]] std::string RenderFrame(const std::vector<ReaderLine>& lines,
                                      std::size_t linesBefore);

// One plain line for a log or a pipe: "2-1  succeeded, serial 0A970F120034".
[[nodiscard]] std::string PlainLine(const ReaderLine& line);

}  // namespace kestrix::batch
