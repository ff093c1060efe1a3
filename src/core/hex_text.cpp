#include "core/hex_text.h"

namespace kestrix::core {

std::string LowerHex(std::uint64_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), Digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

}  // namespace kestrix::core
