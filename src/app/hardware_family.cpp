/*
 * Sorts a hardware code text into a family by its first four characters, looked up in a fixed
 * table. Codes not in the table fall into Other.
 */
#include "app/hardware_family.h"

#include <array>

namespace kestrix::app {
namespace {

struct FamilyRow {
    std::string_view code;
    HardwareFamily family;
};

constexpr std::size_t PrefixLength = 4;

// Every code is four characters, so a prefix shorter than four matches no row and yields Other.
constexpr std::array<FamilyRow, 12> FamilyTable = {{
    {"1001", HardwareFamily::F1},
    {"1011", HardwareFamily::F1},
    {"1006", HardwareFamily::F2},
    {"1026", HardwareFamily::F2},
    {"2002", HardwareFamily::F3},
    {"2044", HardwareFamily::F3},
    {"2001", HardwareFamily::F4},
    {"2101", HardwareFamily::F4},
    {"2131", HardwareFamily::F4},
    {"2151", HardwareFamily::F4},
    {"2031", HardwareFamily::NoSerial},
    {"2035", HardwareFamily::NoSerial},
}};

}  // namespace

std::string_view HardwareCodePrefix(std::string_view hardwareCodeText) {
    return hardwareCodeText.substr(0, PrefixLength);
}

HardwareFamily FamilyOf(std::string_view hardwareCodePrefix) {
    for (const FamilyRow& row : FamilyTable) {
        // Exact comparison: "1001" matches, but "1001 " or "10010" never do, so callers pass the
        // prefix, not the whole text.
        if (row.code == hardwareCodePrefix) return row.family;
    }
    return HardwareFamily::Other;
}

bool IspReadsStringAddressFile(HardwareFamily family) {
    // NoSerial and Other are the families an ISP run reads no string address file for.
    return family == HardwareFamily::F1 || family == HardwareFamily::F2 ||
           family == HardwareFamily::F3 || family == HardwareFamily::F4;
}

}  // namespace kestrix::app
