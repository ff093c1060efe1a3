/*
 * Computes the SHA-256 digest of a byte span with OpenSSL's one-shot EVP_Digest and returns it as
 * lowercase hexadecimal text.
 */
#include "platform/sim/sha256_text.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace kestrix::sim {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // A failed digest yields an empty string; a SHA-256 success gives a length of 32, so the text
    // is 64 characters.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3] = {};
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

}  // namespace kestrix::sim
