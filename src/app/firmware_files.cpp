/*
 * Reads two companion firmware files from the work folder. A string address file supplies three or
 * five little-endian 32-bit words for an address record, and a BMP map file must be exactly one
 * block long. Every failure comes back as a message instead of a value, and an open failure may
 * carry a note about which entry was matched.
 */
#include "app/firmware_files.h"

#include <array>
#include <fstream>
#include <system_error>

#include "core/byte_order.h"

namespace kestrix::app {
namespace {

using image::OpenFirmwareFile;
using image::StreamLength;

constexpr std::size_t WordSize = 4;

// A short read gives nothing; otherwise the bytes are read little-endian, so 10 00 00 00 gives 16.
[[nodiscard]] std::optional<std::uint32_t> ReadWord(std::ifstream& file) {
    std::array<std::uint8_t, WordSize> bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), WordSize);
    if (file.gcount() != static_cast<std::streamsize>(WordSize)) return std::nullopt;
    return core::GetLe32(bytes, 0);
}

[[nodiscard]] std::string TooLarge(std::int64_t length) {
    return "Error!!! File too large !!!, " + std::to_string(length);
}

}  // namespace

// Any value outside MinBmpMapOffset to MaxBmpMapOffset becomes 0.
std::uint32_t KeptBmpMapOffset(std::uint32_t value) {
    return value >= MinBmpMapOffset && value <= MaxBmpMapOffset ? value : 0;
}

StringAddressLoad ReadStringAddressFile(const std::filesystem::path& workDir,
                                        const std::string& name, StringAddressWords words) {
    image::FirmwareFileOpen opened = OpenFirmwareFile(workDir, name);
    if (!opened.file) {
        return {std::nullopt,
                image::WithAmbiguityNote("Error!!! Can Not Open " + name + " String address file.",
                                         name, opened.entry)};
    }
    std::ifstream* file = &*opened.file;

    const std::optional<std::uint32_t> stringAreaOffset = ReadWord(*file);
    const std::optional<std::uint32_t> serialFactorA = ReadWord(*file);
    const std::optional<std::uint32_t> serialFactorB = ReadWord(*file);
    // The file is refused if any of the first three words is missing.
    if (!stringAreaOffset || !serialFactorA || !serialFactorB)
        return {std::nullopt, "Error!!! Problem reading file" + name};

    image::StringAddressRecord record{.stringAreaOffset = *stringAreaOffset,
                                      .serialFactorA = *serialFactorA,
                                      .serialFactorB = *serialFactorB};
    if (words == StringAddressWords::Five) {
        // With five words, a missing fourth or fifth word reads as 0 instead of failing, and the
        // map offset still passes through KeptBmpMapOffset.
        record.plainAreaLength = ReadWord(*file).value_or(0);
        record.bmpMapOffset = KeptBmpMapOffset(ReadWord(*file).value_or(0));
    }
    return {record, std::nullopt};
}

std::optional<std::string> LoadBmpMapFile(const std::filesystem::path& workDir,
                                          const std::string& name, image::BmpMapBlock& block) {
    image::FirmwareFileOpen opened = OpenFirmwareFile(workDir, name);
    if (!opened.file)
        return image::WithAmbiguityNote("Error!!! Can Not Open " + name + "File", name,
                                        opened.entry);
    std::ifstream* file = &*opened.file;

    const std::int64_t length = StreamLength(*file);
    // Any length other than the block size is reported with the too-large message, a shorter file
    // included.
    if (length != static_cast<std::int64_t>(image::BmpMapBlockSize)) return TooLarge(length);
    image::BmpMapBlock read{};
    file->read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    // A file that shrank after its length was taken gives fewer bytes than the block needs.
    if (file->gcount() != static_cast<std::streamsize>(read.size())) return TooLarge(length);
    // The caller's block is overwritten only after the whole read succeeds, so a failure leaves it
    // unchanged.
    block = read;
    return std::nullopt;
}

}  // namespace kestrix::app
