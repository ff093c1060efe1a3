#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "image/firmware_image.h"

// Loading a ROM code file into the firmware image buffer: opened by its name in the working
// directory, read in binary, closed before the loader returns.
namespace kestrix::image {

// Opens the firmware file `name` in the working directory for binary reading. A missing name, a
// directory, or anything else that is not a regular file (a pipe would block the open) cannot
// be opened.
[[nodiscard]] std::optional<std::ifstream> OpenFirmwareFile(const std::filesystem::path& workDir,
                                                            const std::string& name);

// The file's length as the open stream reports it, the read position left at the start; -1
// when it cannot be told.
[[nodiscard]] std::int64_t StreamLength(std::ifstream& file);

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
