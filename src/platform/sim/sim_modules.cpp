/*
 * Simulates the WNASPI32 library for the simulated host: loading and freeing it, resolving its two
 * entry points to fixed addresses, and running SendASPI32Command requests asynchronously. A sent
 * request is recorded under mutex_, marked pending, and queued under queueMutex_. It completes
 * only once released: by the sender's sleeps (CompleteOnSleep), by free-running mode, or by
 * WaitForAspiIdle. Released requests run in queue order, either on the sleeping thread or on a
 * completion thread started when first needed, depending on the completion mode. inFlight_ counts
 * requests queued or running, and released_ counts the leading queued requests that may run.
 */
#include "platform/sim/sim_host.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "core/byte_order.h"
#include "platform/aspi_layout.h"
#include "platform/pass_through_layout.h"
#include "platform/sim/published_keys.h"
#include "platform/sim/request_paths.h"
#include "platform/sim/upper_case.h"
#include "reader/hex_text.h"

namespace kestrix::sim {

namespace {

// Fixed values are handed out as the module handle and the entry addresses. The calls below
// recognise the library and its entries only by comparing against them.
constexpr platform::ModuleHandle AspiModule = 0x10000000u;
constexpr platform::ProcAddress SupportInfoEntry = 0x10001000u;
constexpr platform::ProcAddress SendCommandEntry = 0x10002000u;

// Requests seen by a long run are not all kept.
constexpr std::size_t MaxAspiRecords = 1000;

// How many bytes are pinned from `address` on, found by probing the address space.
std::size_t PinnedBytesAt(const platform::AddressSpace& memory, std::uint32_t address) {
    // Binary search over lengths 0 to 16 MiB for the longest readable run, assuming that if n
    // bytes resolve then every shorter run does too. Rounding the midpoint up keeps the loop
    // moving: with low 4 and high 5, middle is 5, and the loop ends at 5 or 4.
    std::size_t low = 0;
    std::size_t high = std::size_t{1} << 24;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (memory.ResolveForReading(address, middle).empty()) {
            high = middle - 1;
        } else {
            low = middle;
        }
    }
    return low;
}

}  // namespace

// Modules -----------------------------------------------------------------------------------

bool SimHost::AspiLoaded() const {
    // Needs an outstanding LoadLibraryA reference and a world library that is not Missing. Every
    // caller here holds mutex_.
    return libraryReferences_ > 0 && machine_.GetWorld().aspi &&
           machine_.GetWorld().aspi->library != AspiLibrary::Missing;
}

platform::ModuleHandle SimHost::LoadLibraryA(std::string_view name) {
    std::lock_guard lock(mutex_);
    // The match ignores case and the extension: "wnaspi32.dll" and "WNASPI32" both become
    // "WNASPI32".
    std::string upper = Upper(name);
    if (upper.ends_with(".DLL")) upper.resize(upper.size() - 4);
    const auto& aspi = machine_.GetWorld().aspi;
    // Any other name, or a world without a usable library, fails with a null handle and takes no
    // reference.
    if (upper != "WNASPI32" || !aspi || aspi->library == AspiLibrary::Missing) return 0;
    // Every load returns the same handle and adds one reference, which FreeLibrary takes back.
    // libraryLoads_ is never decremented here.
    ++libraryReferences_;
    ++libraryLoads_;
    return AspiModule;
}

platform::ProcAddress SimHost::GetProcAddress(platform::ModuleHandle module,
                                              std::string_view name) {
    std::lock_guard lock(mutex_);
    // Entry names compare exactly, unlike the module name. A library variant lacking an entry
    // yields 0 for that name.
    if (module != AspiModule || !AspiLoaded()) return 0;
    const AspiLibrary library = machine_.GetWorld().aspi->library;
    if (name == "GetASPI32SupportInfo" && library != AspiLibrary::NoGetSupportInfo)
        return SupportInfoEntry;
    if (name == "SendASPI32Command" && library != AspiLibrary::NoSendCommand)
        return SendCommandEntry;
    return 0;
}

bool SimHost::FreeLibrary(platform::ModuleHandle module) {
    std::lock_guard lock(mutex_);
    // Freeing more often than loading is refused and reported through Reject, and the count stays
    // at zero.
    if (module != AspiModule || libraryReferences_ == 0) {
        machine_.Reject("FreeLibrary of module " + std::to_string(module) +
                        ", which is not loaded");
        return false;
    }
    --libraryReferences_;
    return true;
}

std::uint32_t SimHost::CallGetAspi32SupportInfo(platform::ProcAddress entry) {
    std::lock_guard lock(mutex_);
    if (entry != SupportInfoEntry || !AspiLoaded() ||
        machine_.GetWorld().aspi->library == AspiLibrary::NoGetSupportInfo) {
        machine_.Reject("GetASPI32SupportInfo called through an entry that is not loaded");
        return 0;
    }
    const AspiConfig& config = *machine_.GetWorld().aspi;
    // The adapter count goes in the low byte and the status in the next: 2 adapters with status 1
    // give 0x0102.
    return std::uint32_t{config.adapters} | std::uint32_t{config.status} << 8;
}

std::uint32_t SimHost::CallSendAspi32Command(platform::ProcAddress entry,
                                             std::span<std::uint8_t> requestBlock,
                                             platform::AspiPostRoutine postRoutine) {
    namespace layout = platform::aspi;
    // valid is decided under mutex_, but the job is queued only after that lock is released.
    // Enqueue takes queueMutex_ and may start the worker.
    bool valid = true;
    std::optional<std::size_t> record;
    {
        std::lock_guard lock(mutex_);
        if (entry != SendCommandEntry || !AspiLoaded() ||
            machine_.GetWorld().aspi->library == AspiLibrary::NoSendCommand) {
            machine_.Reject("SendASPI32Command called through an entry that is not loaded");
            valid = false;
        }
        const AspiConfig* config = machine_.GetWorld().aspi ? &*machine_.GetWorld().aspi : nullptr;
        // When refuseInvalidAdapter is set, an adapter byte at or above the configured count is
        // refused synchronously, e.g. adapter 1 with 1 adapter. The request is recorded as not
        // posted and is never queued.
        if (valid && config && config->refuseInvalidAdapter &&
            requestBlock.size() > layout::AdapterOffset &&
            requestBlock[layout::AdapterOffset] >= config->adapters) {
            // Like ASPI managers that check the adapter before queueing: refused at once and
            // never posted.
            (void)RecordRequest(requestBlock, false);
            requestBlock[layout::StatusOffset] = layout::StatusInvalidAdapter;
            return layout::StatusInvalidAdapter;
        }
        // The request is recorded before its status byte is overwritten with pending, so the
        // record holds the block as the caller filled it.
        record = RecordRequest(requestBlock, true);
    }
    if (requestBlock.size() > layout::StatusOffset)
        requestBlock[layout::StatusOffset] = layout::StatusPending;
    // Even a refused request completes through its post routine, so that a caller waiting
    // for it does not wait for ever.
    Enqueue({requestBlock, std::move(postRoutine), valid, 0, record});
    return layout::StatusPending;
}

std::optional<std::size_t> SimHost::RecordRequest(std::span<const std::uint8_t> block,
                                                  bool posted) {
    // Called with mutex_ held. Past the cap nothing is stored and the job carries no index, so
    // RunAspiJob writes no release flag for it.
    if (aspiRequests_.size() >= MaxAspiRecords) return std::nullopt;
    namespace layout = platform::aspi;
    AspiRequestRecord record;
    // Blocks longer than the record's fixed array are cut. Shorter ones leave the rest of the
    // array with its initial contents.
    std::copy_n(block.begin(), std::min(block.size(), record.block.size()), record.block.begin());
    // Only a block long enough to hold the little-endian buffer address gets its buffer captured.
    // The record stores the pinned length, a copy of the bytes sent, and whether the buffer can be
    // read but not written.
    if (block.size() >= layout::BufferAddressOffset + 4) {
        const std::uint32_t address = core::GetLe32(block, layout::BufferAddressOffset);
        record.bufferBytes = PinnedBytesAt(memory_, address);
        const auto data = memory_.ResolveForReading(address, record.bufferBytes);
        record.dataOut.assign(data.begin(), data.end());
        record.bufferReadOnly = !data.empty() && memory_.Resolve(address, 1).empty();
    }
    record.posted = posted;
    aspiRequests_.push_back(std::move(record));
    // The returned index into aspiRequests_ is what completion uses to update this record.
    return aspiRequests_.size() - 1;
}

void SimHost::Enqueue(AspiJob job) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(job));
        // inFlight_ covers the job until it has fully run, and WaitForAspiIdle waits for it to
        // reach zero.
        ++inFlight_;
        // In free-running mode each job is released as it is queued, so nothing waits for a sleep.
        if (freeRunning_) ++released_;
        // The completion thread is started on first need and then kept. While the caller completes
        // requests, no thread is started.
        if (!CompletesOnCaller() && !worker_.joinable())
            worker_ = std::thread([this] { AspiWorker(); });
    }
    queueChanged_.notify_all();
}

bool SimHost::CompletesOnCaller() const {
    // A free-running library completes without any caller releasing its requests, so it
    // keeps its completion thread.
    return completion_ == AspiCompletion::SleepingCaller && !freeRunning_;
}

// Completes one request: executes the command, leaves the status in the block, then calls the
// post routine and notes whether that released the buffer.
void SimHost::RunAspiJob(AspiJob& job) {
    {
        // Execution and the status write happen under mutex_, while the post routine below runs
        // with neither lock held.
        std::lock_guard lock(mutex_);
        if (job.valid) {
            ExecuteAspiRequest(machine_, job.block);
        } else if (job.block.size() > platform::aspi::StatusOffset) {
            // A request sent through an entry that was not loaded still gets a final status here:
            // invalid command.
            job.block[platform::aspi::StatusOffset] = platform::aspi::StatusInvalidCommand;
        }
    }
    // The post routine may free the block; its buffer address is read before.
    std::optional<std::uint32_t> address;
    if (job.block.size() >= platform::aspi::BufferAddressOffset + 4)
        address = core::GetLe32(job.block, platform::aspi::BufferAddressOffset);
    if (job.post) job.post(job.block);
    if (job.record) {
        std::lock_guard lock(mutex_);
        // The buffer counts as released when the block held no address, or when its first byte no
        // longer resolves after the post routine ran.
        aspiRequests_[*job.record].bufferReleasedByPost =
            !address || memory_.ResolveForReading(*address, 1).empty();
    }
}

// Completes the released requests in order, on the completion thread.
void SimHost::AspiWorker() {
    for (;;) {
        AspiJob job;
        {
            std::unique_lock lock(queueMutex_);
            // Wakes to stop, or when released jobs exist and this thread owns completion. While
            // stopping it drains the whole queue, released or not, and returns only once the queue
            // is empty.
            queueChanged_.wait(
                lock, [this] { return stopping_ || (released_ > 0 && !CompletesOnCaller()); });
            if (queue_.empty()) return;  // stopping, nothing left
            job = std::move(queue_.front());
            queue_.pop_front();
            // A job taken while stopping may never have been released, so released_ is not taken
            // below zero.
            if (released_ > 0) --released_;
        }
        RunAspiJob(job);
        {
            std::lock_guard lock(queueMutex_);
            // inFlight_ drops only after the job and its post routine have finished, so waiters
            // see completion rather than mere dequeueing.
            --inFlight_;
        }
        queueChanged_.notify_all();
    }
}

// Runs on the calling thread, with queueMutex_ held on entry and on return. The lock is dropped
// around each job so the post routine and other threads are not held up on the queue.
void SimHost::CompleteReleasedHere(std::unique_lock<std::mutex>& lock) {
    bool completed = false;
    while (released_ > 0 && !queue_.empty()) {
        AspiJob job = std::move(queue_.front());
        queue_.pop_front();
        --released_;
        lock.unlock();
        RunAspiJob(job);
        lock.lock();
        --inFlight_;
        completed = true;
    }
    if (completed) queueChanged_.notify_all();
}

// Each Sleep of the sender counts once for every request not yet released. Leading requests whose
// count has reached completeAfterSleeps_ are then released in order. With completeAfterSleeps_ 2
// and counts 1, 1, 0 before the call, the counts become 2, 2, 1 and the first two are released.
void SimHost::CompleteOnSleep() {
    std::unique_lock lock(queueMutex_);
    // The first `released_` requests of the queue are released already.
    for (std::size_t i = released_; i < queue_.size(); ++i) ++queue_[i].sleeps;
    while (released_ < queue_.size() && queue_[released_].sleeps >= completeAfterSleeps_)
        ++released_;
    if (CompletesOnCaller()) return CompleteReleasedHere(lock);
    // With nothing released and nothing running, the sleep returns at once.
    if (released_ == 0 && inFlight_ == queue_.size()) return;
    queueChanged_.notify_all();
    // Otherwise the sleeper blocks until the worker has run every released request and none is
    // running, so completion appears to happen during the Sleep.
    queueChanged_.wait(lock, [this] { return released_ == 0 && inFlight_ == queue_.size(); });
}

void SimHost::WaitForAspiIdle() {
    std::unique_lock lock(queueMutex_);
    if (inFlight_ == 0) return;
    // Releases every queued request, whatever its sleep count.
    released_ = queue_.size();
    // In caller mode nothing else would run the released jobs. The wait that follows also covers a
    // job another thread is still running.
    if (CompletesOnCaller()) CompleteReleasedHere(lock);
    queueChanged_.notify_all();
    queueChanged_.wait(lock, [this] { return inFlight_ == 0; });
}

void SimHost::CompleteAspiOn(AspiCompletion completion) {
    // Drains first, so no queued request is left under a mode that would no longer run it.
    WaitForAspiIdle();
    std::lock_guard lock(queueMutex_);
    completion_ = completion;
}

}  // namespace kestrix::sim
