#include <optional>
#include <string>
#include <string_view>

#include "app/compatibility_rules.h"
#include "app/control_ids.h"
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

// The lock wait as the front end hears it, and in the report area, without adding to the report
// text itself.
[[nodiscard]] image::SerialLockWait LockWaitFor(System& system) {
    image::SerialLockWait wait = system.serialLockWait;
    wait.onWaiting = [&system, voice = system.serialLockWait.onWaiting](const std::string& text) {
        if (voice) voice(text);
        system.host.window.SetItemText(platform::MainDialogId, ReportAreaId,
                                       system.app.statusLog + "\n" + text);
    };
    return wait;
}

constexpr RunKind Kind = RunKind::Program;

[[nodiscard]] std::string LastLine(const std::string& text) {
    const std::size_t lineFeed = text.rfind('\n');
    return lineFeed == std::string::npos ? text : text.substr(lineFeed + 1);
}

}  // namespace

RunResult RunIspFlow(System& system) {
    core::AppState& app = system.app;
    const image::DeviceConfig& config = system.deviceConfig;
    image::FirmwareImage& firmware = system.firmwareImage;

    system.consumedSerial.reset();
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
            return RefuseRun(system, Kind, PreparationFailure::StringAddressFile, *load.failure);
        record = load.record;
    }
    const std::uint32_t bmpMapOffset = record ? record->bmpMapOffset : 0;
    const image::BmpMapFile bmpMapFile =
        config.bmpMapGiven ? image::BmpMapFile::Named : image::BmpMapFile::NotNamed;

    if (bmpMapOffset != 0 && bmpMapFile == image::BmpMapFile::Named) {
        if (auto failure = LoadBmpMapFile(system.workDir, config.bmpMapFile, system.bmpMapBlock))
            return RefuseRun(system, Kind, PreparationFailure::BmpMapFile, *failure);
    }
    if (auto failure = LoadRomCodeFile(system.workDir, config.romCodeFile, firmware))
        return RefuseRun(system, Kind, PreparationFailure::RomCodeFile, failure->boxText,
                         failure->logText);

    // The number this run puts into the image is taken from SERIAL.TXT and the file advanced
    // past it now, before anything reaches the device; the reservation gives it back on every
    // way out of the run until an image block has been sent.
    image::SerialReservation reservation;
    if (family != HardwareFamily::NoSerial) {
        const image::FolderEntry serialTxt =
            image::FindFolderEntry(system.workDir, image::SerialTxtFileName);
        const image::SerialUse use =
            config.serialGiven ? image::SerialUse::ReadOnly : image::SerialUse::Reserve;
        reservation = image::SerialReservation::Reserve(serialTxt.path, system.serialCounter, use,
                                                        LockWaitFor(system));
        switch (reservation.Result()) {
            case image::SerialReserveResult::CannotOpen:
                return RefuseRun(system, Kind, PreparationFailure::SerialTxtUnreadable,
                                 image::WithAmbiguityNote(image::CannotOpenSerialTxtMessage,
                                                          image::SerialTxtFileName, serialTxt));
            case image::SerialReserveResult::NotCorrect:
                return RefuseRun(system, Kind, PreparationFailure::SerialTxtNotCorrect,
                                 image::SerialNotCorrectMessage);
            case image::SerialReserveResult::CannotSave:
                // No device is programmed with a number that cannot be recorded.
                ShowErrorBox(system, image::CannotSaveSerialTxtMessage);
                return PreparationRefusal(Kind, PreparationFailure::SerialTxtNotSaved);
            case image::SerialReserveResult::TimedOut:
                return RefuseRun(system, Kind, PreparationFailure::SerialTxtLocked,
                                 image::SerialLockTimedOutText(reservation.LockHolder(),
                                                               system.serialLockWait.limit));
            case image::SerialReserveResult::Reserved:
                break;
        }
    }

    AppendStatusLine(app, image::SerialCounterLogText(system.serialCounter));
    AppendStatusLine(app, RomCodeLine(config.romCodeFile, app.driverFileName));
    AppendStatusLine(app, Separator());

    const platform::LocalDate today = system.host.clock.GetLocalDate();
    const image::BuiltSerial serial = image::BuildSerial(
        system.serialCounter,
        image::CalendarDate{.year = today.year, .month = today.month, .day = today.day});
    if (serial.result == image::SerialBuildResult::YearTooSmall)
        return RefuseRun(system, Kind, PreparationFailure::YearTooSmall,
                         image::YearTooSmallMessage(today.year));
    AppendStatusLine(app, image::SerialNumberLogText(config.serialGiven ? DeviceTxtSerial(config)
                                                                        : Characters(serial.text)));
    AppendStatusLine(app, Separator());

    // A record that would place anything outside the image is refused here, before the image
    // is touched and before any command reaches the device.
    const image::PersonalisationFileNames names{.romCodeFile = config.romCodeFile,
                                                .stringAddressFile = config.stringAddressFile,
                                                .bmpMapFile = config.bmpMapFile};
    if (auto refusal = image::CheckPersonalisation(firmware, record, config, bmpMapFile, names))
        return RefuseRun(system, Kind, PreparationFailure::Personalisation, *refusal);
    image::PersonaliseImage(firmware, record, config, serial.descriptor, system.bmpMapBlock,
                            bmpMapFile);

    const CompatibilityInput compatibility{.kind = firmware.bytes[0],
                                           .format = firmware.bytes[1],
                                           .hardwareVersion = SelectedHardwareVersion(system),
                                           .hardwareCodePrefix = hardwareCode};
    if (auto broken = CheckCompatibility(compatibility)) {
        ShowErrorBox(system, broken->message);
        return PreparationRefusal(Kind, PreparationFailure::Compatibility);
    }

    const engine::EngineResult result = RunEngine(system, EngineOperation::Program);
    const SerialFate fate = SerialFateOf(result);
    if (fate == SerialFate::GiveBack) {
        static_cast<void>(reservation.GiveBack());
        return FromEngine(Kind, result);
    }
    if (!reservation.Holds()) return FromEngine(Kind, result);
    reservation.Keep();
    if (fate == SerialFate::Advance) {
        image::AdvanceSerialCounter(system.serialCounter);
    } else {
        system.consumedSerial = System::ConsumedSerial{
            .serial = std::string(Characters(serial.text)), .reason = LastLine(app.statusLog)};
    }
    return FromEngine(Kind, result);
}

}  // namespace kestrix::app
