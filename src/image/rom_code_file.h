#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "image/firmware_image.h"
#include "image/folder_names.h"

// Loading a ROM code file into the firmware image buffer: opened by its name in the working
// directory, read in binary, closed before the loader returns.
namespace kestrix::image {

struct FirmwareFileOpen {
    std::optional<std::ifstream> file;
    FolderEntry entry;  // how the name was found in the folder
};

// Opens the firmware file `name` in the working directory for binary reading; where no entry
// has exactly that name, the one entry that matches it without regard to case. A missing name,
// several matching entries, a directory, or anything else that is not a regular file (a pipe
// would block the open) cannot be opened.
[[nodiscard]] FirmwareFileOpen OpenFirmwareFile(const std::filesystem::path& workDir,
                                                const std::string& name);

// The file's length as the open stream reports it, the read position left at the start; -1
// when it cannot be told.
[[nodiscard]] std::int64_t StreamLength(std::ifstream& file);

// A refusal whose message box and report line differ. Where several entries of the folder match
// the name without regard to case, both texts end in a line naming them.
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
