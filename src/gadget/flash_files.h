#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The reader's flash kept in files between runs of the device, so that unplugging and
// plugging in a reader is: stop the device, start it again from the files. The main
// firmware's flash is FILE, the Memory Stick side's FILE.ms.
namespace kestrix::gadget {

inline constexpr std::size_t MaxFlashSize = 64 * 1024;

struct FlashContents {
    std::vector<std::uint8_t> firmware;
    std::optional<std::vector<std::uint8_t>> msFirmware;  // empty: no FILE.ms
};

struct FlashLoadResult {
    std::optional<FlashContents> contents;
    std::string error;
};

[[nodiscard]] std::filesystem::path MsFlashPath(const std::filesystem::path& file);

[[nodiscard]] FlashLoadResult LoadFlash(const std::filesystem::path& file);

// Writes both files whole or leaves the old ones; returns the problem, empty on success.
[[nodiscard]] std::string SaveFlash(const std::filesystem::path& file,
                                    const std::vector<std::uint8_t>& firmware,
                                    const std::vector<std::uint8_t>& msFirmware);

}  // namespace kestrix::gadget
