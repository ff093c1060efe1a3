#include <cstdint>
#include <filesystem>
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
#include "app/unit_facts.h"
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

// The characters up to the first zero byte (a shorter DEVICE.TXT serial leaves zeros).
[[nodiscard]] std::string TextUpToZero(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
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

// One ISP run's unit: what the ledger is told of it, its number's reservation, the ledger row
// begun for it and what becomes of the number once the run has ended.
struct IspUnit {
    UnitFacts facts;
    image::SerialReservation reservation;
    std::optional<std::int64_t> row;
    SerialFate fate = SerialFate::GiveBack;  // nothing sent until the engine says otherwise
    std::string serial;                      // the 12 characters put into the image
    bool serverNumber = false;               // the number came from a ledger server's counter
    bool unrecorded = false;                 // the ledger refused the row: nothing to record
};

// The SERIAL.TXT step run by the recorder inside its transaction: reserves the number and
// names the serial it makes today.
class ReservationStep final : public SerialStep {
  public:
    ReservationStep(System& system, const std::filesystem::path& serialTxt,
                    const image::CalendarDate& today, image::SerialReservation& reservation)
        : system_(system), serialTxt_(serialTxt), today_(today), reservation_(reservation) {}

    std::optional<std::string> Reserve() override {
        reservation_ = image::SerialReservation::Reserve(
            serialTxt_, system_.serialCounter, image::SerialUse::Reserve, LockWaitFor(system_));
        if (reservation_.Result() != image::SerialReserveResult::Reserved) return std::nullopt;
        const image::BuiltSerial serial = image::BuildSerial(system_.serialCounter, today_);
        if (serial.result != image::SerialBuildResult::Built) {
            // The run refuses the year right after; no row for a number no image gets.
            static_cast<void>(reservation_.GiveBack());
            return std::nullopt;
        }
        return std::string(Characters(serial.text));
    }

    void GiveBack() override { static_cast<void>(reservation_.GiveBack()); }

    // A server's counter: SERIAL.TXT is read and checked under its lock, never advanced here.
    std::optional<StationCounter> ReadCounter() override {
        reservation_ = image::SerialReservation::Reserve(
            serialTxt_, system_.serialCounter, image::SerialUse::ReadOnly, LockWaitFor(system_));
        if (reservation_.Result() != image::SerialReserveResult::Reserved) return std::nullopt;
        const image::SerialCounter& counter = system_.serialCounter;
        return StationCounter{.cem = counter.CEM, .pc = counter.PC, .cnt = counter.CNT};
    }

    std::optional<std::string> UseCounter(std::uint32_t cnt) override {
        system_.serialCounter.CNT = cnt;
        fromServer_ = true;
        const image::BuiltSerial serial = image::BuildSerial(system_.serialCounter, today_);
        if (serial.result != image::SerialBuildResult::Built) return std::nullopt;
        return std::string(Characters(serial.text));
    }

    // After the server's transaction: SERIAL.TXT shows the number after the one reserved, for
    // the people and tools that read it (the server's counter stays the one that counts, so a
    // file that cannot be written stops nothing).
    [[nodiscard]] bool FromServer() const { return fromServer_; }

    void ShowServerCounter() const {
        if (!fromServer_) return;
        image::SerialCounter next = system_.serialCounter;
        image::AdvanceSerialCounter(next);
        static_cast<void>(image::SaveSerialFile(serialTxt_, next));
    }

  private:
    System& system_;
    const std::filesystem::path& serialTxt_;
    image::CalendarDate today_;
    image::SerialReservation& reservation_;
    bool fromServer_ = false;  // the number came from a server's counter (UseCounter)
};

// No image goes to a reader whose row could not be written.
[[nodiscard]] RunResult RefuseUnrecorded(System& system, IspUnit& unit,
                                         const std::string& failure) {
    unit.unrecorded = true;
    ShowErrorBox(system, failure);
    return PreparationRefusal(Kind, PreparationFailure::LedgerNotWritten);
}

// The run up to the engine's end. Every way out leaves the number's fate to RunIspFlow, which
// tells the ledger first and then settles SERIAL.TXT.
[[nodiscard]] RunResult ProgramUnit(System& system, IspUnit& unit) {
    core::AppState& app = system.app;
    const image::DeviceConfig& config = system.deviceConfig;
    image::FirmwareImage& firmware = system.firmwareImage;
    UnitRecorder* recorder = system.recorder;
    UnitFacts& facts = unit.facts;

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
    facts.imageFile = config.romCodeFile;
    if (auto failure = LoadRomCodeFile(system.workDir, config.romCodeFile, firmware))
        return RefuseRun(system, Kind, PreparationFailure::RomCodeFile, failure->boxText,
                         failure->logText);
    if (recorder) {
        facts.imageLength = firmware.length;
        facts.imageFileSha256 = ImageSha256(firmware);
    }
    const platform::LocalDate localDate = system.host.clock.GetLocalDate();
    const image::CalendarDate today{
        .year = localDate.year, .month = localDate.month, .day = localDate.day};

    // The number this run puts into the image is taken from SERIAL.TXT and the file advanced
    // past it now, before anything reaches the device; it is given back on every way out of the
    // run until an image block has been sent. With a ledger, the reservation and the unit's row
    // are written in one transaction.
    image::SerialReservation& reservation = unit.reservation;
    if (family != HardwareFamily::NoSerial) {
        const image::FolderEntry serialTxt =
            image::FindFolderEntry(system.workDir, image::SerialTxtFileName);
        const image::SerialUse use =
            config.serialGiven ? image::SerialUse::ReadOnly : image::SerialUse::Reserve;
        if (recorder && use == image::SerialUse::Reserve) {
            ReservationStep step(system, serialTxt.path, today, reservation);
            facts.serialKind = UnitSerial::Reserved;
            const UnitBegin begin = recorder->BeginReserved(facts, step);
            facts.serialKind = UnitSerial::None;
            switch (begin.result) {
                case UnitBegun::Recorded:
                    unit.row = begin.unit;
                    facts.serialKind = UnitSerial::Reserved;
                    unit.serverNumber = step.FromServer();
                    step.ShowServerCounter();
                    break;
                case UnitBegun::SerialRefused:
                    break;  // the reservation's result says why, as without a ledger
                case UnitBegun::LedgerFailed:
                    return RefuseUnrecorded(system, unit, begin.failure);
            }
        } else {
            reservation = image::SerialReservation::Reserve(serialTxt.path, system.serialCounter,
                                                            use, LockWaitFor(system));
        }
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

    const image::BuiltSerial serial = image::BuildSerial(system.serialCounter, today);
    if (serial.result == image::SerialBuildResult::YearTooSmall)
        return RefuseRun(system, Kind, PreparationFailure::YearTooSmall,
                         image::YearTooSmallMessage(today.year));
    unit.serial = std::string(Characters(serial.text));
    if (family != HardwareFamily::NoSerial && config.serialGiven) {
        facts.serialKind = UnitSerial::Configured;
        facts.serial = TextUpToZero(DeviceTxtSerial(config));
    } else if (unit.row) {
        facts.serial = unit.serial;
    }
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

    // The unit's row is written before any byte of the image goes out.
    if (recorder) {
        facts.imageSentSha256 = ImageSha256(firmware);
        if (!unit.row) {
            const UnitBegin begin = recorder->BeginUnit(facts);
            if (begin.result != UnitBegun::Recorded)
                return RefuseUnrecorded(system, unit, begin.failure);
            unit.row = begin.unit;
        }
    }

    const engine::EngineResult result = RunEngine(system, EngineOperation::Program);
    unit.fate = SerialFateOf(result);
    return FromEngine(Kind, result);
}

// What becomes of the reserved number: given back when nothing was sent, else kept; after a
// success the counter in memory moves past it, after a failure the number is used up. A
// server's counter moved past the number in its own transaction: only a failure is told.
void SettleSerial(System& system, IspUnit& unit) {
    if (unit.fate == SerialFate::GiveBack) {
        static_cast<void>(unit.reservation.GiveBack());
        return;
    }
    if (unit.reservation.Holds()) {
        unit.reservation.Keep();
    } else if (!unit.serverNumber) {
        return;
    }
    if (unit.fate == SerialFate::Advance) {
        if (!unit.serverNumber) image::AdvanceSerialCounter(system.serialCounter);
    } else {
        system.consumedSerial =
            System::ConsumedSerial{.serial = unit.serial, .reason = LastLine(system.app.statusLog)};
    }
}

}  // namespace

RunResult RunIspFlow(System& system) {
    system.consumedSerial.reset();
    system.runErrorText.clear();
    IspUnit unit;
    UnitRecorder* recorder = system.recorder;
    if (recorder) {
        unit.facts.startedAt = recorder->Now();
        unit.facts.reader = SelectedReader(system);
    }
    const RunResult result = ProgramUnit(system, unit);
    // The ledger hears the end first, so that a number given back below is marked returned
    // before the counter may hand it out again.
    if (recorder && unit.row) {
        recorder->FinishUnit(*unit.row,
                             UnitEnd{.result = result,
                                     .failureText = FailureTextOf(system, result),
                                     .imageSentSha256 = unit.facts.imageSentSha256,
                                     .duration = recorder->Now() - unit.facts.startedAt});
    } else if (!unit.unrecorded) {
        RecordWholeRun(system, unit.facts, result);
    }
    SettleSerial(system, unit);
    return result;
}

}  // namespace kestrix::app
