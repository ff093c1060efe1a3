/*
 * Hashes a byte span with Nettle's SHA-256 and returns the digest as lowercase hexadecimal text,
 * two digits per digest byte.
 */
#include "image/sha256_hex.h"

#include <nettle/sha2.h>

#include <array>

namespace kestrix::image {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    std::string text;
    // High nibble first: a byte of 0x3c gives "3c".
    for (const std::uint8_t byte : digest) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

}  // namespace kestrix::image
