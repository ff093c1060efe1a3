/*
 * Wraps a shared platform::Kernel so that one worker sees only its own reader's drive letters. The
 * letters become a bitmask with A as bit 0. That mask filters GetLogicalDrives and refuses
 * CreateFileA on any other "\\.\X:" path; other paths and calls pass through. An atomic cancel
 * flag makes the wrapped calls fail or return at once.
 */
#include "batch/reader_kernel.h"

#include <cctype>

namespace kestrix::batch {

namespace {

// 'E' gives 1 << 4 = 16. Anything outside upper-case A to Z, lower case included, gives 0, which
// matches no drive.
std::uint32_t MaskOf(char letter) {
    return letter >= 'A' && letter <= 'Z' ? 1u << (letter - 'A') : 0;
}

}  // namespace

std::optional<char> DriveLetterOfPath(std::string_view path) {
    constexpr std::string_view Prefix = "\\\\.\\";
    if (!path.starts_with(Prefix)) return std::nullopt;
    const std::string_view rest = path.substr(Prefix.size());
    // Only the exact form counts: "\\.\e:" gives 'E', while "\\.\E:\" (three characters after the
    // prefix) or a plain file path gives none.
    if (rest.size() != 2 || rest[1] != ':' || !std::isalpha(static_cast<unsigned char>(rest[0])))
        return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
}

ReaderKernel::ReaderKernel(platform::Kernel& machine, const std::set<char>& letters)
    : machine_(machine) {
    // Letters are upper-cased first because MaskOf gives 0 for lower case.
    for (const char letter : letters)
        letterMask_ |= MaskOf(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

platform::Handle ReaderKernel::CreateFileA(std::string_view path, std::uint32_t desiredAccess,
                                           std::uint32_t shareMode,
                                           std::uint32_t creationDisposition,
                                           std::uint32_t flagsAndAttributes) {
    if (Cancelled()) return platform::InvalidHandleValue;
    // A drive path whose letter is outside the mask fails as if the drive were absent; paths that
    // name no drive letter go to the machine.
    if (const auto letter = DriveLetterOfPath(path); letter && (MaskOf(*letter) & letterMask_) == 0)
        return platform::InvalidHandleValue;
    return machine_.CreateFileA(path, desiredAccess, shareMode, creationDisposition,
                                flagsAndAttributes);
}

bool ReaderKernel::DeviceIoControl(platform::Handle device, std::uint32_t ioControlCode,
                                   std::span<const std::uint8_t> input,
                                   std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    if (Cancelled()) {
        bytesReturned = 0;
        return false;
    }
    return machine_.DeviceIoControl(device, ioControlCode, input, output, bytesReturned);
}

std::uint32_t ReaderKernel::GetLogicalDrives() {
    if (Cancelled()) return 0;
    // If the machine reports B, C and E (0b10110) and this worker has {E}, the result is 0b10000,
    // so only its own reader appears.
    return machine_.GetLogicalDrives() & letterMask_;
}

void ReaderKernel::Sleep(std::uint32_t milliseconds) {
    // A cancelled run is not held up by its waits and reaches its next failing call at once.
    if (Cancelled()) return;
    machine_.Sleep(milliseconds);
}

}  // namespace kestrix::batch
