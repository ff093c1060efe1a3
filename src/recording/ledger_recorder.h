#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/unit_recorder.h"
#include "ledger/ledger_store.h"
#include "ledger/open_ledger.h"

// The flows' recorder kept in the production ledger: each run the ISP and verify flows tell it
// becomes one row of a LedgerStore, and an ISP run's SERIAL.TXT step is the ledger's serial
// source, so that the number and its row are committed together. The flows (src/app) know the
// recorder only by its interface; this library is the one place that joins them to the ledger.
namespace kestrix::recording {

struct RecorderSettings {
    std::string station;  // the bench's name, in every row
    // Told a row that could not be written after its run had happened (the run's result stands).
    std::function<void(const std::string&)> warn;
    // The clock of the rows; the system clock when empty.
    std::function<app::RecordTime()> clock;
};

class LedgerRecorder final : public app::UnitRecorder {
  public:
    LedgerRecorder(std::unique_ptr<ledger::LedgerStore> store, RecorderSettings settings);

    app::RecordTime Now() override;
    app::UnitBegin BeginReserved(const app::UnitFacts& facts, app::SerialStep& step) override;
    app::UnitBegin BeginUnit(const app::UnitFacts& facts) override;
    void FinishUnit(std::int64_t unit, const app::UnitEnd& end) override;
    void RecordRun(const app::UnitFacts& facts, const app::UnitEnd& end) override;

    [[nodiscard]] ledger::LedgerStore& Store() { return *store_; }

  private:
    void Warn(const std::string& text) const;

    std::unique_ptr<ledger::LedgerStore> store_;
    RecorderSettings settings_;
    std::mutex mutex_;  // one store, one connection: one call at a time
};

// The row a run begins with, and the end written into it (exposed for the tests).
[[nodiscard]] ledger::RunRecord RecordOf(const app::UnitFacts& facts, const std::string& station);
[[nodiscard]] ledger::RunEnd EndOf(const app::UnitEnd& end);

// Opens the ledger at location (a file, or a server's address where the build has one) for
// recording, and the recorder around it.
[[nodiscard]] ledger::LedgerResult<std::unique_ptr<LedgerRecorder>> OpenLedgerRecorder(
    const std::string& location, RecorderSettings settings);

}  // namespace kestrix::recording
