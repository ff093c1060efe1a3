#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/hex_text.h"

// Checks for the JSON files that describe simulated machines and readers: every value is
// checked for its type and range before use, unknown keys are refused, and the first problem
// is kept with the file name and the path of the value.
namespace kestrix::reader {

// Keys keep their file order, so that the first problem in the file is the one reported.
using Json = nlohmann::ordered_json;

// Hex data and data files hold at most 64 KiB (a reader's flash).
inline constexpr std::size_t MaxDataSize = 65536;

// The whole text of `file`, or empty with `error` set; `kind` names the file in errors. A
// pipe, a device or a file beyond the input limit is refused without waiting or reading it all.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::filesystem::path& file,
                                                       std::string_view kind, std::string& error);

// The checks keep the first failure (Error()); each returns false once a value fails.
class JsonChecks {
  public:
    explicit JsonChecks(std::string_view sourceName);

    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] const std::string& Source() const { return source_; }

    // A short description of a value for "got ..." (never the whole of a big array or object).
    [[nodiscard]] static std::string Describe(const Json& value);
    // A text in quotes, control characters as '?', cut after 40 characters.
    [[nodiscard]] static std::string Quote(std::string_view text);
    // The path of a member and of an element, as errors name them.
    [[nodiscard]] static std::string Key(std::string_view parent, std::string_view name);
    [[nodiscard]] static std::string Index(std::string_view parent, std::size_t index);

    bool ParseJson(std::string_view text, Json& root);
    bool Fail(const std::string& path, const std::string& problem);
    bool ExpectObject(const Json& value, const std::string& path);
    bool ExpectArray(const Json& value, const std::string& path);
    bool ExpectString(const Json& value, const std::string& path);

    // Calls `handle` for each key; a key without a handler is refused.
    using KeyHandler = std::function<bool(const Json&, const std::string&)>;
    bool ForEachKey(const Json& object, const std::string& path,
                    const std::map<std::string, KeyHandler>& handlers);

    // A whole number up to `max`, written as a number or as a "0x..." string.
    bool ReadUnsigned(const Json& value, const std::string& path, std::uint32_t max,
                      std::uint32_t& result);
    bool ReadByte(const Json& value, const std::string& path, std::uint8_t& result);
    bool ReadBool(const Json& value, const std::string& path, bool& result);
    // Exactly N bytes written as 2 * N hex digits.
    template <std::size_t N>
    bool ReadFixedHex(const Json& value, const std::string& path,
                      std::array<std::uint8_t, N>& out) {
        const std::string expected = "expected " + std::to_string(2 * N) + " hex digits";
        if (!value.is_string()) return Fail(path, expected + ", got " + Describe(value));
        const auto& text = value.get_ref<const std::string&>();
        const auto bytes = ParseHexBytes(text, false);
        if (!bytes || bytes->size() != N) return Fail(path, expected + ", got " + Describe(value));
        std::copy(bytes->begin(), bytes->end(), out.begin());
        return true;
    }
    bool ReadText(const Json& value, const std::string& path, std::size_t maxBytes,
                  std::string& out);
    // Pairs of hex digits (blanks allowed), at most MaxDataSize bytes.
    bool ReadHexData(const Json& value, const std::string& path, std::vector<std::uint8_t>& out);
    // A file named relative to the source's folder, at most MaxDataSize bytes.
    bool ReadDataFile(const Json& value, const std::string& path, std::vector<std::uint8_t>& out);
    bool ReadLetter(const Json& value, const std::string& path, char& out);
    // Drive letters, each claimed with UseLetter.
    bool ReadLetters(const Json& value, const std::string& path, std::vector<char>& out,
                     bool needOne);
    // A drive letter names one thing: the first to claim it (`path`) keeps it.
    bool UseLetter(char letter, const std::string& path);

  private:
    std::string source_;
    std::filesystem::path baseDir_;
    std::string error_;
    std::map<char, std::string> letterOwners_;
};

}  // namespace kestrix::reader
