/*
 * Fills in the world's defaults, builds one reader model per device, and answers queries about
 * letters, ASPI addresses and drive masks by linear scans. The first match wins, so a letter or
 * address listed twice resolves to the earliest reader.
 */
#include "platform/sim/machine.h"

#include <algorithm>

#include "platform/sim/world/world_defaults.h"

namespace kestrix::sim {

using reader::Reader;
using reader::ReaderModel;

Machine::Machine(World world, platform::AddressSpace& memory)
    : world_(std::move(world)), memory_(memory) {
    // Runs before the readers are built, so the models are made from the completed device list.
    FillWorldDefaults(world_);
    readers_.reserve(world_.devices.size());
    for (const Reader& reader : world_.devices) readers_.emplace_back(reader);
}

bool Machine::HasDriver(std::string_view upperCaseName) const {
    return world_.drivers.count(std::string(upperCaseName)) != 0;
}

std::optional<SlotRef> Machine::SlotOfLetter(char letter) const {
    for (std::size_t r = 0; r < readers_.size(); ++r) {
        const auto& slots = readers_[r].Config().slots;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (slots[s] == letter) return SlotRef{r, s};
        }
    }
    return std::nullopt;
}

bool Machine::IsPlainDrive(char letter) const {
    return std::find(world_.drives.begin(), world_.drives.end(), letter) != world_.drives.end();
}

bool Machine::IsUnopenable(char letter) const {
    return std::find(world_.unopenable.begin(), world_.unopenable.end(), letter) !=
           world_.unopenable.end();
}

std::optional<SlotRef> Machine::SlotAtAspi(std::uint8_t adapter, std::uint8_t target) const {
    for (std::size_t r = 0; r < readers_.size(); ++r) {
        const auto& address = readers_[r].Config().aspi;
        if (!address || address->adapter != adapter) continue;
        // Targets beyond the reader's slot count never match: with targets {1,2,3} and two slots,
        // target 3 finds nothing.
        for (std::size_t s = 0; s < address->targets.size() && s < readers_[r].SlotCount(); ++s) {
            if (address->targets[s] == target) return SlotRef{r, s};
        }
    }
    return std::nullopt;
}

std::uint32_t Machine::LogicalDrives() const {
    std::uint32_t mask = 0;
    const auto add = [&](char letter) {
        // Letters outside A–Z are ignored. Bit 0 is A, so C sets 4, and a duplicate letter sets
        // the same bit again.
        if (letter >= 'A' && letter <= 'Z') mask |= 1u << (letter - 'A');
    };
    for (const char letter : world_.drives) add(letter);
    for (const char letter : world_.unopenable) add(letter);
    for (const ReaderModel& reader : readers_) {
        for (const char letter : reader.Config().slots) add(letter);
    }
    return mask;
}

std::uint32_t Machine::ReportedDeviceCount() const {
    // Only the first reader's fault can override the count.
    if (!readers_.empty() && readers_.front().Config().faults.deviceCount)
        return *readers_.front().Config().faults.deviceCount;
    // Without an override the count is capped at 255.
    return static_cast<std::uint32_t>(std::min<std::size_t>(readers_.size(), 0xFF));
}

void Machine::Reject(std::string text) {
    rejections_.Add(std::move(text));
}

}  // namespace kestrix::sim
