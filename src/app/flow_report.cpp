/*
 * Helpers the preparation flows use to write the StatusLog and show error boxes. A refusal shows a
 * box with the application title, keeps the box text as runErrorText and appends a log line.
 * RefuseRun also turns the refusal into the run's result. StartStatusLog replaces the whole log,
 * so it has to come before any other line of a run.
 */
#include "app/flow_report.h"

namespace kestrix::app {

std::string Separator() {
    return std::string(SeparatorLength, '=');
}

void StartStatusLog(core::AppState& app, std::string_view banner) {
    // Assignment, not append: every line left from an earlier run is dropped here.
    app.statusLog = Separator();
    AppendStatusLine(app, banner);
    AppendStatusLine(app, Separator());
}

void AppendStatusLine(core::AppState& app, std::string_view text) {
    // The line feed goes before each line, never after, so the log never ends with an empty line.
    app.statusLog += '\n';
    app.statusLog += text;
}

std::string RomCodeLine(std::string_view romCodeFile, std::string_view driverFile) {
    return "==  ROMCODE = " + std::string(romCodeFile) +
           " || VxD DRIVER = " + std::string(driverFile) + " ";
}

void ShowErrorBox(System& system, const std::string& text) {
    // Only the box text is kept for the run, even when the log line differs.
    system.runErrorText = text;
    system.host.window.MessageBox(text, core::ApplicationTitle, platform::MessageIcon::Error);
}

void ReportRefusal(System& system, const std::string& text) {
    ReportRefusal(system, text, text);
}

void ReportRefusal(System& system, const std::string& boxText, const std::string& logText) {
    ShowErrorBox(system, boxText);
    AppendStatusLine(system.app, logText);
}

RunResult RefuseRun(System& system, RunKind kind, PreparationFailure failure,
                    const std::string& text) {
    return RefuseRun(system, kind, failure, text, text);
}

RunResult RefuseRun(System& system, RunKind kind, PreparationFailure failure,
                    const std::string& boxText, const std::string& logText) {
    ReportRefusal(system, boxText, logText);
    return PreparationRefusal(kind, failure);
}

}  // namespace kestrix::app
