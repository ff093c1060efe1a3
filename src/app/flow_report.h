#pragma once

#include <string>
#include <string_view>

#include "app/run_result.h"
#include "app/system.h"

// The StatusLog lines and error boxes the preparation flows share.
namespace kestrix::app {

inline constexpr std::string_view IspBanner = "==  Internal System Program Ver1.60             ";
inline constexpr std::string_view VerifyBanner = "==  Verify Firmware Program Ver1.60             ";
static_assert(IspBanner.size() == 48 && VerifyBanner.size() == 48);

inline constexpr std::size_t SeparatorLength = 56;

// A line of 56 "=".
[[nodiscard]] std::string Separator();

// Restarts the StatusLog: a separator, the banner and another separator.
void StartStatusLog(core::AppState& app, std::string_view banner);

// Appends a line feed, then the text.
void AppendStatusLine(core::AppState& app, std::string_view text);

// "==  ROMCODE = %s || VxD DRIVER = %s " with the ROM code file and the driver file names.
[[nodiscard]] std::string RomCodeLine(std::string_view romCodeFile, std::string_view driverFile);

// An error box with the application title.
void ShowErrorBox(System& system, const std::string& text);

// An error box, then the same text as a StatusLog line: how a refused run ends.
void ReportRefusal(System& system, const std::string& text);
void ReportRefusal(System& system, const std::string& boxText, const std::string& logText);

// Reports a refusal as ReportRefusal does and returns it as the run's result.
[[nodiscard]] RunResult RefuseRun(System& system, RunKind kind, PreparationFailure failure,
                                  const std::string& text);
[[nodiscard]] RunResult RefuseRun(System& system, RunKind kind, PreparationFailure failure,
                                  const std::string& boxText, const std::string& logText);

}  // namespace kestrix::app
