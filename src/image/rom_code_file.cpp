#include "image/rom_code_file.h"

#include <algorithm>
#include <system_error>

namespace kestrix::image {

std::optional<std::ifstream> OpenFirmwareFile(const std::filesystem::path& workDir,
                                              const std::string& name) {
    if (name.empty()) return std::nullopt;
    const std::filesystem::path path = workDir / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    return file;
}

std::int64_t StreamLength(std::ifstream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0 || !file) return -1;
    return end;
}

std::optional<RomLoadFailure> LoadRomCodeFile(const std::filesystem::path& workDir,
                                              const std::string& name, FirmwareImage& image,
                                              std::size_t capacity) {
    std::optional<std::ifstream> file = OpenFirmwareFile(workDir, name);
    if (!file) {
        const std::string text = "Error!!! Can Not Open " + name + " ISP Binary ROM Code";
        return RomLoadFailure{text, text};
    }
    const std::int64_t length = StreamLength(*file);
    if (length < 0) {
        const std::string text = std::string("Error!!! File length error !!!,") + "-1";
        return RomLoadFailure{text, text};
    }
    const std::size_t limit = std::min(capacity, image.bytes.size());
    if (static_cast<std::uint64_t>(length) > limit) {
        const std::string text = "Error!!! File too large !!!, " + std::to_string(length);
        return RomLoadFailure{text, text};
    }
    // A file that grew after its length was taken is read no further than that length, and so
    // never past the buffer.
    file->read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(length));
    image.length = static_cast<std::uint32_t>(file->gcount());
    if (image.length == 0) {
        return RomLoadFailure{"Error!!! Problem reading file!!!",
                              "Error!!! Problem reading ROM code file!!!"};
    }
    return std::nullopt;
}

}  // namespace kestrix::image
