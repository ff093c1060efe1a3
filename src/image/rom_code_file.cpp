/*
 * Finds a named firmware file in the working directory, measures it through its stream and reads
 * it into the front of the image buffer. OpenFirmwareFile looks the name up with FindFolderEntry
 * and returns an optional stream together with that folder entry. LoadRomCodeFile reads from the
 * stream and uses the entry to add the ambiguity note to its refusal. The returned
 * FirmwareFileOpen owns the stream, so the file closes when the loader returns.
 */
#include "image/rom_code_file.h"

#include <algorithm>
#include <system_error>

namespace kestrix::image {

FirmwareFileOpen OpenFirmwareFile(const std::filesystem::path& workDir, const std::string& name) {
    FirmwareFileOpen opened;
    if (name.empty()) return opened;
    opened.entry = FindFolderEntry(workDir, name);
    // An ambiguous name is never opened, but the entry is still returned so the refusal can name
    // every match.
    if (opened.entry.match == NameMatch::Ambiguous) return opened;
    std::error_code error;
    if (!std::filesystem::is_regular_file(opened.entry.path, error)) return opened;
    std::ifstream file(opened.entry.path, std::ios::binary);
    if (file.is_open()) opened.file = std::move(file);
    return opened;
}

std::int64_t StreamLength(std::ifstream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    // The stream is tested after the seek back to the start, so a failed seek to either end also
    // gives -1.
    if (end < 0 || !file) return -1;
    return end;
}

std::optional<RomLoadFailure> LoadRomCodeFile(const std::filesystem::path& workDir,
                                              const std::string& name, FirmwareImage& image,
                                              std::size_t capacity) {
    FirmwareFileOpen opened = OpenFirmwareFile(workDir, name);
    if (!opened.file) {
        const std::string text = WithAmbiguityNote(
            "Error!!! Can Not Open " + name + " ISP Binary ROM Code", name, opened.entry);
        return RomLoadFailure{text, text};
    }
    std::ifstream* file = &*opened.file;
    const std::int64_t length = StreamLength(*file);
    if (length < 0) {
        const std::string text = std::string("Error!!! File length error !!!,") + "-1";
        return RomLoadFailure{text, text};
    }
    // The smaller of the two bounds the read: with capacity 4096 and an 8192-byte buffer, a
    // 5000-byte file is refused.
    const std::size_t limit = std::min(capacity, image.bytes.size());
    if (static_cast<std::uint64_t>(length) > limit) {
        const std::string text = "Error!!! File too large !!!, " + std::to_string(length);
        return RomLoadFailure{text, text};
    }
    // A file that grew after its length was taken is read no further than that length, and so
    // never past the buffer.
    file->read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(length));
    // gcount counts the bytes actually read, which can be fewer than length if the file shrank
    // after it was measured.
    image.length = static_cast<std::uint32_t>(file->gcount());
    if (image.length == 0) {
        return RomLoadFailure{"Error!!! Problem reading file!!!",
                              "Error!!! Problem reading ROM code file!!!"};
    }
    return std::nullopt;
}

}  // namespace kestrix::image
