/*
 * Hashes a byte span with OpenSSL's one-shot SHA-256 and spells the digest in lower-case hex, two
 * digits per byte, high nibble first.
 */
#include "image/sha256_hex.h"

#include <openssl/evp.h>

#include <array>

namespace kestrix::image {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // A failed digest call gives an empty string.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += Digits[digest[i] >> 4];
        text += Digits[digest[i] & 0xF];
    }
    return text;
}

}  // namespace kestrix::image
