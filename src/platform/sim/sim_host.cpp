/*
 * Builds the simulated host from a world, publishes the registry values its drivers would write,
 * and tears the host down once queued ASPI requests have completed. The constructor takes the ASPI
 * pace from the world and then publishes the registry; Replug publishes again after every reader
 * replugs, because the keys come from each reader's current identity. Two maps are kept:
 * registryAsGiven_ with the text as written, which RegistryValues returns, and registry_ with key
 * and value names upper-cased. The clock and most report accessors take mutex_, which guards the
 * machine and the records, while the destructor works under queueMutex_.
 */
#include "platform/sim/sim_host.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "core/byte_order.h"
#include "platform/aspi_layout.h"
#include "platform/pass_through_layout.h"
#include "platform/sim/published_keys.h"
#include "platform/sim/request_paths.h"
#include "platform/sim/upper_case.h"
#include "reader/hex_text.h"

namespace kestrix::sim {

using reader::BuildInfoBlock;
using reader::InfoBlock;
using reader::Reader;
using reader::ReaderModel;

// memory_ is declared before machine_, so it is built first and can be handed to the machine here.
SimHost::SimHost(World world) : machine_(std::move(world), memory_) {
    if (const auto& aspi = machine_.GetWorld().aspi) {
        // A world value of 0 becomes 1, so a request always waits at least one of its sender's
        // sleeps.
        completeAfterSleeps_ = std::max<std::uint32_t>(aspi->completeAfterSleeps, 1);
        // When set, Sleep only yields and never releases requests.
        freeRunning_ = aspi->freeRunning;
    }
    PublishRegistry();
}

SimHost::~SimHost() {
    {
        std::unique_lock lock(queueMutex_);
        stopping_ = true;
        // Requests still queued complete before the host goes: on the completion thread, or
        // here when there is none.
        if (!worker_.joinable()) {
            // Everything still queued is released at once, and stopping_ is already set, so
            // CompleteReleasedHere runs them all on this thread.
            released_ = queue_.size();
            CompleteReleasedHere(lock);
        }
    }
    // Wakes the completion thread, which is then joined so no completion outlives the host.
    queueChanged_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// The storage drivers publish the drive letter of each reader slot; the world may add or
// replace values.
void SimHost::PublishRegistry() {
    const World& world = machine_.GetWorld();
    // Port driver dialect A publishes when either of its two driver names is present, dialect B
    // only with QX20DISK.
    const bool portA = machine_.HasDriver("QXDKPDRV") || machine_.HasDriver("ZN_URDR");
    const bool portB = machine_.HasDriver("QX20DISK");
    // ASPI keys are published only when the world describes ASPI and its library is not Missing.
    const bool aspi = world.aspi && world.aspi->library != AspiLibrary::Missing;
    // Keys of an identity a reader no longer reports disappear with it.
    registryAsGiven_.clear();
    registry_.clear();
    for (const ReaderModel& reader : machine_.Readers()) {
        // The key texts derive from the info block of the identity the reader reports now.
        const InfoBlock block = BuildInfoBlock(reader.Identity(), false);
        const auto& slots = reader.Config().slots;
        // Slots past MaxPublishedSlot get no keys, so at most MaxPublishedSlot + 1 slots of a
        // reader publish a letter.
        for (unsigned k = 0; k < slots.size() && k <= MaxPublishedSlot; ++k) {
            const std::string letter(1, slots[k]);
            if (portA)
                registryAsGiven_[PortDriverAKeyText(block, k)][DriveLetterValueName] = letter;
            if (portB)
                registryAsGiven_[PortDriverBKeyText(block, k)][DriveLetterValueName] = letter;
            if (aspi) registryAsGiven_[AspiKeyText(block, k)][DriveLetterValueName] = letter;
        }
    }
    // The world's values are applied after the drivers', so a world entry with the same key and
    // value name replaces the published letter.
    for (const auto& [key, values] : world.registry) {
        for (const auto& [name, data] : values) registryAsGiven_[key][name] = data;
    }
    // Key and value names compare without regard to case.
    for (const auto& [key, values] : registryAsGiven_) {
        // Keys that differ only in case merge; map order visits "KEY" before "Key", so the values
        // of "Key" are the ones kept.
        for (const auto& [name, data] : values) registry_[Upper(key)][Upper(name)] = data;
    }
}

void SimHost::Replug() {
    // The lock is held across the replug and the republication, so no call sees readers replugged
    // but keys from their old identities.
    std::lock_guard lock(mutex_);
    for (ReaderModel& reader : machine_.Readers()) reader.Replug();
    PublishRegistry();
}

// Clock -------------------------------------------------------------------------------------

platform::LocalDate SimHost::GetLocalDate() {
    std::lock_guard lock(mutex_);
    // A date fixed by the world takes precedence; otherwise the POSIX localtime_r gives the local
    // date.
    if (machine_.GetWorld().date) return *machine_.GetWorld().date;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Reports -----------------------------------------------------------------------------------

const std::vector<std::uint32_t>& SimHost::Sleeps() const {
    // Returns the kept list itself rather than a copy, without taking the lock.
    return sleeps_;
}

std::uint64_t SimHost::SleepCount() const {
    std::lock_guard lock(mutex_);
    return sleepCount_;
}

std::size_t SimHost::ReaderCount() const {
    std::lock_guard lock(mutex_);
    return machine_.Readers().size();
}

Reader SimHost::ReaderIdentity(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index past the last reader gives a default identity instead of failing.
    if (index >= machine_.Readers().size()) return {};
    return machine_.Readers()[index].Identity();
}

void SimHost::SetFlashObserver(std::size_t index, reader::ReaderModel::FlashObserver observer) {
    std::lock_guard lock(mutex_);
    if (index < machine_.Readers().size())
        machine_.Readers()[index].SetFlashObserver(std::move(observer));
}

reader::ReaderModel::State SimHost::ReaderState(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= machine_.Readers().size()) return {};
    return machine_.Readers()[index].Current();
}

std::size_t SimHost::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

std::size_t SimHost::OpenRegistryKeyCount() const {
    std::lock_guard lock(mutex_);
    return openKeys_.size();
}

std::uint32_t SimHost::LoadedLibraryCount() const {
    std::lock_guard lock(mutex_);
    return libraryReferences_;
}

std::uint32_t SimHost::LibraryLoads() const {
    std::lock_guard lock(mutex_);
    return libraryLoads_;
}

// Returns a copy taken under the lock, so the caller can read it while the host keeps running.
std::vector<AspiRequestRecord> SimHost::AspiRequests() const {
    std::lock_guard lock(mutex_);
    return aspiRequests_;
}

std::vector<OpenRecord> SimHost::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

std::vector<std::string> SimHost::Rejections() const {
    std::lock_guard lock(mutex_);
    return machine_.Rejections();
}

std::map<std::string, std::map<std::string, std::string>> SimHost::RegistryValues() const {
    std::lock_guard lock(mutex_);
    // The as-given map keeps the original case of keys and names, unlike the upper-cased map used
    // for lookups.
    return registryAsGiven_;
}

}  // namespace kestrix::sim
