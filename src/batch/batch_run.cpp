/*
 * Runs one command on several readers at once. Each Worker owns its machine, a ReaderKernel
 * limited to its reader's drive letters, and its own Host, System and UpgradeDialog, and runs them
 * on a thread of its own. Run starts every thread at one shared start time, then checks every 100
 * ms, or sooner when a worker ends, and cancels any worker past its deadline, reporting it as
 * timed out. Finish lets exactly one report through per worker, whether the worker or the timeout
 * gets there first. Progress and message boxes flow from each worker's window observer to the
 * listener, with a per-worker mutex between the worker thread and Run.
 */
#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "app/upgrade_dialog.h"
#include "batch/reader_kernel.h"
#include "frontend/exit_codes.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/window_model.h"
#include "trace/tracing_host.h"

namespace kestrix::batch {

namespace {

using Clock = std::chrono::steady_clock;

// The tool's standard output of one reader: kept, never mixed with another's.
class KeptConsole : public platform::Console {
  public:
    void WriteStdout(std::string_view text) override { text_ += text; }

  private:
    std::string text_;
};

// Trailing newlines are skipped before the search: "a\nb\n\n" gives "b", and empty or all-newline
// text gives "".
std::string LastLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return start == std::string::npos ? text.substr(0, end)
                                      : text.substr(start + 1, end - start - 1);
}

// A message box's text on one line.
std::string OneLine(std::string text) {
    // CR and LF both become spaces and trailing spaces are cut, so "Done\r\n" gives "Done" and
    // text of only blanks gives "".
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    const auto last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// An empty or inverted range gives 0; otherwise the position is clamped and truncated, so low 0,
// high 200, position 50 gives 25.
int Percent(const ReaderLine& line) {
    if (line.high <= line.low) return 0;
    return (std::clamp(line.position, line.low, line.high) - line.low) * 100 /
           (line.high - line.low);
}

}  // namespace

// Takes the last label in the log up to its line end, or to the end of the log, and drops NUL
// bytes; "SERIAL NUMBER: A12\nOK" gives "A12", no label gives "".
std::string ReportedSerial(const std::string& statusLog) {
    constexpr std::string_view Label = "SERIAL NUMBER: ";
    const std::size_t at = statusLog.rfind(Label);
    if (at == std::string::npos) return {};
    const std::size_t start = at + Label.size();
    const std::size_t end = statusLog.find('\n', start);
    std::string serial = statusLog.substr(start, end == std::string::npos ? end : end - start);
    serial.erase(std::remove(serial.begin(), serial.end(), '\0'), serial.end());
    return serial;
}

// Members are destroyed in reverse order, so dialog, system and host go before the window,
// console, tracing, kernel and machine they refer to.
struct Batch::Worker {
    BatchTarget target;
    std::unique_ptr<ReaderMachine> machine;
    std::unique_ptr<ReaderKernel> kernel;
    std::ostringstream trace;
    std::optional<trace::TracingHost> tracing;
    KeptConsole console;
    platform::WindowModel window;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<app::System> system;
    std::unique_ptr<app::UpgradeDialog> dialog;

    Clock::time_point start;
    Clock::time_point deadline;
    std::mutex mutex;  // guards line and report
    ReaderLine line;
    ReaderReport report;
    // `ended` is set by the thread wrapper in Run after RunWorker returns; `finished` by Finish,
    // which may happen first on a timeout.
    std::atomic<bool> ended{false};     // the worker's thread has returned from its run
    std::atomic<bool> finished{false};  // OnFinished was called
    std::thread thread;
};

// Names go into line and report at once so OnStarted and a timeout report carry them; the target
// is moved only after its letters are read.
Batch::Batch(std::vector<BatchTarget> targets, MachineFactory factory, BatchSettings settings)
    : settings_(std::move(settings)) {
    for (BatchTarget& target : targets) {
        auto worker = std::make_unique<Worker>();
        worker->machine = factory(target);
        const std::set<char> letters(target.entry.letters.begin(), target.entry.letters.end());
        worker->kernel = std::make_unique<ReaderKernel>(worker->machine->Kernel(), letters);
        worker->line.reader = target.name;
        worker->report.reader = target.name;
        worker->target = std::move(target);
        workers_.push_back(std::move(worker));
    }
}

// Every kernel is cancelled before joining so a worker still running lets go; threads are not
// joinable when Run was never called.
Batch::~Batch() {
    for (const auto& worker : workers_) {
        worker->kernel->Cancel();
        if (worker->thread.joinable()) worker->thread.join();
    }
}

// `system` is created by RunWorker, so this is only meaningful after Run; at() throws for an index
// past the targets.
const app::System& Batch::SystemOf(std::size_t reader) const {
    return *workers_.at(reader)->system;
}

// Lines that do not parse as a JSON object are dropped; the rest get a "reader" field and are
// dumped with invalid UTF-8 replaced rather than thrown on.
std::string Batch::TraceOf(std::size_t reader) const {
    const Worker& worker = *workers_.at(reader);
    std::istringstream lines(worker.trace.str());
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) continue;
        record["reader"] = worker.target.name;
        result += record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return result;
}

void Batch::Finish(Worker& worker, std::size_t index, BatchListener& listener,
                   ReaderReport report) {
    // exchange lets only the first caller, worker or timeout, record a report and call OnFinished.
    if (worker.finished.exchange(true)) return;
    report.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - worker.start);
    {
        std::lock_guard lock(worker.mutex);
        worker.report = report;
        worker.line.phase = report.phase;
        // A success shows "serial X" when a serial was read and nothing otherwise; any other phase
        // shows the failure text.
        worker.line.detail = report.phase == ReaderPhase::Succeeded
                                 ? (report.serial.empty() ? "" : "serial " + report.serial)
                                 : report.failure;
    }
    // Called outside the lock so a listener may read the line without deadlocking.
    listener.OnFinished(index, report);
}

void Batch::RunWorker(Worker& worker, std::size_t index, BatchListener& listener) {
    platform::Kernel* kernel = worker.kernel.get();
    platform::Registry* registry = &worker.machine->Registry();
    platform::Modules* modules = &worker.machine->Modules();
    // With tracing on, kernel, registry and modules go through the tracing wrapper; the clock and
    // memory are used directly.
    if (settings_.trace) {
        worker.tracing.emplace(*kernel, *registry, *modules, worker.trace);
        kernel = &worker.tracing->Kernel();
        registry = &worker.tracing->Registry();
        modules = &worker.tracing->Modules();
    }
    worker.host.reset(new platform::Host{*kernel, *registry, *modules, worker.machine->Clock(),
                                         worker.console, worker.window, worker.machine->Memory()});
    worker.system = std::make_unique<app::System>(*worker.host, settings_.workDir);
    worker.system->serialLockWait.limit = settings_.lockTimeout;
    worker.system->recorder = settings_.recorder;
    // Lock waits for the shared serial file are passed on as notices for this reader.
    worker.system->serialLockWait.onWaiting = [&listener, index](const std::string& text) {
        listener.OnNotice(index, text);
    };
    worker.dialog = std::make_unique<app::UpgradeDialog>(*worker.system);

    std::optional<std::string> firstBox;
    // The observer captures `firstBox`, `report` and the listener by reference, which is why it is
    // cleared before RunWorker returns.
    worker.window.SetObserver([&](const platform::WindowEvent& event) {
        using Kind = platform::WindowEvent::Kind;
        if (event.kind == Kind::MessageBox) {
            // Only the first box is kept as the failure reason; every box is still passed on.
            if (!firstBox) firstBox = OneLine(event.text);
            listener.OnMessageBox(index, event.text);
            return;
        }
        ReaderLine line;
        {
            std::lock_guard lock(worker.mutex);
            const int before = Percent(worker.line);
            const std::string detailBefore = worker.line.detail;
            if (event.kind == Kind::Progress) {
                if (event.op == "range") {
                    worker.line.low = event.low;
                    worker.line.high = event.high;
                    worker.line.position = event.low;
                } else if (event.op == "stepit") {
                    worker.line.position = event.position;
                }
            } else if (event.kind == Kind::SetText && event.dialog == platform::StatusDialogId) {
                worker.line.detail = OneLine(event.text);
            } else {
                return;
            }
            // The listener hears only when the whole percent or the status text changes, so many
            // small steps cost one call.
            if (Percent(worker.line) == before && worker.line.detail == detailBefore) return;
            line = worker.line;
        }
        // The copied line is sent after the lock is released.
        listener.OnProgress(index, line);
    });

    ReaderReport report;
    report.reader = worker.target.name;
    const auto fail = [&](std::string why) {
        report.phase = ReaderPhase::Failed;
        report.failure = std::move(why);
    };
    app::UpgradeDialog& dialog = *worker.dialog;
    app::System& system = *worker.system;
    if (!dialog.OnInitDialog()) {
        fail("the tool refused the system at start-up");
    } else if (system.device.table.deviceCount == 0) {
        fail("the reader was not found (unplugged?)");
    } else {
        // `firstBox` is reset after enabling ISP so only boxes raised by the command itself
        // explain a failure.
        dialog.OnIspEna();
        firstBox.reset();
        if (settings_.command == BatchCommand::Isp)
            dialog.OnIsp();
        else
            dialog.OnVerify();
        report.run = dialog.LastRun();
        if (settings_.command == BatchCommand::Isp)
            report.serial = ReportedSerial(system.app.statusLog);
        if (frontend::CommandExitCode(report.run) == frontend::ExitOk) {
            report.phase = ReaderPhase::Succeeded;
        } else {
            // The first message box is preferred; otherwise the last status line, and a generic
            // text when both are empty.
            std::string why = firstBox ? *firstBox : OneLine(LastLine(system.app.statusLog));
            fail(why.empty() ? "the command did not succeed" : why);
        }
        if (system.consumedSerial) report.consumedSerial = system.consumedSerial->serial;
    }
    if (worker.tracing) worker.tracing->Finish();
    worker.window.SetObserver({});
    // A cancelled worker was already reported as timed out by Run; only the serial it used up and
    // its run result are merged into that report.
    if (worker.kernel->Cancelled()) {
        // Its time ran out: reported as timed out already; what it used up is added to that.
        std::lock_guard lock(worker.mutex);
        worker.report.consumedSerial = report.consumedSerial;
        worker.report.run = report.run;
        return;
    }
    Finish(worker, index, listener, std::move(report));
}

std::vector<ReaderReport> Batch::Run(BatchListener& listener) {
    std::mutex endedMutex;
    std::condition_variable endedSignal;
    // One start time for every worker, so all deadlines are start plus the same timeout.
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        Worker& worker = *workers_[i];
        worker.start = start;
        worker.deadline = start + settings_.timeout;
        {
            std::lock_guard lock(worker.mutex);
            worker.line.phase = ReaderPhase::Running;
        }
        listener.OnStarted(i, worker.line);
        // The lambda captures Run's locals by reference; they stay alive because every thread is
        // joined before Run returns.
        worker.thread = std::thread([this, &worker, i, &listener, &endedMutex, &endedSignal] {
            RunWorker(worker, i, listener);
            {
                // Setting `ended` under the mutex before notifying means the wait below cannot
                // miss the signal.
                std::lock_guard lock(endedMutex);
                worker.ended = true;
            }
            endedSignal.notify_all();
        });
    }
    const auto secondsText = [](std::chrono::milliseconds time) {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
    };
    for (;;) {
        bool allEnded = true;
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& worker = *workers_[i];
            if (worker.ended) continue;
            allEnded = false;
            // Checking Cancelled stops a second cancel and a second report while a timed-out
            // thread is still winding down.
            if (Clock::now() >= worker.deadline && !worker.kernel->Cancelled()) {
                worker.kernel->Cancel();
                ReaderReport report;
                report.reader = worker.target.name;
                report.phase = ReaderPhase::TimedOut;
                // A 180 s timeout reads "no answer within 180 s".
                report.failure = "no answer within " + secondsText(settings_.timeout) + " s";
                Finish(worker, i, listener, std::move(report));
            }
        }
        if (allEnded) break;
        listener.OnTick();
        std::unique_lock lock(endedMutex);
        // Wakes when a worker ends or after 100 ms, which bounds how late a deadline is noticed
        // and how often OnTick runs.
        endedSignal.wait_for(lock, std::chrono::milliseconds(100));
    }
    std::vector<ReaderReport> reports;
    // Reports are collected in target order, after each thread is joined, so nothing still writes
    // them.
    for (const auto& worker : workers_) {
        worker->thread.join();
        std::lock_guard lock(worker->mutex);
        reports.push_back(worker->report);
    }
    listener.OnTick();
    return reports;
}

}  // namespace kestrix::batch
