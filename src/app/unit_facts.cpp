/*
 * Gathers from a System what the production recorder is told about a run: who the selected reader
 * is (from the device table), the SHA-256 of the image's used bytes, and the text the run failed
 * with. RecordWholeRun puts these into one RecordRun call at the run's end and does nothing when
 * the System has no recorder. The duration comes from the recorder's clock minus facts.startedAt,
 * so startedAt must come from the same recorder's Now().
 */
#include "app/unit_facts.h"

#include <span>

#include "app/device_report.h"
#include "device/device_table_ops.h"
#include "image/sha256_hex.h"

namespace kestrix::app {

namespace {

// A fixed-width device text up to its first zero byte, without trailing blanks.
std::string FieldText(std::span<const std::uint8_t> field) {
    // Reading stops at the first zero byte, and then only trailing blanks are cut, not leading
    // ones: "AB12  " followed by a zero and more bytes gives "AB12".
    std::string text;
    for (const std::uint8_t byte : field) {
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The first byte is the high one: {0x12, 0x34} gives 0x1234.
std::uint16_t HighFirst(const std::array<std::uint8_t, 2>& bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Returns the text after the last line feed, or the whole text when there is none. "a\nb" gives
// "b", but "a\n" gives an empty string, so callers trim trailing line feeds first.
std::string LastLine(const std::string& text) {
    const std::size_t lineFeed = text.rfind('\n');
    return lineFeed == std::string::npos ? text : text.substr(lineFeed + 1);
}

}  // namespace

UnitReader SelectedReader(const System& system) {
    const device::DeviceRecord* record = device::SelectedRecord(system.device.table);
    // A missing record and an empty table both give an empty UnitReader (empty texts, zero VID and
    // PID), so records left over after the count was cleared are not reported.
    if (record == nullptr || system.device.table.deviceCount == 0) return {};
    return UnitReader{.usbPath = record->container,
                      .serial = FieldText(record->serialNumber),
                      .vid = HighFirst(record->vid),
                      .pid = HighFirst(record->pid),
                      .firmwareRevision = RevisionRecordText(record->firmwareRevision)};
}

std::string ImageSha256(const image::FirmwareImage& firmware) {
    // Only the first `length` bytes are hashed; buffer bytes past the image's length do not count.
    return image::Sha256Hex(std::span(firmware.bytes).first(firmware.length));
}

std::string FailureTextOf(const System& system, const RunResult& result) {
    if (result.outcome == RunOutcome::Succeeded) return {};
    // An error box the run showed takes precedence over the report text.
    if (!system.runErrorText.empty()) return system.runErrorText;
    std::string text = system.app.statusLog;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return LastLine(text);
}

void RecordWholeRun(System& system, const UnitFacts& facts, const RunResult& result) {
    UnitRecorder* recorder = system.recorder;
    if (recorder == nullptr) return;
    recorder->RecordRun(facts, UnitEnd{.result = result,
                                       .failureText = FailureTextOf(system, result),
                                       .duration = recorder->Now() - facts.startedAt});
}

}  // namespace kestrix::app
