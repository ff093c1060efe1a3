#include "image/sha256_hex.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <array>

#include "core/hex_text.h"

// SHA-256 through the system's cryptographic provider: the RSA and AES provider has it from
// Windows XP SP3 on. Windows 98, ME and 2000 have no provider with SHA-256; there the digest
// is empty (the text that names a file by it then shows no digest).
namespace kestrix::image {
namespace {

// Releases the provider context and the hash on every path.
class Digest {
  public:
    Digest() {
        if (!::CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_AES,
                                    CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
            provider_ = 0;
            return;
        }
        if (!::CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash_)) hash_ = 0;
    }
    ~Digest() {
        if (hash_ != 0) ::CryptDestroyHash(hash_);
        if (provider_ != 0) ::CryptReleaseContext(provider_, 0);
    }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    [[nodiscard]] bool Add(std::span<const std::uint8_t> bytes) {
        // In pieces: the call takes a 32-bit length.
        constexpr std::size_t Piece = 1u << 30;
        while (!bytes.empty()) {
            const std::size_t length = bytes.size() < Piece ? bytes.size() : Piece;
            if (hash_ == 0 || !::CryptHashData(hash_, bytes.data(), static_cast<DWORD>(length), 0))
                return false;
            bytes = bytes.subspan(length);
        }
        return hash_ != 0;
    }

    [[nodiscard]] bool Finish(std::array<std::uint8_t, 32>& digest) {
        DWORD length = static_cast<DWORD>(digest.size());
        return hash_ != 0 && ::CryptGetHashParam(hash_, HP_HASHVAL, digest.data(), &length, 0) &&
               length == digest.size();
    }

  private:
    HCRYPTPROV provider_ = 0;
    HCRYPTHASH hash_ = 0;
};

}  // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    Digest context;
    std::array<std::uint8_t, 32> digest{};
    if (!context.Add(bytes) || !context.Finish(digest)) return {};
    return core::LowerHexBytes(digest);
}

}  // namespace kestrix::image
