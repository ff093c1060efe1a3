#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/world/world.h"

namespace kestrix::sim {

// Where the simulated ASPI manager completes the requests a sender's Sleep releases.
enum class AspiCompletion {
    // On a completion thread of its own, as the real manager does: the sleeping sender waits
    // for it. The default; the tests of the hand-over between the threads need it.
    CompletionThread,
    // On the sleeping sender's own thread, inside its Sleep: the same requests in the same
    // order, with the same statuses, post-routine calls and records, without the two thread
    // hand-offs per request (which cost more than the tool's own work on a busy machine).
    // Meant for one sender at a time: senders sleeping at once on several threads would each
    // complete whatever is released, in order of taking but not one after another.
    SleepingCaller,
};

// One CreateFileA call as the host saw it.
struct OpenRecord {
    std::string path;
    std::uint32_t desiredAccess = 0;
    std::uint32_t shareMode = 0;
    std::uint32_t creationDisposition = 0;
    std::uint32_t flagsAndAttributes = 0;
    platform::Handle result = platform::InvalidHandleValue;
};

// One SendASPI32Command call as the host saw it.
struct AspiRequestRecord {
    std::array<std::uint8_t, 256> block{};  // the request block when it was sent
    std::size_t bufferBytes = 0;            // bytes pinned from the buffer address on
    std::vector<std::uint8_t> dataOut;      // those bytes when it was sent
    bool bufferReadOnly = false;            // pinned for reading only (the data of a write)
    bool posted = false;                    // accepted as pending and posted
    bool bufferReleasedByPost = false;      // the buffer address no longer resolved after it
};

// The embedded host the tool runs on without hardware: a Windows 98-to-XP machine with the
// card readers, drives, drivers and ASPI library of a world. It decodes every request the
// logic sends, answers as the readers and drivers do, and fails malformed requests (and
// records why, see Rejections). Thread-safe: ASPI requests complete on a thread of their own
// (or, when asked, on the sleeping sender's, see AspiCompletion).
class SimHost : public platform::Kernel,
                public platform::Registry,
                public platform::Modules,
                public platform::Clock {
  public:
    explicit SimHost(World world);
    ~SimHost() override;  // waits for pending ASPI completions
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // Kernel
    std::uint32_t GetVersion() override;
    platform::Handle CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes) override;
    bool DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::uint32_t& bytesReturned) override;
    bool CloseHandle(platform::Handle handle) override;
    std::uint32_t GetLogicalDrives() override;
    void Sleep(std::uint32_t milliseconds) override;

    // Registry
    std::int32_t RegOpenKeyExA(platform::RegKey root, std::string_view subKey,
                               std::uint32_t desiredAccess, platform::RegKey& result) override;
    std::int32_t RegQueryValueExA(platform::RegKey key, std::string_view valueName,
                                  std::span<std::uint8_t> data, std::uint32_t& dataLength) override;
    std::int32_t RegCloseKey(platform::RegKey key) override;

    // Modules
    platform::ModuleHandle LoadLibraryA(std::string_view name) override;
    platform::ProcAddress GetProcAddress(platform::ModuleHandle module,
                                         std::string_view name) override;
    bool FreeLibrary(platform::ModuleHandle module) override;
    std::uint32_t CallGetAspi32SupportInfo(platform::ProcAddress entry) override;
    std::uint32_t CallSendAspi32Command(platform::ProcAddress entry,
                                        std::span<std::uint8_t> requestBlock,
                                        platform::AspiPostRoutine postRoutine) override;

    // Clock
    platform::LocalDate GetLocalDate() override;

    [[nodiscard]] platform::AddressSpace& Memory() { return memory_; }
    // The first 10,000 Sleeps, in order (a long run's are not all kept).
    [[nodiscard]] const std::vector<std::uint32_t>& Sleeps() const;
    // How many Sleeps there were in all.
    [[nodiscard]] std::uint64_t SleepCount() const;

    // Every reader is unplugged and plugged in again: it leaves ISP mode, starts the firmware
    // its flash holds and reports the identity that firmware carries; the drivers publish
    // the drive letters anew under the keys that identity gives.
    void Replug();

    // Presents only the drive letters `letters` (a chosen reader's): the others are absent
    // and cannot be opened. Drivers and ASPI still reach every reader. Nothing presents every
    // letter again.
    void PresentOnlyDrives(std::optional<std::set<char>> letters);

    // For tests.
    [[nodiscard]] std::size_t ReaderCount() const;
    // The identity reader `index` reports now.
    [[nodiscard]] reader::Reader ReaderIdentity(std::size_t index) const;
    [[nodiscard]] reader::ReaderModel::State ReaderState(std::size_t index) const;
    // See reader::ReaderModel::SetFlashObserver; called with the host's lock held.
    void SetFlashObserver(std::size_t index, reader::ReaderModel::FlashObserver observer);
    [[nodiscard]] std::size_t OpenHandleCount() const;
    [[nodiscard]] std::size_t OpenRegistryKeyCount() const;
    [[nodiscard]] std::uint32_t LoadedLibraryCount() const;
    // LoadLibraryA calls that loaded the ASPI library.
    [[nodiscard]] std::uint32_t LibraryLoads() const;
    // Every SendASPI32Command request (the first 1,000), in order.
    [[nodiscard]] std::vector<AspiRequestRecord> AspiRequests() const;
    // The first 1,000 CreateFileA calls, in order.
    [[nodiscard]] std::vector<OpenRecord> Opens() const;
    // Requests refused as malformed or out of order, each with the reason.
    [[nodiscard]] std::vector<std::string> Rejections() const;
    // The registry values the drivers and the world publish, by key text.
    [[nodiscard]] std::map<std::string, std::map<std::string, std::string>> RegistryValues() const;
    // Lets every ASPI request sent so far complete and blocks until each has been posted.
    void WaitForAspiIdle();
    // Where released ASPI requests complete from now on; the requests pending are completed
    // first. A `freeRunning` world completes on its thread whatever is chosen, as no caller
    // releases its requests.
    void CompleteAspiOn(AspiCompletion completion);

  private:
    struct OpenObject {
        enum class Kind { Drive, SelfDriver, PortDriver };
        Kind kind = Kind::Drive;
        char letter = 0;
        std::string name;
        std::uint32_t flags = 0;
    };
    struct AspiJob {
        std::span<std::uint8_t> block;
        platform::AspiPostRoutine post;
        bool valid = true;
        std::uint32_t sleeps = 0;  // sender's sleeps since it was sent
        std::optional<std::size_t> record;
    };

    // DeviceIoControl under the lock; `blockMilliseconds` receives the time the reader spends
    // on an ISP block the call carried (realTime worlds only).
    [[nodiscard]] bool ServeControl(platform::Handle device, std::uint32_t ioControlCode,
                                    std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t& bytesReturned,
                                    std::uint32_t& blockMilliseconds);
    [[nodiscard]] bool ServeControlLocked(platform::Handle device, std::uint32_t ioControlCode,
                                          std::span<const std::uint8_t> input,
                                          std::span<std::uint8_t> output,
                                          std::uint32_t& bytesReturned);
    void PublishRegistry();
    void AspiWorker();
    void RunAspiJob(AspiJob& job);
    void Enqueue(AspiJob job);
    // Lets the requests that have waited long enough complete and blocks until they have.
    void CompleteOnSleep();
    // Completes the released requests on this thread, in order; `lock` holds queueMutex_ and
    // is given back while each one runs. RunAspiJob completes one; whoever calls it counts it
    // out of inFlight_ afterwards.
    void CompleteReleasedHere(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool CompletesOnCaller() const;  // with queueMutex_ held
    [[nodiscard]] std::optional<std::size_t> RecordRequest(std::span<const std::uint8_t> block,
                                                           bool posted);
    [[nodiscard]] bool AspiLoaded() const;

    platform::AddressSpace memory_;
    mutable std::mutex mutex_;  // guards everything below but the ASPI queue
    Machine machine_;
    std::map<platform::Handle, OpenObject> handles_;
    platform::Handle nextHandle_ = 0x100;
    std::vector<OpenRecord> opens_;
    std::vector<std::uint32_t> sleeps_;
    std::uint64_t sleepCount_ = 0;
    std::map<std::string, std::map<std::string, std::string>> registry_;  // keys upper-case
    std::map<std::string, std::map<std::string, std::string>> registryAsGiven_;
    std::map<platform::RegKey, std::string> openKeys_;
    platform::RegKey nextKey_ = 0x1000;
    std::uint32_t libraryReferences_ = 0;
    std::uint32_t libraryLoads_ = 0;
    std::vector<AspiRequestRecord> aspiRequests_;
    std::uint32_t completeAfterSleeps_ = 1;
    bool freeRunning_ = false;
    std::optional<std::set<char>> presentedDrives_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<AspiJob> queue_;
    std::size_t released_ = 0;  // queued requests that may complete now
    std::size_t inFlight_ = 0;
    bool stopping_ = false;
    AspiCompletion completion_ = AspiCompletion::CompletionThread;
    std::thread worker_;
};

}  // namespace kestrix::sim
