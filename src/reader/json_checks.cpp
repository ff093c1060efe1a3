/*
 * Checks a parsed JSON world file value by value. Each Expect and Read helper takes the value and
 * its path; on a problem it returns Fail's false with a message naming the source and path. Fail
 * keeps only the first message, so callers just pass false upward. The object also resolves
 * relative data file names against the world file's directory and remembers which path claimed
 * each drive letter. ReadWholeFile stands apart and loads a whole file into a string.
 */
#include "reader/json_checks.h"

#include <algorithm>
#include <cctype>

#include "core/input_files.h"

namespace kestrix::reader {

namespace {
// Quoted texts in messages are cut after this many characters and marked with "...".
constexpr std::size_t MaxQuotedLength = 40;
}  // namespace

std::string JsonChecks::Quote(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size() && i < MaxQuotedLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Control characters become '?', so a message quoting a value stays on one line.
        if (c < 0x20) {
            quoted += '?';
        } else {
            quoted += static_cast<char>(c);
        }
    }
    if (text.size() > MaxQuotedLength) quoted += "...";
    return quoted + "\"";
}

// Strings are quoted, scalars are written as JSON, and arrays and objects are only named, so a
// message stays short.
std::string JsonChecks::Describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return Quote(value.get_ref<const std::string&>());
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer:
        case Json::value_t::number_float:
        case Json::value_t::boolean:
        case Json::value_t::null:
            return value.dump();
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "a value of another kind";
    }
}

// Key("faults", "fail") gives faults."fail", and an empty parent gives just "fail" in quotes.
std::string JsonChecks::Key(std::string_view parent, std::string_view name) {
    std::string path(parent);
    if (!path.empty()) path += '.';
    return path + "\"" + std::string(name) + "\"";
}

std::string JsonChecks::Index(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + std::to_string(index) + "]";
}

// Relative names given to ReadDataFile are resolved against the directory part of the source name.
JsonChecks::JsonChecks(std::string_view sourceName) : source_(sourceName) {
    const std::filesystem::path sourcePath{std::string(sourceName)};
    baseDir_ = sourcePath.parent_path();
}
bool JsonChecks::ParseJson(std::string_view text, Json& root) {
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        // Syntax errors carry the line and column; numbers beyond range are refused too.
        std::string what = error.what();
        // The text up to the first "] " after the library's "[json.exception" tag is removed,
        // leaving the library's own description.
        const std::size_t bracket = what.find("] ");
        if (what.starts_with("[json.exception") && bracket != std::string::npos)
            what.erase(0, bracket + 2);
        // Unlike Fail, this sets the error whatever was recorded before.
        error_ = source_ + ": invalid JSON: " + what;
        return false;
    }
    return true;
}

bool JsonChecks::Fail(const std::string& path, const std::string& problem) {
    // Only the first problem is kept, and false is always returned. A caller can end with `return
    // Fail(...)`, and outer levels return false without overwriting the message.
    if (error_.empty()) error_ = source_ + ": " + (path.empty() ? "" : path + ": ") + problem;
    return false;
}

bool JsonChecks::ExpectObject(const Json& value, const std::string& path) {
    if (value.is_object()) return true;
    return Fail(path, "expected an object, got " + Describe(value));
}
bool JsonChecks::ExpectArray(const Json& value, const std::string& path) {
    if (value.is_array()) return true;
    return Fail(path, "expected an array, got " + Describe(value));
}
bool JsonChecks::ExpectString(const Json& value, const std::string& path) {
    if (value.is_string()) return true;
    return Fail(path, "expected a string, got " + Describe(value));
}

bool JsonChecks::ForEachKey(const Json& object, const std::string& path,
                            const std::map<std::string, KeyHandler>& handlers) {
    if (!ExpectObject(object, path)) return false;
    // Keys are handled in the order the object yields them, and the first failing handler ends the
    // walk.
    for (const auto& [name, value] : object.items()) {
        const auto handler = handlers.find(name);
        if (handler == handlers.end()) {
            std::string known;
            // The list of known keys follows the map's sorted order.
            for (const auto& entry : handlers) known += (known.empty() ? "" : ", ") + entry.first;
            return Fail(Key(path, name), "unknown key; expected one of " + known);
        }
        if (!handler->second(value, Key(path, name))) return false;
    }
    return true;
}

bool JsonChecks::ReadUnsigned(const Json& value, const std::string& path, std::uint32_t max,
                              std::uint32_t& result) {
    const std::string expected =
        "expected a whole number from 0 to " + std::to_string(max) + " (or a \"0x...\" string)";
    // JSON integers are taken as numbers; a negative one is refused before get<std::uint64_t>,
    // which would otherwise turn it into a huge value. Floats fall through to the refusal.
    if (value.is_number_unsigned() || value.is_number_integer()) {
        if (value.is_number_integer() && value.get<std::int64_t>() < 0)
            return Fail(path, expected + ", got " + Describe(value));
        const auto number = value.get<std::uint64_t>();
        if (number > max) return Fail(path, expected + ", got " + Describe(value));
        result = static_cast<std::uint32_t>(number);
        return true;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Only strings with the prefix are read, as up to eight hex digits: "0xff" passes
        // ReadByte, but "0x100" and "255" do not.
        if (text.starts_with("0x") || text.starts_with("0X")) {
            const auto number = ParseHexNumber(text, 8);
            if (number && *number <= max) {
                result = *number;
                return true;
            }
        }
    }
    return Fail(path, expected + ", got " + Describe(value));
}

bool JsonChecks::ReadByte(const Json& value, const std::string& path, std::uint8_t& result) {
    std::uint32_t number = 0;
    if (!ReadUnsigned(value, path, 0xFF, number)) return false;
    result = static_cast<std::uint8_t>(number);
    return true;
}

bool JsonChecks::ReadBool(const Json& value, const std::string& path, bool& result) {
    if (!value.is_boolean()) return Fail(path, "expected true or false, got " + Describe(value));
    result = value.get<bool>();
    return true;
}

bool JsonChecks::ReadText(const Json& value, const std::string& path, std::size_t maxBytes,
                          std::string& out) {
    if (!ExpectString(value, path)) return false;
    const auto& text = value.get_ref<const std::string&>();
    // The limit counts bytes of the UTF-8 text, not characters.
    if (text.size() > maxBytes)
        return Fail(path, "expected at most " + std::to_string(maxBytes) + " bytes, got " +
                              Describe(value) + " (" + std::to_string(text.size()) + " bytes)");
    out = text;
    return true;
}

bool JsonChecks::ReadHexData(const Json& value, const std::string& path,
                             std::vector<std::uint8_t>& out) {
    if (!ExpectString(value, path)) return false;
    // Blanks between pairs are allowed. An odd digit count, any non-hex character, or data longer
    // than MaxDataSize is refused.
    const auto bytes = ParseHexBytes(value.get_ref<const std::string&>(), true);
    if (!bytes) return Fail(path, "expected pairs of hex digits, got " + Describe(value));
    if (bytes->size() > MaxDataSize)
        return Fail(path, "expected at most " + std::to_string(MaxDataSize) + " bytes, got " +
                              std::to_string(bytes->size()));
    out = *bytes;
    return true;
}

bool JsonChecks::ReadDataFile(const Json& value, const std::string& path,
                              std::vector<std::uint8_t>& out) {
    if (!ExpectString(value, path)) return false;
    const std::filesystem::path name{value.get<std::string>()};
    // A relative name is resolved against the world file's directory, not the working directory.
    const std::filesystem::path file = name.is_absolute() ? name : baseDir_ / name;
    std::error_code ignored;
    // The error code is ignored, so a path that cannot be examined falls through to ReadInputFile,
    // which reports it.
    if (std::filesystem::is_directory(file, ignored))
        return Fail(path, Quote(file.string()) + " is a directory");
    // A pipe or a device is refused rather than waited on or read without end.
    core::InputFileRead read = core::ReadInputFile(file, MaxDataSize);
    // A read over MaxDataSize, a file that is not regular, and any other failure get three
    // different messages; only the not-regular case quotes the reader's own problem text.
    if (!read.bytes) {
        if (read.fault == core::InputFileFault::TooLarge)
            return Fail(path, "the file " + Quote(file.string()) + " is longer than " +
                                  std::to_string(MaxDataSize) + " bytes");
        if (read.fault != core::InputFileFault::NotRegular)
            return Fail(path, "cannot read the file " + Quote(file.string()));
        return Fail(path, "the file " + Quote(file.string()) + " " + read.problem);
    }
    out.assign(read.bytes->begin(), read.bytes->end());
    return true;
}

bool JsonChecks::ReadLetter(const Json& value, const std::string& path, char& out) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Exactly one ASCII letter is accepted and upper-cased, so "e" and "E" name the same
        // drive.
        if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) {
            out = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            return true;
        }
    }
    return Fail(path, "expected a drive letter \"A\" to \"Z\", got " + Describe(value));
}

bool JsonChecks::ReadLetters(const Json& value, const std::string& path, std::vector<char>& out,
                             bool needOne) {
    if (!ExpectArray(value, path)) return false;
    // With `needOne`, an empty array is refused; without it, an empty array leaves `out` empty.
    if (needOne && value.empty()) return Fail(path, "expected at least one drive letter");
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        char letter = 0;
        if (!ReadLetter(value[i], Index(path, i), letter)) return false;
        // Each letter is claimed as soon as it is read, so a repeat within the same array is
        // refused too.
        if (!UseLetter(letter, Index(path, i))) return false;
        out.push_back(letter);
    }
    return true;
}

bool JsonChecks::UseLetter(char letter, const std::string& path) {
    // The first path to claim a letter keeps it, because emplace leaves the map unchanged on a
    // repeat; the message names that first owner.
    const auto [it, inserted] = letterOwners_.emplace(letter, path);
    if (inserted) return true;
    return Fail(path, std::string("drive letter ") + letter + " is already used by " + it->second);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string_view kind,
                                         std::string& error) {
    // Called with no size limit argument. An open failure gets its own message and any other fault
    // uses the reader's problem text; `error` is set only on failure.
    core::InputFileRead read = core::ReadInputFile(file);
    if (read.fault == core::InputFileFault::CannotOpen) {
        error = file.string() + ": cannot open the " + std::string(kind);
        return std::nullopt;
    }
    if (!read.bytes) {
        error = file.string() + ": the " + std::string(kind) + " " + read.problem;
        return std::nullopt;
    }
    return std::move(read.bytes);
}

}  // namespace kestrix::reader
