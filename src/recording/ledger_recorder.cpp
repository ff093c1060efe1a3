/*
 * Turns the flows' view of a run into ledger rows. RecordOf builds the row a run opens with,
 * always marked Unfinished, and EndOf maps the end facts. BeginUnit or BeginReserved inserts that
 * row and hands back its id; FinishUnit later writes the end into the row with that id. RecordRun
 * instead writes one complete row in a single Record call. Every store call runs while holding
 * mutex_, and failures that come after a run has happened go to the warn callback instead of being
 * returned.
 */
#include "recording/ledger_recorder.h"

#include <optional>
#include <utility>

#include "ledger/ledger_time.h"

namespace kestrix::recording {

namespace {

// Both programming kinds map to Isp and both verify kinds map to Verify; a value outside the
// enumerators falls through the switch and is also recorded as Isp.
ledger::RunOperation OperationOf(app::RunKind kind) {
    switch (kind) {
        case app::RunKind::Program:
        case app::RunKind::MsProgram:
            return ledger::RunOperation::Isp;
        case app::RunKind::Verify:
        case app::RunKind::MsVerify:
            return ledger::RunOperation::Verify;
    }
    return ledger::RunOperation::Isp;
}

// A value outside the three enumerators falls through the switch and is recorded as having no
// serial origin.
ledger::SerialOrigin OriginOf(app::UnitSerial serial) {
    switch (serial) {
        case app::UnitSerial::None:
            return ledger::SerialOrigin::None;
        case app::UnitSerial::Reserved:
            return ledger::SerialOrigin::Reserved;
        case app::UnitSerial::Configured:
            return ledger::SerialOrigin::Configured;
    }
    return ledger::SerialOrigin::None;
}

// Every outcome other than Succeeded, whatever the failure, is stored as Failed.
ledger::RunOutcome OutcomeOf(app::RunOutcome outcome) {
    return outcome == app::RunOutcome::Succeeded ? ledger::RunOutcome::Passed
                                                 : ledger::RunOutcome::Failed;
}

ledger::BlockSent BlockSentOf(engine::ImageTransfer transfer) {
    return transfer == engine::ImageTransfer::BlockSent ? ledger::BlockSent::Yes
                                                        : ledger::BlockSent::No;
}

// The flow's SERIAL.TXT step as the ledger's source of a number.
class StepSource final : public ledger::SerialSource {
  public:
    // Keeps a reference, so the step must outlive the source; BeginReserved keeps both alive only
    // for the length of its own call.
    explicit StepSource(app::SerialStep& step) : step_(step) {}

    // A Reserve that yields nothing becomes a take with no number and a reason text for the store,
    // instead of an empty serial.
    ledger::SerialTake Take() override {
        std::optional<std::string> serial = step_.Reserve();
        if (!serial) return {std::nullopt, "SERIAL.TXT gave no serial number"};
        return {std::move(serial), {}};
    }
    void GiveBack() override { step_.GiveBack(); }

  private:
    app::SerialStep& step_;
};

// There are three results. A stored row gives Recorded with its id. A SerialRefused error gives
// SerialRefused with no failure text. Any other error gives LedgerFailed, with the store's message
// extended to say that nothing was programmed.
app::UnitBegin Begun(const ledger::LedgerResult<ledger::RunId>& id) {
    if (id.Ok()) return {.result = app::UnitBegun::Recorded, .unit = id.Value()};
    if (id.Error().kind == ledger::LedgerErrorKind::SerialRefused)
        return {.result = app::UnitBegun::SerialRefused};
    return {.result = app::UnitBegun::LedgerFailed,
            .failure = id.Error().message + "; nothing was programmed"};
}

}  // namespace

// The serial text is dropped when the kind is None, so any text left in facts.serial never reaches
// the row; the outcome stays Unfinished until FinishUnit updates it or RecordRun overwrites it.
ledger::RunRecord RecordOf(const app::UnitFacts& facts, const std::string& station) {
    return ledger::RunRecord{
        .startedAt = facts.startedAt,
        .station = station,
        .operation = OperationOf(facts.kind),
        .usbPath = facts.reader.usbPath,
        .reader = {.serial = facts.reader.serial,
                   .vid = facts.reader.vid,
                   .pid = facts.reader.pid,
                   .firmwareRevision = facts.reader.firmwareRevision},
        .imageFile = facts.imageFile,
        .imageLength = facts.imageLength,
        .imageFileSha256 = facts.imageFileSha256,
        .imageSentSha256 = facts.imageSentSha256,
        .serial = facts.serialKind == app::UnitSerial::None ? std::string() : facts.serial,
        .serialOrigin = OriginOf(facts.serialKind),
        .outcome = ledger::RunOutcome::Unfinished,
    };
}

ledger::RunEnd EndOf(const app::UnitEnd& end) {
    return ledger::RunEnd{.outcome = OutcomeOf(end.result.outcome),
                          .failureText = end.failureText,
                          .blockSent = BlockSentOf(end.result.imageTransfer),
                          .duration = end.duration,
                          .imageSentSha256 = end.imageSentSha256};
}

LedgerRecorder::LedgerRecorder(std::unique_ptr<ledger::LedgerStore> store,
                               RecorderSettings settings)
    : store_(std::move(store)), settings_(std::move(settings)) {}

// Uses the injected clock when one is set, so rows can carry chosen times; otherwise uses the
// ledger's own clock.
app::RecordTime LedgerRecorder::Now() {
    return settings_.clock ? settings_.clock() : ledger::LedgerNow();
}

app::UnitBegin LedgerRecorder::BeginReserved(const app::UnitFacts& facts, app::SerialStep& step) {
    // The source is built before the lock is taken. The store draws the number from it inside
    // ReserveUnit, while the lock is held, so the serial is taken and its row is inserted in one
    // hold of the mutex.
    StepSource source(step);
    const std::lock_guard lock(mutex_);
    return Begun(store_->ReserveUnit(RecordOf(facts, settings_.station), source));
}

app::UnitBegin LedgerRecorder::BeginUnit(const app::UnitFacts& facts) {
    const std::lock_guard lock(mutex_);
    return Begun(store_->Record(RecordOf(facts, settings_.station)));
}

// The lock covers only the store call; Warn runs after the lock is released, so a warn callback
// that does more work never holds up other recorder calls.
void LedgerRecorder::FinishUnit(std::int64_t unit, const app::UnitEnd& end) {
    ledger::LedgerStatus failure;
    {
        const std::lock_guard lock(mutex_);
        failure = store_->FinishUnit(unit, EndOf(end));
    }
    if (failure)
        Warn(failure->message + "; the run's end is not recorded (its row stays unfinished)");
}

// The full end is copied into the opening row so the run is written once, already finished; no
// Unfinished row is ever left behind by this path.
void LedgerRecorder::RecordRun(const app::UnitFacts& facts, const app::UnitEnd& end) {
    ledger::RunRecord record = RecordOf(facts, settings_.station);
    const ledger::RunEnd finish = EndOf(end);
    record.outcome = finish.outcome;
    record.failureText = finish.failureText;
    record.blockSent = finish.blockSent;
    record.duration = finish.duration;
    // The RunId{0} value only gives the result something to start from; it is always overwritten
    // inside the locked block.
    ledger::LedgerResult<ledger::RunId> id = ledger::RunId{0};
    {
        const std::lock_guard lock(mutex_);
        id = store_->Record(record);
    }
    if (!id.Ok()) Warn(id.Error().message + "; the run is not recorded");
}

void LedgerRecorder::Warn(const std::string& text) const {
    if (settings_.warn) settings_.warn(text);
}

// An open failure is passed up unchanged and no recorder is built; on success the recorder takes
// ownership of the store.
ledger::LedgerResult<std::unique_ptr<LedgerRecorder>> OpenLedgerRecorder(
    const std::string& location, RecorderSettings settings) {
    auto store = ledger::OpenLedger(location, ledger::LedgerOpenOptions{});
    if (!store.Ok()) return store.Error();
    return std::make_unique<LedgerRecorder>(std::move(store.Value()), std::move(settings));
}

}  // namespace kestrix::recording
