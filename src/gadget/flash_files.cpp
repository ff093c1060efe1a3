/*
 * Reads and writes the reader's flash images. LoadFlash reads FILE and, if it exists, FILE.ms
 * through ReadFlashFile, which checks type and size before reading. SaveFlash replaces both
 * through WriteReplacing, which writes a .tmp sibling and renames it over the target.
 */
#include "gadget/flash_files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrix::gadget {

namespace {

std::optional<std::vector<std::uint8_t>> ReadFlashFile(const std::filesystem::path& file,
                                                       std::string& error) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(file, code)) {
        error = file.string() + ": not a regular file";
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(file, code);
    // A file of exactly 64 KiB is accepted; an empty file loads as an empty image.
    if (code || size > MaxFlashSize) {
        error =
            file.string() + ": " + (code ? "cannot tell its size" : "larger than the 64 KiB flash");
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
    if (!stream && !stream.eof()) {
        error = file.string() + ": cannot read it";
        return std::nullopt;
    }
    return bytes;
}

std::string WriteReplacing(const std::filesystem::path& file,
                           const std::vector<std::uint8_t>& bytes) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        // The stream is closed at the end of this block, so its data is written out before the
        // rename puts the file in place.
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        stream.flush();
        if (!stream) return temporary.string() + ": cannot write it";
    }
    std::error_code code;
    // The rename replaces FILE in one step, so FILE holds either the old bytes or the new ones.
    std::filesystem::rename(temporary, file, code);
    if (code) return file.string() + ": cannot replace it: " + code.message();
    return {};
}

}  // namespace

std::filesystem::path MsFlashPath(const std::filesystem::path& file) {
    std::filesystem::path ms = file;
    // Appends to the whole name: flash.bin gives flash.bin.ms.
    ms += ".ms";
    return ms;
}

FlashLoadResult LoadFlash(const std::filesystem::path& file) {
    FlashLoadResult result;
    FlashContents contents;
    auto firmware = ReadFlashFile(file, result.error);
    if (!firmware) return result;
    contents.firmware = std::move(*firmware);
    const auto msFile = MsFlashPath(file);
    std::error_code code;
    // A missing FILE.ms leaves msFirmware empty, but one that exists and cannot be read fails the
    // whole load with contents unset.
    if (std::filesystem::exists(msFile, code)) {
        auto ms = ReadFlashFile(msFile, result.error);
        if (!ms) return result;
        contents.msFirmware = std::move(*ms);
    }
    result.contents = std::move(contents);
    return result;
}

std::string SaveFlash(const std::filesystem::path& file, const std::vector<std::uint8_t>& firmware,
                      const std::vector<std::uint8_t>& msFirmware) {
    // FILE is replaced first; FILE.ms is always written, even with no bytes, and a failure there
    // is reported after FILE has already been replaced.
    if (std::string error = WriteReplacing(file, firmware); !error.empty()) return error;
    return WriteReplacing(MsFlashPath(file), msFirmware);
}

}  // namespace kestrix::gadget
