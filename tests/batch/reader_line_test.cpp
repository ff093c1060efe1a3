/*
 * Checks the text helpers that show one reader's state. RenderLine pads the name to a given width
 * and adds a 24-cell bar, a percentage, the phase and a detail. RenderFrame stacks lines and
 * redraws them over the previous frame. PlainLine is the barless form for logs. ReportedSerial
 * pulls the serial out of a report's text.
 */
#include "batch/reader_line.h"

#include <gtest/gtest.h>

#include "batch/batch_run.h"

namespace kestrix::batch {
namespace {

// The percentage is (value minus low) over (high minus low): 7 within 2 to 12 gives 5/10, 50% and
// 12 of 24 cells. 300 out of 100 is capped at 100%, and a zero span draws 0%. One in three gives
// 33% and only 7 cells, so the bar follows the whole-number percentage.
TEST(ReaderLine, DrawsBarPhaseAndDetail) {
    const struct {
        ReaderLine line;
        const char* text;
    } cases[] = {
        {{"E:", ReaderPhase::Waiting, 0, 0, 0, ""},
         "E:     [........................]   0%  waiting"},
        {{"E:", ReaderPhase::Running, 50, 0, 100, "Programming"},
         "E:     [############............]  50%  running  Programming"},
        {{"2-1.4", ReaderPhase::Running, 7, 2, 12, ""},
         "2-1.4  [############............]  50%  running"},
        {{"E:", ReaderPhase::Running, 300, 0, 100, ""},
         "E:     [########################] 100%  running"},
        {{"E:", ReaderPhase::Succeeded, 3, 0, 100, "serial 0A970F120034"},
         "E:     [########################] 100%  succeeded  serial 0A970F120034"},
        {{"F:", ReaderPhase::Failed, 25, 0, 100, "ISP Fail"},
         "F:     [######..................]  25%  FAILED  ISP Fail"},
        {{"G:", ReaderPhase::TimedOut, 1, 0, 3, "no answer within 9 s"},
         "G:     [#######.................]  33%  TIMED OUT  no answer within 9 s"},
    };
    // A width of 5 fits "2-1.4" exactly; shorter names are padded so the bars line up.
    for (const auto& c : cases) EXPECT_EQ(RenderLine(c.line, 5), c.text);
}

TEST(ReaderLine, FrameRedrawsOverThePreviousOne) {
    // In a frame, names are padded to the longest one, "2-1", so "E:" gets one extra space.
    const std::vector<ReaderLine> lines = {{"E:", ReaderPhase::Running, 1, 0, 4, ""},
                                           {"2-1", ReaderPhase::Failed, 0, 0, 0, "gone"}};
    // First frame: no cursor move; each line cleared (carriage return, erase line) and written.
    EXPECT_EQ(RenderFrame(lines, 0),
              "\r\x1b[2KE:   [######..................]  25%  running\n"
              "\r\x1b[2K2-1  [........................]   0%  FAILED  gone\n");
    // Later frames first go up as many lines as the last one drew.
    EXPECT_EQ(RenderFrame(lines, 2).substr(0, 4), "\x1b[2A");
    // Apart from the cursor move, a later frame is the same text as a first frame.
    EXPECT_EQ(RenderFrame(lines, 2).substr(4), RenderFrame(lines, 0));
}

TEST(ReaderLine, PlainLineForLogs) {
    EXPECT_EQ(PlainLine({"2-1", ReaderPhase::Succeeded, 0, 0, 0, "serial 0A970F120034"}),
              "2-1  succeeded, serial 0A970F120034");
    EXPECT_EQ(PlainLine({"E:", ReaderPhase::Running, 0, 0, 0, ""}), "E:  running");
}

TEST(ReaderLine, ReportedSerialIsTheReportsSerialLine) {
    EXPECT_EQ(ReportedSerial("===\nSERIAL NUMBER: 0A970F120034\n====="), "0A970F120034");
    EXPECT_EQ(ReportedSerial("no serial here"), "");
    // NUL padding after the serial is dropped.
    EXPECT_EQ(ReportedSerial(std::string("SERIAL NUMBER: AB\0\0", 19)), "AB");
}

}  // namespace
}  // namespace kestrix::batch
