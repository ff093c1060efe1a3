#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace kestrix::platform {

// How pinned buffers are named: by tokens that the simulated driver side resolves, or, on a
// real 32-bit Windows host, by their real addresses, which the system's drivers and ASPI use.
enum class Addressing : std::uint8_t { Tokens, RealPointers };

// Requests to drivers and ASPI carry 32-bit buffer addresses. On a 64-bit build a real
// pointer does not fit, so the caller pins a buffer here and puts the returned 32-bit token
// in the request; the driver side resolves the token back to the memory. A token plus an
// offset inside the pinned buffer resolves too. Thread-safe: ASPI completion resolves
// tokens on its own thread. With Addressing::RealPointers (only where a pointer has 32 bits)
// the token is the buffer's address.
class AddressSpace {
  public:
    explicit AddressSpace(Addressing addressing = Addressing::Tokens) : addressing_(addressing) {}

    [[nodiscard]] std::uint32_t Pin(std::span<std::uint8_t> buffer);
    // A buffer the driver side may only read (the data of a write, pinned where it lies).
    [[nodiscard]] std::uint32_t PinReadOnly(std::span<const std::uint8_t> buffer);
    void Unpin(std::uint32_t token);

    // The `length` bytes at `address`; empty when they do not lie inside one pinned buffer,
    // or lie in one pinned read-only.
    [[nodiscard]] std::span<std::uint8_t> Resolve(std::uint32_t address, std::size_t length) const;
    // The same for reading only; read-only buffers resolve too.
    [[nodiscard]] std::span<const std::uint8_t> ResolveForReading(std::uint32_t address,
                                                                  std::size_t length) const;

  private:
    struct Pinned {
        std::uint8_t* data;
        std::size_t size;
        bool readOnly;
    };
    struct Entry {
        std::uint32_t token;
        Pinned pinned;
    };
    [[nodiscard]] std::uint32_t PinBytes(Pinned pinned);
    [[nodiscard]] const Pinned* Find(std::uint32_t address, std::size_t length,
                                     std::size_t& offset) const;

    Addressing addressing_;
    mutable std::mutex mutex_;
    // By rising token. A few buffers are pinned at a time (one request's), so a sorted vector
    // that keeps its capacity serves without an allocation per pin.
    std::vector<Entry> pinned_;
    std::uint32_t next_ = FirstToken;
    static constexpr std::uint32_t FirstToken = 0x00010000u;
    static constexpr std::uint32_t LastToken = 0xF0000000u;
};

enum class PinAccess { ReadOnly };

// Pins a buffer for the lifetime of this object.
class PinnedBuffer {
  public:
    PinnedBuffer(AddressSpace& space, std::span<std::uint8_t> buffer)
        : space_(space), token_(space.Pin(buffer)) {}
    PinnedBuffer(AddressSpace& space, std::span<const std::uint8_t> buffer, PinAccess)
        : space_(space), token_(space.PinReadOnly(buffer)) {}
    ~PinnedBuffer() { space_.Unpin(token_); }
    PinnedBuffer(const PinnedBuffer&) = delete;
    PinnedBuffer& operator=(const PinnedBuffer&) = delete;

    [[nodiscard]] std::uint32_t Token() const { return token_; }

  private:
    AddressSpace& space_;
    std::uint32_t token_;
};

}  // namespace kestrix::platform
