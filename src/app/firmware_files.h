#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "image/bmp_map_block.h"
#include "image/firmware_image.h"
#include "image/rom_code_file.h"
#include "image/string_address_record.h"

// Loading the firmware files DEVICE.TXT names: the string address file, the BmpMap file and the
// ROM code file, each opened by its name in the working directory, read in binary and closed
// before the loader returns. A failure comes back as the text the flow shows and logs.
namespace kestrix::app {

// A refusal whose message box and StatusLog line differ.
using LoadFailure = image::RomLoadFailure;

// How many words of the string address file a hardware family uses.
enum class StringAddressWords { Three, Five };

using image::MaxBmpMapOffset;
using image::MinBmpMapOffset;

// The BmpMap offset as the flows keep it: 0 (no insertion) outside 511 to 65,024.
[[nodiscard]] std::uint32_t KeptBmpMapOffset(std::uint32_t value);

struct StringAddressLoad {
    std::optional<image::StringAddressRecord> record;  // present when words 0 to 2 were read
    std::optional<std::string> failure;                // box and StatusLog text
};

// Reads the little-endian words of the string address file `name`. With Five, a fourth or fifth
// word that cannot be read is 0, and the BmpMap offset is kept only inside its range.
[[nodiscard]] StringAddressLoad ReadStringAddressFile(const std::filesystem::path& workDir,
                                                      const std::string& name,
                                                      StringAddressWords words);

// Reads the 640-byte BmpMap file `name` into block; returns the box and StatusLog text of a
// refusal. The block is left as it was when the file is refused.
[[nodiscard]] std::optional<std::string> LoadBmpMapFile(const std::filesystem::path& workDir,
                                                        const std::string& name,
                                                        image::BmpMapBlock& block);

// Reads the ROM code file `name` into the first bytes of the image and sets its length to the
// bytes read; bytes past them keep what the buffer held. A file larger than the buffer is
// refused before anything is read.
[[nodiscard]] inline std::optional<LoadFailure> LoadRomCodeFile(
    const std::filesystem::path& workDir, const std::string& name, image::FirmwareImage& image) {
    return image::LoadRomCodeFile(workDir, name, image, image::FirmwareImageCapacity);
}

}  // namespace kestrix::app
