#include "app/firmware_files.h"

#include <array>
#include <fstream>
#include <system_error>

#include "core/byte_order.h"

namespace kestrix::app {
namespace {

constexpr std::size_t WordSize = 4;

// Opens a regular file for binary reading. A missing name, a directory, or anything else that
// is not a regular file (a pipe would block the open) cannot be opened.
[[nodiscard]] std::optional<std::ifstream> OpenFirmwareFile(const std::filesystem::path& workDir,
                                                            const std::string& name) {
    if (name.empty()) return std::nullopt;
    const std::filesystem::path path = workDir / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    return file;
}

// The file's length as the open stream reports it, the read position left at the start; -1
// when it cannot be told.
[[nodiscard]] std::int64_t StreamLength(std::ifstream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0 || !file) return -1;
    return end;
}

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

std::uint32_t KeptBmpMapOffset(std::uint32_t value) {
    return value >= MinBmpMapOffset && value <= MaxBmpMapOffset ? value : 0;
}

StringAddressLoad ReadStringAddressFile(const std::filesystem::path& workDir,
                                        const std::string& name, StringAddressWords words) {
    std::optional<std::ifstream> file = OpenFirmwareFile(workDir, name);
    if (!file) return {std::nullopt, "Error!!! Can Not Open " + name + " String address file."};

    const std::optional<std::uint32_t> stringAreaOffset = ReadWord(*file);
    const std::optional<std::uint32_t> serialFactorA = ReadWord(*file);
    const std::optional<std::uint32_t> serialFactorB = ReadWord(*file);
    if (!stringAreaOffset || !serialFactorA || !serialFactorB)
        return {std::nullopt, "Error!!! Problem reading file" + name};

    image::StringAddressRecord record{.stringAreaOffset = *stringAreaOffset,
                                      .serialFactorA = *serialFactorA,
                                      .serialFactorB = *serialFactorB};
    if (words == StringAddressWords::Five) {
        record.plainAreaLength = ReadWord(*file).value_or(0);
        record.bmpMapOffset = KeptBmpMapOffset(ReadWord(*file).value_or(0));
    }
    return {record, std::nullopt};
}

std::optional<std::string> LoadBmpMapFile(const std::filesystem::path& workDir,
                                          const std::string& name, image::BmpMapBlock& block) {
    std::optional<std::ifstream> file = OpenFirmwareFile(workDir, name);
    if (!file) return "Error!!! Can Not Open " + name + "File";

    const std::int64_t length = StreamLength(*file);
    if (length != static_cast<std::int64_t>(image::BmpMapBlockSize)) return TooLarge(length);
    image::BmpMapBlock read{};
    file->read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    // A file that shrank after its length was taken gives fewer bytes than the block needs.
    if (file->gcount() != static_cast<std::streamsize>(read.size())) return TooLarge(length);
    block = read;
    return std::nullopt;
}

std::optional<LoadFailure> LoadRomCodeFile(const std::filesystem::path& workDir,
                                           const std::string& name, image::FirmwareImage& image) {
    std::optional<std::ifstream> file = OpenFirmwareFile(workDir, name);
    if (!file) {
        const std::string text = "Error!!! Can Not Open " + name + " ISP Binary ROM Code";
        return LoadFailure{text, text};
    }
    const std::int64_t length = StreamLength(*file);
    if (length < 0) {
        const std::string text = std::string("Error!!! File length error !!!,") + "-1";
        return LoadFailure{text, text};
    }
    if (length > static_cast<std::int64_t>(image::FirmwareImageCapacity)) {
        return LoadFailure{TooLarge(length), TooLarge(length)};
    }
    // A file that grew after its length was taken is read no further than that length, and so
    // never past the buffer.
    file->read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(length));
    image.length = static_cast<std::uint32_t>(file->gcount());
    if (image.length == 0) {
        return LoadFailure{"Error!!! Problem reading file!!!",
                           "Error!!! Problem reading ROM code file!!!"};
    }
    return std::nullopt;
}

}  // namespace kestrix::app
