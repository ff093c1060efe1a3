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

// The Win32 device namespace prefix; paths without it name no device and open nothing.
constexpr std::string_view DevicePrefix = "\\\\.\\";

// A long run's calls are not all kept: the first ones are, and the number of sleeps.
constexpr std::size_t MaxOpenRecords = 1000;
// Once full, further opens and sleeps are no longer stored, though sleeps are still counted.
constexpr std::size_t MaxSleepRecords = 10000;

// CreateFileA marks every driver other than HVBRDG as a port driver; ServeControlLocked refuses,
// without a rejection, any whose name is not one of these three.
bool IsPortDriver(std::string_view name) {
    return name == "QXDKPDRV" || name == "ZN_URDR" || name == "QX20DISK";
}

}  // namespace

// Kernel ------------------------------------------------------------------------------------

std::uint32_t SimHost::GetVersion() {
    std::lock_guard lock(mutex_);
    return machine_.GetWorld().version;
}

platform::Handle SimHost::CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                      std::uint32_t shareMode, std::uint32_t creationDisposition,
                                      std::uint32_t flagsAndAttributes) {
    std::lock_guard lock(mutex_);
    std::optional<OpenObject> object;
    if (path.starts_with(DevicePrefix)) {
        const std::string_view rest = path.substr(DevicePrefix.size());
        // Exactly a letter and a colon: "\\.\d:" opens drive D after upper-casing, while "\\.\D:\"
        // takes the driver branch as name "D:\" and opens nothing unless such a driver exists.
        if (rest.size() == 2 && rest[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(rest[0]))) {
            const char letter =
                static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
            // The letter must belong to a reader slot or a plain drive, must not be marked
            // unopenable, and must be in the presented set when one is set.
            if ((machine_.SlotOfLetter(letter) || machine_.IsPlainDrive(letter)) &&
                !machine_.IsUnopenable(letter) &&
                (!presentedDrives_ || presentedDrives_->contains(letter)))
                object = OpenObject{OpenObject::Kind::Drive, letter, {}, flagsAndAttributes};
        } else {
            // Driver names match without regard to case.
            const std::string name = Upper(rest);
            if (machine_.HasDriver(name)) {
                object = OpenObject{
                    name == "HVBRDG" ? OpenObject::Kind::SelfDriver : OpenObject::Kind::PortDriver,
                    0, name, flagsAndAttributes};
            }
        }
    }
    // Only a path that names a device is checked here: such a path with another disposition is
    // rejected and fails, while a path naming nothing fails without a rejection.
    if (object && creationDisposition != platform::OpenExisting) {
        machine_.Reject("CreateFileA " + std::string(path) +
                        ": a device opens only with OPEN_EXISTING");
        object.reset();
    }
    platform::Handle result = platform::InvalidHandleValue;
    if (object) {
        // nextHandle_ only grows, so a closed handle's value is never handed out again.
        result = nextHandle_;
        handles_.emplace(nextHandle_, *object);
        nextHandle_ += 4;
    }
    // Failed opens are kept too, with the invalid handle as their result.
    if (opens_.size() < MaxOpenRecords) {
        opens_.push_back(OpenRecord{std::string(path), desiredAccess, shareMode,
                                    creationDisposition, flagsAndAttributes, result});
    }
    return result;
}

bool SimHost::DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                              std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              std::uint32_t& bytesReturned) {
    // The reader's time for an ISP block passes after the machine's lock is given back, so that
    // readers of one machine store their blocks side by side.
    std::uint32_t blockMilliseconds = 0;
    // ServeControl holds mutex_ only while it runs, so the block time below passes with the lock
    // released.
    const bool answered =
        ServeControl(device, ioControlCode, input, output, bytesReturned, blockMilliseconds);
    // Nonzero only in realTime worlds and only when some reader took an ISP block.
    if (blockMilliseconds != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(blockMilliseconds));
    return answered;
}

bool SimHost::ServeControl(platform::Handle device, std::uint32_t ioControlCode,
                           std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                           std::uint32_t& bytesReturned, std::uint32_t& blockMilliseconds) {
    std::lock_guard lock(mutex_);
    // Which reader stored or compared an ISP block in this call, by its call count.
    std::vector<std::uint32_t> ispBlocks;
    // Snapshots each reader's WriteIspBlock count; a reader whose count changed took a block. With
    // counts 3 and 5 before and 4 and 5 after, only reader 0 changed, and its programMilliseconds
    // is used.
    if (machine_.GetWorld().realTime) {
        for (const reader::ReaderModel& model : machine_.Readers())
            ispBlocks.push_back(model.Calls(reader::Command::WriteIspBlock));
    }
    const bool answered = ServeControlLocked(device, ioControlCode, input, output, bytesReturned);
    // Outside realTime worlds the snapshot is empty and blockMilliseconds stays 0.
    for (std::size_t r = 0; r < ispBlocks.size(); ++r) {
        const reader::ReaderModel& model = machine_.Readers()[r];
        if (model.Calls(reader::Command::WriteIspBlock) != ispBlocks[r])
            blockMilliseconds = std::max(blockMilliseconds, model.Config().programMilliseconds);
    }
    return answered;
}

bool SimHost::ServeControlLocked(platform::Handle device, std::uint32_t ioControlCode,
                                 std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    // Zeroed first so every failing path reports no bytes.
    bytesReturned = 0;
    const auto it = handles_.find(device);
    if (it == handles_.end()) {
        machine_.Reject("DeviceIoControl on handle " + std::to_string(device) +
                        ", which is not open");
        return false;
    }
    const OpenObject& object = it->second;
    switch (object.kind) {
        case OpenObject::Kind::Drive:
            // A drive handle accepts only the SCSI pass-through; any other code is rejected.
            if (ioControlCode != platform::pass_through::IoctlScsiPassThrough) {
                machine_.Reject(std::string(1, object.letter) + ": unknown control code " +
                                std::to_string(ioControlCode));
                return false;
            }
            return ServePassThrough(machine_, object.letter, input, output, bytesReturned);
        case OpenObject::Kind::SelfDriver:
            return ServeSelfDriver(machine_, ioControlCode, input, output, bytesReturned);
        case OpenObject::Kind::PortDriver:
            if (!IsPortDriver(object.name)) return false;
            return ServePortDriver(machine_, object.name, ioControlCode, input, output,
                                   bytesReturned);
    }
    return false;
}

bool SimHost::CloseHandle(platform::Handle handle) {
    std::lock_guard lock(mutex_);
    // erase returns how many entries went, so closing the same handle twice is rejected the second
    // time.
    if (handles_.erase(handle) == 0) {
        machine_.Reject("CloseHandle of handle " + std::to_string(handle) + ", which is not open");
        return false;
    }
    return true;
}

std::uint32_t SimHost::GetLogicalDrives() {
    std::lock_guard lock(mutex_);
    // Bit n stands for letter 'A' + n: a machine mask of 0x14 (C and E) with only E presented
    // gives 0x10; letters outside A to Z in the set add no bit.
    std::uint32_t mask = machine_.LogicalDrives();
    if (presentedDrives_) {
        std::uint32_t presented = 0;
        for (const char letter : *presentedDrives_)
            if (letter >= 'A' && letter <= 'Z') presented |= 1u << (letter - 'A');
        mask &= presented;
    }
    return mask;
}

// Passing no set lifts the filter in both GetLogicalDrives and CreateFileA; an empty set hides
// every letter.
void SimHost::PresentOnlyDrives(std::optional<std::set<char>> letters) {
    std::lock_guard lock(mutex_);
    presentedDrives_ = std::move(letters);
}

void SimHost::Sleep(std::uint32_t milliseconds) {
    bool realTime = false;
    {
        std::lock_guard lock(mutex_);
        // The list keeps only the first MaxSleepRecords sleeps, while sleepCount_ counts them all.
        if (sleeps_.size() < MaxSleepRecords) sleeps_.push_back(milliseconds);
        ++sleepCount_;
        realTime = machine_.GetWorld().realTime;
    }
    // Real time passes with the lock released, so other threads are served meanwhile.
    if (realTime) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // freeRunning_ is set only in the constructor, so it is read here without the lock; such a
    // world releases nothing from here and only yields.
    if (freeRunning_) {
        std::this_thread::yield();
        return;
    }
    // ASPI requests complete while their sender sleeps: each request sent before this sleep
    // that has waited its number of sleeps has completed, on the completion thread (or on this
    // one, see AspiCompletion), when it returns. A polling loop therefore sees its request done
    // after exactly that many sleeps, and traces do not depend on thread timing.
    CompleteOnSleep();
}

}  // namespace kestrix::sim
