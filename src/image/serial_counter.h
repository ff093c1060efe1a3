#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/serial_descriptor.h"

// The SerialCounter kept in SERIAL.TXT and the serial number built from it: the text of the
// file, its checks, the 12 characters with their SerialDescriptor, and the advance after a
// device has been programmed.
namespace kestrix::image {

// Shown when SERIAL.TXT cannot be opened (two blanks after the exclamation marks).
inline constexpr const char* CannotOpenSerialTxtMessage = "Error!!!  Can Not Open Serial.txt !!!";
// Shown when `PC` or `CNT` read from SERIAL.TXT is out of range.
inline constexpr const char* SerialNotCorrectMessage = "Error!!! CEM,PC,SERIAL Not Correct !!!";
// Shown when SERIAL.TXT cannot be written back; no StatusLog line goes with it.
inline constexpr const char* CannotSaveSerialTxtMessage =
    "nError!!! Cannot save [SERIAL.TXT], program terminate";

inline constexpr std::uint32_t SerialCem = 0x0A;
inline constexpr std::uint32_t MaxSerialPc = 0xFF;
inline constexpr std::uint32_t MaxSerialCnt = 0xFFFF;

// One per process, zero at start-up; each read of SERIAL.TXT refreshes it.
struct SerialCounter {
    std::uint32_t CEM = 0;
    std::uint32_t PC = 0;
    std::uint32_t CNT = 0;

    friend bool operator==(const SerialCounter&, const SerialCounter&) = default;
};

enum class SerialCheck { Accepted, NotCorrect };

// Scans up to three hexadecimal numbers (each may carry "0x", separated by white space) into
// `CEM`, `PC` and `CNT` in that order, as a "%x" scan does. Scanning stops at the first field
// that is missing or unreadable; that field and the ones after it keep their values. `CEM` is
// then set to 0x0A, and the counter is refused when `PC` or `CNT` is out of range. A refused
// counter keeps the values read: the next read of the file replaces them.
//
// A number too large for 32 bits, and a negative number other than -0, reads as 0xFFFFFFFF, so
// it is refused rather than wrapping to a small value that would pass.
[[nodiscard]] SerialCheck ApplySerialText(std::string_view text, SerialCounter& counter);

// Whether ApplySerialText finds all three numbers in text, so that none keeps a value held in
// memory.
[[nodiscard]] bool HoldsAllSerialFields(std::string_view text);

// Accepted when `PC` and `CNT` are within their ranges; `CEM` is not looked at.
[[nodiscard]] SerialCheck CheckSerialCounter(const SerialCounter& counter);

// The low four bits of value as one upper-case hexadecimal digit.
[[nodiscard]] char NibbleToHex(std::uint32_t value);

enum class SerialBuildResult { Built, YearTooSmall };

struct BuiltSerial {
    SerialBuildResult result = SerialBuildResult::YearTooSmall;
    SerialText text{};
    SerialDescriptor descriptor{};
};

// The 12 characters: `CEM`, the date packed into four digits, `PC` and `CNT`. A year of 2000
// or earlier is refused and leaves text and descriptor zero.
[[nodiscard]] BuiltSerial BuildSerial(const SerialCounter& counter, const CalendarDate& date);

// Length 0x1A, type 0x03, then the characters as UTF-16LE.
[[nodiscard]] SerialDescriptor MakeSerialDescriptor(const SerialText& text);

// `CNT` + 1, back to 0 past 0xFFFF. Call only after a device has been programmed.
void AdvanceSerialCounter(SerialCounter& counter);

// The contents SERIAL.TXT is written with: "0x%x 0x%x 0x%x ", no line end.
[[nodiscard]] std::string FormatSerialFile(const SerialCounter& counter);

// "Error!!! Year too small, " followed by the year in decimal.
[[nodiscard]] std::string YearTooSmallMessage(int year);

// "SERIAL NUMBER: " followed by the characters; zero bytes, as a shorter DEVICE.TXT serial
// leaves them, add nothing.
[[nodiscard]] std::string SerialNumberLogText(std::string_view characters);

// "==  CEM= 0x%02x || PC= 0x%02x || CNT= 0x%04x" with the values held in memory.
[[nodiscard]] std::string SerialCounterLogText(const SerialCounter& counter);

}  // namespace kestrix::image
