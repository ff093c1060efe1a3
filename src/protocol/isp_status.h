#pragma once

#include <cstdint>

// The status bytes the reader's ISP code answers to GetIspStatus (the first byte of every
// transport's status answer).
namespace kestrix::protocol {

inline constexpr std::uint8_t StatusInIsp = 0x9C;         // running the ISP code
inline constexpr std::uint8_t StatusBlockWritten = 0xA5;  // the program block was written
inline constexpr std::uint8_t StatusVerifyPass = 0x5A;    // the verify block matched
inline constexpr std::uint8_t StatusVerifyFail = 0x33;    // the verify block differed

}  // namespace kestrix::protocol
