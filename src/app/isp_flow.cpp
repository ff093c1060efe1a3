#include <optional>
#include <string>
#include <string_view>

#include "app/compatibility_rules.h"
#include "app/engine_dispatch.h"
#include "app/firmware_files.h"
#include "app/flow_report.h"
#include "app/hardware_family.h"
#include "app/preparation_flows.h"
#include "image/folder_names.h"
#include "image/personalise.h"
#include "image/serial_counter.h"
#include "image/serial_file.h"
#include "image/serial_session.h"

namespace kestrix::app {
namespace {

[[nodiscard]] HardwareVersion SelectedHardwareVersion(const System& system) {
    const device::DeviceTable& table = system.device.table;
    if (table.selectedIndex >= table.records.size()) return {};
    return table.records[table.selectedIndex].hardwareCode;
}

[[nodiscard]] std::string_view DeviceTxtSerial(const image::DeviceConfig& config) {
    return {reinterpret_cast<const char*>(config.serial.data()), image::SerialLength};
}

[[nodiscard]] std::string_view Characters(const image::SerialText& text) {
    return {text.data(), text.size()};
}

enum class CatchUp { UpToDate, CannotSave };

// After a run whose write-back failed, SERIAL.TXT still holds the number that run handed out.
// While it does, the advanced counter is written first, under the session's lock when it has
// one, before any number is used; a file changed since is taken as it is.
[[nodiscard]] CatchUp CatchUpSerialTxt(System& system) {
    if (!system.unsavedSerial) return CatchUp::UpToDate;
    if (system.serialCounter != *system.unsavedSerial) {
        system.unsavedSerial.reset();
        return CatchUp::UpToDate;
    }
    image::SerialCounter advanced = system.serialCounter;
    image::AdvanceSerialCounter(advanced);
    if (image::SaveSerialFile(image::FindFolderEntry(system.workDir, image::SerialTxtFileName).path,
                              advanced) != image::SerialSaveResult::Saved)
        return CatchUp::CannotSave;
    system.serialCounter = advanced;
    system.unsavedSerial.reset();
    return CatchUp::UpToDate;
}

}  // namespace

void RunIspFlow(System& system) {
    core::AppState& app = system.app;
    const image::DeviceConfig& config = system.deviceConfig;
    image::FirmwareImage& firmware = system.firmwareImage;

    StartStatusLog(app, IspBanner);
    const std::string hardwareCode(HardwareCodePrefix(app.hardwareCodeText));
    const HardwareFamily family = FamilyOf(hardwareCode);

    std::optional<image::StringAddressRecord> record;
    if (IspReadsStringAddressFile(family)) {
        const StringAddressWords words =
            family == HardwareFamily::F3 ? StringAddressWords::Five : StringAddressWords::Three;
        StringAddressLoad load =
            ReadStringAddressFile(system.workDir, config.stringAddressFile, words);
        // The F4 firmwares may come without a string address file; they are then programmed
        // as they are, unpersonalised.
        if (load.failure && family != HardwareFamily::F4)
            return ReportRefusal(system, *load.failure);
        record = load.record;
    }
    const std::uint32_t bmpMapOffset = record ? record->bmpMapOffset : 0;
    const image::BmpMapFile bmpMapFile =
        config.bmpMapGiven ? image::BmpMapFile::Named : image::BmpMapFile::NotNamed;

    if (bmpMapOffset != 0 && bmpMapFile == image::BmpMapFile::Named) {
        if (auto failure = LoadBmpMapFile(system.workDir, config.bmpMapFile, system.bmpMapBlock))
            return ReportRefusal(system, *failure);
    }
    if (auto failure = LoadRomCodeFile(system.workDir, config.romCodeFile, firmware))
        return ReportRefusal(system, failure->boxText, failure->logText);

    // The session keeps SERIAL.TXT locked from this read until the advanced counter has been
    // written back after the engine run, so that no other copy hands out the same number.
    image::SerialSession serialSession;
    if (family != HardwareFamily::NoSerial) {
        const image::FolderEntry serialTxt =
            image::FindFolderEntry(system.workDir, image::SerialTxtFileName);
        serialSession = image::SerialSession::Begin(serialTxt.path, system.serialCounter);
        switch (serialSession.ReadResult()) {
            case image::SerialReadResult::CannotOpen:
                return ReportRefusal(system,
                                     image::WithAmbiguityNote(image::CannotOpenSerialTxtMessage,
                                                              image::SerialTxtFileName, serialTxt));
            case image::SerialReadResult::NotCorrect:
                return ReportRefusal(system, image::SerialNotCorrectMessage);
            case image::SerialReadResult::Read:
                break;
        }
        if (serialSession.LockState() == image::SerialLockState::NotLocked)
            AppendStatusLine(app, image::SerialNotLockedNote);
        if (!config.serialGiven && CatchUpSerialTxt(system) == CatchUp::CannotSave)
            return ReportRefusal(system, image::CannotSaveSerialTxtMessage);
    }

    AppendStatusLine(app, image::SerialCounterLogText(system.serialCounter));
    AppendStatusLine(app, RomCodeLine(config.romCodeFile, app.driverFileName));
    AppendStatusLine(app, Separator());

    const platform::LocalDate today = system.host.clock.GetLocalDate();
    const image::BuiltSerial serial = image::BuildSerial(
        system.serialCounter,
        image::CalendarDate{.year = today.year, .month = today.month, .day = today.day});
    if (serial.result == image::SerialBuildResult::YearTooSmall)
        return ReportRefusal(system, image::YearTooSmallMessage(today.year));
    AppendStatusLine(app, image::SerialNumberLogText(config.serialGiven ? DeviceTxtSerial(config)
                                                                        : Characters(serial.text)));
    AppendStatusLine(app, Separator());

    // A record that would place anything outside the image is refused here, before the image
    // is touched and before any command reaches the device.
    const image::PersonalisationFileNames names{.romCodeFile = config.romCodeFile,
                                                .stringAddressFile = config.stringAddressFile,
                                                .bmpMapFile = config.bmpMapFile};
    if (auto refusal = image::CheckPersonalisation(firmware, record, config, bmpMapFile, names))
        return ReportRefusal(system, *refusal);
    image::PersonaliseImage(firmware, record, config, serial.descriptor, system.bmpMapBlock,
                            bmpMapFile);

    const CompatibilityInput compatibility{.kind = firmware.bytes[0],
                                           .format = firmware.bytes[1],
                                           .hardwareVersion = SelectedHardwareVersion(system),
                                           .hardwareCodePrefix = hardwareCode};
    if (auto broken = CheckCompatibility(compatibility))
        return ShowErrorBox(system, broken->message);

    const std::uint32_t successesBefore = app.counters.successCount;
    if (RunEngine(system, EngineOperation::Program) == EngineCall::NoTransport) return;

    const bool programmed = app.counters.successCount == successesBefore + 1;
    if (programmed && !config.serialGiven &&
        serialSession.ReadResult() == image::SerialReadResult::Read) {
        const image::SerialCounter handedOut = system.serialCounter;
        if (serialSession.AdvanceAndSave(system.serialCounter) ==
            image::SerialSaveResult::CannotSave) {
            system.unsavedSerial = handedOut;
            ShowErrorBox(system, image::CannotSaveSerialTxtMessage);
        }
    }
}

}  // namespace kestrix::app
