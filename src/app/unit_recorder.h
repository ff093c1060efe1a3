#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/run_result.h"

// The record of every run the flows make, as they see it: the ISP and verify flows tell a
// recorder what each run did, and the recorder keeps one row per run in the production ledger.
// The flows know nothing of how the rows are kept; a front end that keeps a ledger gives the
// System a recorder (see System::recorder), and without one the flows run exactly as before.
//
// An ISP run that takes its serial number from SERIAL.TXT reserves the number through the
// recorder (BeginReserved), so that the reservation and the unit's row are written in one
// transaction: a number that may reach a reader always has its row, and the counter and the
// rows never disagree. Every other ISP run writes its row just before the image goes out
// (BeginUnit). Both are completed by FinishUnit once the run has ended; a run that never got so
// far (refused before) and every verify run are recorded whole at their end (RecordRun).
//
// One recorder may serve several runs at once (a batch of readers, each with its own System);
// its calls are safe from several threads.
namespace kestrix::app {

// Milliseconds since 1970-01-01 00:00 UTC.
using RecordTime = std::chrono::sys_time<std::chrono::milliseconds>;

// The reader as it answered before the run, and where it is attached.
struct UnitReader {
    std::string usbPath;  // the USB path where the host tells it ("2-1"); empty elsewhere
    std::string serial;   // the serial number it reported
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string firmwareRevision;

    friend bool operator==(const UnitReader&, const UnitReader&) = default;
};

// Where the serial number in an ISP run's image comes from.
enum class UnitSerial {
    None,        // no serial number goes into the image (verify, a family without one)
    Reserved,    // reserved from SERIAL.TXT for this unit (BeginReserved)
    Configured,  // the serial string of DEVICE.TXT, the same for every reader
};

// What a run knows of its unit when it is recorded: who, with which image, which number.
struct UnitFacts {
    RunKind kind = RunKind::Program;
    RecordTime startedAt{};  // the recorder's Now() when the run began
    UnitReader reader;
    std::string imageFile;  // the ROM code file DEVICE.TXT names
    std::uint64_t imageLength = 0;
    std::string imageFileSha256;  // of the file as read; empty when it was not read
    std::string imageSentSha256;  // of the image as sent, personalised; empty before
    UnitSerial serialKind = UnitSerial::None;
    std::string serial;  // the 12 characters; with Reserved, filled in by the reservation

    friend bool operator==(const UnitFacts&, const UnitFacts&) = default;
};

// How a run ended, for its row.
struct UnitEnd {
    RunResult result;         // the typed result; its imageTransfer says whether a block was sent
    std::string failureText;  // the run's failure as it showed it (box or report line); empty
                              // after a success
    std::string imageSentSha256;  // of the image as sent, when known only after the row began
    std::chrono::milliseconds duration{0};
};

// The SERIAL.TXT step as the recorder drives it, inside its transaction.
class SerialStep {
  public:
    virtual ~SerialStep() = default;
    // Reserves the number durably and returns its 12 characters, or none when the file gave
    // none (the step keeps why, and the run refuses as it always did).
    [[nodiscard]] virtual std::optional<std::string> Reserve() = 0;
    // The row could not be written, so nothing may be sent: the number goes back.
    virtual void GiveBack() = 0;
};

enum class UnitBegun {
    Recorded,       // the row is written (with the reserved number): the run goes on
    SerialRefused,  // the step reserved no number; nothing was written
    LedgerFailed,   // the row could not be written (failure says why); any number went back
};

struct UnitBegin {
    UnitBegun result = UnitBegun::LedgerFailed;
    std::int64_t unit = 0;  // the row to finish, when Recorded
    std::string failure;    // LedgerFailed: why, naming the ledger
};

class UnitRecorder {
  public:
    virtual ~UnitRecorder() = default;

    // The time by the recorder's clock: a run takes its start and its duration from here.
    [[nodiscard]] virtual RecordTime Now() = 0;

    // An ISP run whose number comes from SERIAL.TXT: has step reserve it and writes the unit's
    // row (unfinished, with the number) in one transaction, before anything is sent.
    [[nodiscard]] virtual UnitBegin BeginReserved(const UnitFacts& facts, SerialStep& step) = 0;

    // An ISP run without a reserved number: writes its row (unfinished) before the image is
    // sent.
    [[nodiscard]] virtual UnitBegin BeginUnit(const UnitFacts& facts) = 0;

    // The end of a unit begun above. A run that sent nothing marks a reserved number returned;
    // the flow gives the number back to SERIAL.TXT only after this, so that a crash between the
    // two leaves a gap in the numbering and never a number the ledger refuses. A failure to
    // write is the recorder's to report (the run has happened; its result stands).
    virtual void FinishUnit(std::int64_t unit, const UnitEnd& end) = 0;

    // A whole run at its end: a verify run, or an ISP run refused before its unit was begun.
    virtual void RecordRun(const UnitFacts& facts, const UnitEnd& end) = 0;
};

}  // namespace kestrix::app
