#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run_result.h"
#include "app/system.h"
#include "batch/batch_options.h"
#include "batch/reader_line.h"
#include "frontend/reader_choice.h"
#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/modules.h"
#include "platform/registry.h"

// Several readers programmed (or verified) at once: one worker thread per reader, each with its
// own dialog state (app::System, UpgradeDialog, window) and its own view of the machine, sharing
// only SERIAL.TXT, whose lock hands out every number once across threads and processes.
namespace kestrix::batch {

// What one worker reaches of the machine. The simulated host gives every worker the same
// (thread-safe) machine; the real host gives each its own host object, so that no call of one
// reader waits for another's.
class ReaderMachine {
  public:
    virtual ~ReaderMachine() = default;
    [[nodiscard]] virtual platform::Kernel& Kernel() = 0;
    [[nodiscard]] virtual platform::Registry& Registry() = 0;
    [[nodiscard]] virtual platform::Modules& Modules() = 0;
    [[nodiscard]] virtual platform::Clock& Clock() = 0;
    [[nodiscard]] virtual platform::AddressSpace& Memory() = 0;
};

struct BatchTarget {
    std::string name;  // as lines and events name it: the USB path, else the drive letter
    frontend::ReaderEntry entry;
};

using MachineFactory = std::function<std::unique_ptr<ReaderMachine>(const BatchTarget&)>;

struct BatchSettings {
    BatchCommand command = BatchCommand::Isp;
    std::filesystem::path workDir = ".";
    std::chrono::milliseconds timeout = DefaultReaderTimeout;
    std::chrono::milliseconds lockTimeout = std::chrono::seconds(120);
    bool trace = false;  // record each reader's calls (TraceOf)
    // Where every reader's run is recorded (shared, safe from several threads); none: not.
    app::UnitRecorder* recorder = nullptr;
};

struct ReaderReport {
    std::string reader;
    ReaderPhase phase = ReaderPhase::Waiting;
    std::string failure;  // Failed, TimedOut: why, in the tool's own words where it gave them
    std::string serial;   // the serial number the ISP run put into the image, if it got so far
    std::optional<app::RunResult> run;
    // A failed (or timed out) ISP run whose image reached the reader used up this number.
    std::optional<std::string> consumedSerial;
    std::chrono::milliseconds duration{0};
};

// What a front end hears of a batch. The reader calls come from the workers' threads (and, for a
// reader whose time ran out, from the batch's own); a listener guards its own state.
class BatchListener {
  public:
    virtual ~BatchListener() = default;
    virtual void OnStarted(std::size_t /*reader*/, const ReaderLine& /*line*/) {}
    // The reader's bar moved by at least a per cent, or its status text changed.
    virtual void OnProgress(std::size_t /*reader*/, const ReaderLine& /*line*/) {}
    virtual void OnMessageBox(std::size_t /*reader*/, const std::string& /*text*/) {}
    virtual void OnNotice(std::size_t /*reader*/, const std::string& /*text*/) {}
    // Once per reader.
    virtual void OnFinished(std::size_t /*reader*/, const ReaderReport& /*report*/) {}
    // From the batch's thread, about ten times a second while readers run.
    virtual void OnTick() {}
};

class Batch {
  public:
    Batch(std::vector<BatchTarget> targets, MachineFactory factory, BatchSettings settings);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Runs every reader and returns when each has ended, one report per target in order. A
    // reader past its time is reported as timed out at once; its worker is cancelled (every
    // further call of it to the machine fails) and joined before Run returns.
    [[nodiscard]] std::vector<ReaderReport> Run(BatchListener& listener);

    // After Run: a reader's dialog state, and its trace lines (JSON, each with "reader").
    [[nodiscard]] const app::System& SystemOf(std::size_t reader) const;
    [[nodiscard]] std::string TraceOf(std::size_t reader) const;

  private:
    struct Worker;
    void RunWorker(Worker& worker, std::size_t index, BatchListener& listener);
    void Finish(Worker& worker, std::size_t index, BatchListener& listener, ReaderReport report);

    BatchSettings settings_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

// The number the ISP report shows after "SERIAL NUMBER: ", empty when it shows none.
[[nodiscard]] std::string ReportedSerial(const std::string& statusLog);

}  // namespace kestrix::batch
