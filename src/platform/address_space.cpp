#include "platform/address_space.h"

namespace kestrix::platform {

namespace {
constexpr std::uint32_t TokenAlignment = 0x1000u;

std::uint32_t RoundUp(std::size_t size) {
    const std::size_t rounded = (size / TokenAlignment + 1) * TokenAlignment;
    return static_cast<std::uint32_t>(rounded);
}
}  // namespace

std::uint32_t AddressSpace::Pin(std::span<std::uint8_t> buffer) {
    return PinBytes({buffer.data(), buffer.size(), false});
}

std::uint32_t AddressSpace::PinReadOnly(std::span<const std::uint8_t> buffer) {
    // Kept without const inside, handed out only through ResolveForReading.
    return PinBytes({const_cast<std::uint8_t*>(buffer.data()), buffer.size(), true});
}

std::uint32_t AddressSpace::PinBytes(Pinned pinned) {
    std::lock_guard lock(mutex_);
    if (addressing_ == Addressing::RealPointers) {
        const auto address =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pinned.data));
        pinned_.insert_or_assign(address, pinned);
        return address;
    }
    // Tokens are handed out in rising order with a gap after each buffer, so that a token
    // plus an offset inside the buffer never reaches the next one. After the last token the
    // numbering starts over, skipping ranges still in use.
    for (;;) {
        const std::uint32_t span = RoundUp(pinned.size);
        if (next_ > LastToken - span) next_ = FirstToken;
        const std::uint32_t token = next_;
        next_ += span;
        const auto after = pinned_.lower_bound(token);
        const bool overlapsNext = after != pinned_.end() && after->first < token + span;
        bool overlapsPrevious = false;
        if (after != pinned_.begin()) {
            const auto before = std::prev(after);
            overlapsPrevious = before->first + RoundUp(before->second.size) > token;
        }
        if (!overlapsNext && !overlapsPrevious) {
            pinned_.emplace(token, pinned);
            return token;
        }
    }
}

void AddressSpace::Unpin(std::uint32_t token) {
    std::lock_guard lock(mutex_);
    pinned_.erase(token);
}

const AddressSpace::Pinned* AddressSpace::Find(std::uint32_t address, std::size_t length,
                                               std::size_t& offset) const {
    auto it = pinned_.upper_bound(address);
    if (it == pinned_.begin()) return nullptr;
    --it;
    offset = address - it->first;
    if (offset > it->second.size || length > it->second.size - offset) return nullptr;
    return &it->second;
}

std::span<std::uint8_t> AddressSpace::Resolve(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    std::size_t offset = 0;
    const Pinned* pinned = Find(address, length, offset);
    if (pinned == nullptr || pinned->readOnly) return {};
    return {pinned->data + offset, length};
}

std::span<const std::uint8_t> AddressSpace::ResolveForReading(std::uint32_t address,
                                                              std::size_t length) const {
    std::lock_guard lock(mutex_);
    std::size_t offset = 0;
    const Pinned* pinned = Find(address, length, offset);
    if (pinned == nullptr) return {};
    return {pinned->data + offset, length};
}

}  // namespace kestrix::platform
