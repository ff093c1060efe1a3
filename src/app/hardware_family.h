#pragma once

#include <string_view>

namespace kestrix::app {

// The groups of hardware codes whose firmware files the preparation flows treat alike.
enum class HardwareFamily {
    F1,        // "1001", "1011"
    F2,        // "1006", "1026"
    F3,        // "2002", "2044": five string address words, BmpMap insertion
    F4,        // "2001", "2101", "2131", "2151": a missing string address file is not an error
    NoSerial,  // "2031", "2035": no SERIAL.TXT
    Other,
};

// The first four characters of the hardware code text; the whole text when it is shorter.
[[nodiscard]] std::string_view HardwareCodePrefix(std::string_view hardwareCodeText);

[[nodiscard]] HardwareFamily FamilyOf(std::string_view hardwareCodePrefix);

// Whether an ISP run reads the string address file for this family.
[[nodiscard]] bool IspReadsStringAddressFile(HardwareFamily family);

}  // namespace kestrix::app
