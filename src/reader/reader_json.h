#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "reader/json_checks.h"
#include "reader/reader_config.h"

// The JSON form of a reader's configuration: a world file's "devices" entry, or a file of its
// own (kestrix-gadget --reader). docs/simulation.md lists the keys.
namespace kestrix::reader {

struct ReaderLoadResult {
    std::optional<Reader> reader;
    std::string error;
};

// A file holding one reader object, written as an entry of a world's "devices"; errors name
// the file and the path of the value as for a world. A reader without a "serial" gets the
// first reader's default.
[[nodiscard]] ReaderLoadResult LoadReaderFile(const std::filesystem::path& file);
[[nodiscard]] ReaderLoadResult ParseReader(std::string_view json, std::string_view sourceName);

// Reads reader objects on top of the checks; the drive letters of their slots are claimed
// with UseLetter, so a world's parser sees clashes with its other drives.
class ReaderParser : public JsonChecks {
  public:
    using JsonChecks::JsonChecks;

    // One reader object at `path`; `aspiPath` is set to the path of its "aspi", if any.
    bool ParseDevice(const Json& value, const std::string& path, Reader& reader,
                     std::optional<std::string>& aspiPath);
    // A whole text holding one reader object.
    [[nodiscard]] ReaderLoadResult ParseReaderOnly(std::string_view text);

  private:
    bool ReadId(const Json& value, const std::string& path, std::uint16_t& out);
    bool ReadSerial(const Json& value, const std::string& path, std::string& out);
    // All three members are required: a record without one would place strings where the
    // personalisation never wrote them.
    bool ParseStringAddress(const Json& value, const std::string& path,
                            std::optional<StringAddress>& result);
    bool ParseReaderAspi(const Json& value, const std::string& path, Reader& reader);
    bool ParseFaults(const Json& value, const std::string& path, Faults& faults);
    bool ParseFailRule(const Json& value, const std::string& path, FailRule& rule);
    [[nodiscard]] static std::optional<std::uint32_t> ParseCallNumber(std::string_view text);
};

}  // namespace kestrix::reader
