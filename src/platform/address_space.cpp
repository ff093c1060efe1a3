/*
 * Maps 32-bit tokens to pinned byte buffers, so that requests carrying 32-bit addresses can reach
 * memory that a wider pointer holds. Each pin adds an entry to pinned_, which stays sorted by
 * token. The token is either the buffer's own address or one taken from a rising counter with a
 * gap after each buffer. Unpin removes the entry. Resolve and ResolveForReading share Find, and
 * every path works under the same mutex.
 */
#include "platform/address_space.h"

#include <algorithm>

namespace kestrix::platform {

namespace {
constexpr std::uint32_t TokenAlignment = 0x1000u;

std::uint32_t RoundUp(std::size_t size) {
    // This always adds one alignment step above the quotient, so each buffer keeps at least one
    // spare step after it: 100 bytes give 0x1000, 0x1000 bytes give 0x2000 and 0 bytes give
    // 0x1000.
    const std::size_t rounded = (size / TokenAlignment + 1) * TokenAlignment;
    return static_cast<std::uint32_t>(rounded);
}

// The first entry whose token is not below `token`, and the first above it.
template <typename Entries>
auto LowerBound(Entries& entries, std::uint32_t token) {
    return std::lower_bound(entries.begin(), entries.end(), token,
                            [](const auto& entry, std::uint32_t t) { return entry.token < t; });
}
template <typename Entries>
auto UpperBound(Entries& entries, std::uint32_t token) {
    return std::upper_bound(entries.begin(), entries.end(), token,
                            [](std::uint32_t t, const auto& entry) { return t < entry.token; });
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
    // The truncated address itself is the token, and pinning the same address again replaces the
    // stored buffer instead of adding a second entry.
    if (addressing_ == Addressing::RealPointers) {
        const auto address =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pinned.data));
        const auto at = LowerBound(pinned_, address);
        if (at != pinned_.end() && at->token == address)
            at->pinned = pinned;
        else
            pinned_.insert(at, Entry{address, pinned});
        return address;
    }
    // Tokens are handed out in rising order with a gap after each buffer, so that a token
    // plus an offset inside the buffer never reaches the next one. After the last token the
    // numbering starts over, skipping ranges still in use.
    for (;;) {
        const std::uint32_t span = RoundUp(pinned.size);
        // Wraps to FirstToken when this span would pass LastToken; comparing next_ with LastToken
        // - span keeps next_ + span from overflowing.
        if (next_ > LastToken - span) next_ = FirstToken;
        const std::uint32_t token = next_;
        next_ += span;
        const auto after = LowerBound(pinned_, token);
        // Example: token 0x10000 with span 0x1000 collides with an entry at 0x10800. It also
        // collides with an entry at 0xF000 of 0x1000 bytes, whose rounded span of 0x2000 reaches
        // 0x11000. In either case the loop tries the next candidate.
        const bool overlapsNext = after != pinned_.end() && after->token < token + span;
        bool overlapsPrevious = false;
        if (after != pinned_.begin()) {
            const auto before = std::prev(after);
            overlapsPrevious = before->token + RoundUp(before->pinned.size) > token;
        }
        if (!overlapsNext && !overlapsPrevious) {
            pinned_.insert(after, Entry{token, pinned});
            return token;
        }
    }
}

void AddressSpace::Unpin(std::uint32_t token) {
    std::lock_guard lock(mutex_);
    // An unknown or already removed token has no effect.
    const auto at = LowerBound(pinned_, token);
    if (at != pinned_.end() && at->token == token) pinned_.erase(at);
}

const AddressSpace::Pinned* AddressSpace::Find(std::uint32_t address, std::size_t length,
                                               std::size_t& offset) const {
    // The last entry whose token is not above the address is the only one that can contain it.
    auto it = UpperBound(pinned_, address);
    if (it == pinned_.begin()) return nullptr;
    --it;
    offset = address - it->token;
    // The offset is checked before it is subtracted, so nothing wraps. Example: with size 512,
    // offset 256 accepts lengths up to 256. Callers hold the mutex.
    if (offset > it->pinned.size || length > it->pinned.size - offset) return nullptr;
    return &it->pinned;
}

std::span<std::uint8_t> AddressSpace::Resolve(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    std::size_t offset = 0;
    const Pinned* pinned = Find(address, length, offset);
    // A read-only pin is never handed out writable, even when the range fits.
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
