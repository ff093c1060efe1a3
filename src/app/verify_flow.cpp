/*
 * Runs the verify command for a device that is not in Memory Stick mode. It loads the files
 * DEVICE.TXT names, rebuilds the image in the form the ISP run left on the device, and has the
 * engine compare it. RunVerifyFlow clears the last error text, takes the start time and the reader
 * when there is a recorder, runs VerifyUnit, and records the whole run at its end, refusals
 * included, since a verify run begins no unit. VerifyUnit fills facts as it goes, so a refused run
 * is recorded with what was known by then.
 */
#include <optional>
#include <string>

#include "app/engine_dispatch.h"
#include "app/firmware_files.h"
#include "app/flow_report.h"
#include "app/hardware_family.h"
#include "app/preparation_flows.h"
#include "app/unit_facts.h"
#include "core/hex_text.h"
#include "image/firmware_codec.h"

namespace kestrix::app {
namespace {

// Compared with the image's first byte: only images that start with this byte get the BmpMap
// block.
constexpr std::uint8_t BmpMapImageKind = 6;
constexpr RunKind Kind = RunKind::Verify;

// Worded as the ISP run's personalisation check words the same refusal.
[[nodiscard]] std::string BmpMapOutsidePayload(const image::DeviceConfig& config,
                                               const image::FirmwareImage& firmware,
                                               std::uint32_t bmpMapOffset) {
    // The image length minus the coded header, held at 0 for an image no longer than the header.
    const std::uint32_t payloadLength =
        firmware.length > image::CodedHeaderLength ? firmware.length - image::CodedHeaderLength : 0;
    return "Error!!! String address file " + config.stringAddressFile + " places the " +
           std::to_string(image::BmpMapBlockSize) + "-byte BmpMap block of " + config.bmpMapFile +
           " at payload offset " + core::PrefixedHex(bmpMapOffset) + ", outside the " +
           std::to_string(payloadLength) + "-byte payload of " + config.romCodeFile;
}

// The run itself; RunVerifyFlow records it at its end.
[[nodiscard]] RunResult VerifyUnit(System& system, UnitFacts& facts) {
    core::AppState& app = system.app;
    const image::DeviceConfig& config = system.deviceConfig;
    image::FirmwareImage& firmware = system.firmwareImage;

    StartStatusLog(app, VerifyBanner);
    const HardwareFamily family = FamilyOf(HardwareCodePrefix(app.hardwareCodeText));

    std::optional<image::StringAddressRecord> record;
    // Only family F3 reads the string address file, as five words. Other families have no record
    // and so never insert a BmpMap block.
    if (family == HardwareFamily::F3) {
        StringAddressLoad load = ReadStringAddressFile(system.workDir, config.stringAddressFile,
                                                       StringAddressWords::Five);
        if (load.failure)
            return RefuseRun(system, Kind, PreparationFailure::StringAddressFile, *load.failure);
        record = load.record;
    }
    // The block is inserted only with a record, a nonzero offset and a BmpMap file given in
    // DEVICE.TXT.
    const bool insertBmpMap = record && record->bmpMapOffset != 0 && config.bmpMapGiven;

    if (insertBmpMap) {
        if (auto failure = LoadBmpMapFile(system.workDir, config.bmpMapFile, system.bmpMapBlock))
            return RefuseRun(system, Kind, PreparationFailure::BmpMapFile, *failure);
    }
    // Set before loading, so a failed load is still recorded with the file it tried.
    facts.imageFile = config.romCodeFile;
    if (auto failure = LoadRomCodeFile(system.workDir, config.romCodeFile, firmware))
        return RefuseRun(system, Kind, PreparationFailure::RomCodeFile, failure->boxText,
                         failure->logText);
    if (system.recorder) {
        facts.imageLength = firmware.length;
        // The hash of the file as read, taken before any recoding; it is computed only when there
        // is a recorder.
        facts.imageFileSha256 = ImageSha256(firmware);
    }

    // The device holds the image as the ISP run left it, with the BmpMap block inside, so the
    // image is compared in that form.
    if (insertBmpMap && firmware.bytes[0] == BmpMapImageKind) {
        if (image::RecodeWithBmpMap(firmware, *record, system.bmpMapBlock) ==
            image::RecodeResult::BlockOutsidePayload)
            return RefuseRun(system, Kind, PreparationFailure::BmpMapOutsidePayload,
                             BmpMapOutsidePayload(config, firmware, record->bmpMapOffset));
    }

    AppendStatusLine(app, RomCodeLine(config.romCodeFile, app.driverFileName));
    AppendStatusLine(app, Separator());

    // The image the reader is compared with.
    if (system.recorder) facts.imageSentSha256 = ImageSha256(firmware);
    return FromEngine(Kind, RunEngine(system, EngineOperation::Verify));
}

}  // namespace

RunResult RunVerifyFlow(System& system) {
    // Cleared so that a box from an earlier run is not taken as this run's failure text.
    system.runErrorText.clear();
    UnitFacts facts{.kind = Kind};
    if (system.recorder) {
        // Without a recorder the start time and the reader stay empty, and RecordWholeRun then
        // does nothing.
        facts.startedAt = system.recorder->Now();
        facts.reader = SelectedReader(system);
    }
    const RunResult result = VerifyUnit(system, facts);
    RecordWholeRun(system, facts, result);
    return result;
}

}  // namespace kestrix::app
