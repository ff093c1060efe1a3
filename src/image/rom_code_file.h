#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "image/firmware_image.h"

// Loading a ROM code file into the firmware image buffer: opened by its name in the working
// directory, read in binary, closed before the loader returns.
namespace kestrix::image {

// A refusal whose message box and report line differ.
struct RomLoadFailure {
    std::string boxText;
    std::string logText;
};

// Reads the ROM code file `name` into the first bytes of the image and sets its length to the
// bytes read; bytes past them keep what the buffer held. A file longer than `capacity` bytes
// (at most the buffer's size) is refused before anything is read.
[[nodiscard]] std::optional<RomLoadFailure> LoadRomCodeFile(const std::filesystem::path& workDir,
                                                            const std::string& name,
                                                            FirmwareImage& image,
                                                            std::size_t capacity);

}  // namespace kestrix::image
