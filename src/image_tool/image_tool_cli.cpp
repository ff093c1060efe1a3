/*
 * Carries out the `kestrix-image` command line: RunImageTool picks the command from the first
 * argument and hands the whole argument list to Show or Make, and Make passes `make ms` on to
 * MakeMs. Arguments are parsed by hand with ParseNumber, ParseHex and OptionValue. Usage mistakes
 * go through Usage and give exit code 2, while unreadable or unwritable files go through Failure
 * and give 1. Show reads the image and an optional string address file, then prints the text
 * FormatImageReport builds. Make fills an ImageRecipe, derives the companion file names from OUT,
 * builds the files with MakeImage, and checks every output path before it writes any of them.
 */
#include "image_tool/image_tool_cli.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "core/input_files.h"
#include "image/device_config_reader.h"
#include "image/firmware_image.h"
#include "image_tool/binary_file.h"
#include "image_tool/image_maker.h"
#include "image_tool/image_report.h"
#include "image_tool/string_address_file.h"
#include "image_tool/text_format.h"

namespace kestrix::image_tool {

const char* const ImageToolUsage =
    "usage: kestrix-image show IMAGE [--adr FILE]\n"
    "       kestrix-image make KIND/FORMAT OUT [--length N] [--string-area N]\n"
    "                          [--serial-factors A,B] [--plain N] [--bmpmap-offset N]\n"
    "                          [--bmpmap FILE]\n"
    "       kestrix-image make ms OUT [--length N]\n"
    "\n"
    "show: the image's kind (byte 0), format (byte 1), length and SHA-256; with --adr, the\n"
    "  string address file's words and the identity rows the string area holds (a kind-6,\n"
    "  format-0xfe image is decoded around its plain region first). Exit code 1 when a file\n"
    "  cannot be read or the string address file places rows outside the image.\n"
    "\n"
    "make: writes a synthetic image OUT of kind KIND (0 to 255) and format FORMAT (hex), e.g.\n"
    "  1/fe, 4/fc, 6/fe: a repeating text body, a string area holding a placeholder identity,\n"
    "  the string address file next to OUT (OUT's name up to its first \".\" followed by \"adr\",\n"
    "  as DEVICE.TXT derives it: FW01.BIN gives FW01.adr) and, for a coded 6/fe image, its\n"
    "  payload coded around the plain region and a 640-byte BmpMap file.\n"
    "  --length N          image length in bytes (default 4096, at most 65536)\n"
    "  --string-area N     stringAreaOffset, from the end of the header (default 0x100)\n"
    "  --serial-factors A,B  serialFactorA and serialFactorB; the serial descriptor lies\n"
    "                      A*B bytes into the string area (default 3,26)\n"
    "  --plain N           6/fe only: plainAreaLength, the uncoded region from the string\n"
    "                      area on (default 0x100)\n"
    "  --bmpmap-offset N   6/fe only: bmpMapOffset, 0 or 0x1ff to 0xfe00 (default 0x200)\n"
    "  --bmpmap FILE       6/fe only: the BmpMap file (default OUT's name before its first\n"
    "                      \".\" followed by \".MAP\", next to OUT)\n"
    "make ms: writes a synthetic Memory Stick ROM file OUT (the file DEVICE.TXT names with\n"
    "  MS_ISP_ROMCODE): a repeating text body of --length bytes (default 8192, at most 32768),\n"
    "  no companion files.\n"
    "Numbers are decimal or 0x-prefixed hex.\n"
    "\n"
    "Exit codes: 0 done, 1 failure (a file that cannot be read or written), 2 bad usage.\n";

namespace {

// Read limit passed to ReadBinaryFile for the --adr file; ParseStringAddressFile only uses its
// first five words (20 bytes).
constexpr std::size_t MaxStringAddressFileSize = 65536;

struct UsageError {
    std::string message;
};

// Accepts decimal, or hex after a "0x"/"0X" prefix, and returns nothing for a sign, a blank, a
// stray letter or a value above `max`. The prefix counts only when a digit follows it, so "0x"
// alone is read as decimal and fails at the 'x'.
[[nodiscard]] std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max) {
    std::size_t at = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        at = 2;
        base = 16;
    }
    // Only reached for an empty string, because the hex branch needs at least one character after
    // the prefix.
    if (at == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Checks for overflow before multiplying. With max 0xFF and text "256", after "25" the
        // digit 6 gives (255-6)/10 = 24, and 25 > 24 is refused. With "255", (255-5)/10 = 25 is
        // not exceeded, so 255 passes.
        if (digit >= base || value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// Reads the text as hex whether or not it has a prefix, so "fe" is parsed as "0xfe". An empty text
// becomes "0x", which ParseNumber refuses.
[[nodiscard]] std::optional<std::uint64_t> ParseHex(std::string text, std::uint64_t max) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseNumber(text, max);
    return ParseNumber("0x" + text, max);
}

// Points the user at --help and returns ExitUsage, which is 2.
int Usage(std::ostream& err, const std::string& message) {
    err << "kestrix-image: " << message << "\n"
        << "Run kestrix-image --help for the usage.\n";
    return ExitUsage;
}

int Failure(std::ostream& err, const std::string& message) {
    err << "kestrix-image: " << message << "\n";
    return ExitFailure;
}

// Takes the value of the option at `i`, advancing `i` past it.
[[nodiscard]] std::optional<std::string> OptionValue(const std::vector<std::string>& arguments,
                                                     std::size_t& i) {
    // When the option is the last argument, `i` is left unchanged and the caller reports the
    // missing value.
    if (i + 1 >= arguments.size()) return std::nullopt;
    ++i;
    return arguments[i];
}

// arguments[0] is "show", so the scan starts at 1. --adr may come before or after the image path.
int Show(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::optional<std::string> imagePath;
    std::optional<std::string> adrPath;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--adr") {
            adrPath = OptionValue(arguments, i);
            if (!adrPath) return Usage(err, "--adr needs a file");
        } else if (argument.starts_with("--")) {
            return Usage(err, "show: unknown option " + argument);
        } else if (imagePath) {
            return Usage(err, "show takes one image, got " + *imagePath + " and " + argument);
        } else {
            imagePath = argument;
        }
    }
    if (!imagePath) return Usage(err, "show needs an image file");

    const FileRead image = ReadBinaryFile(*imagePath, image::FirmwareImageCapacity);
    if (image.error) return Failure(err, *image.error);
    // An empty file is refused here because FormatImageReport requires at least one byte.
    if (image.bytes.empty()) return Failure(err, *imagePath + ": empty file, not an image");

    std::optional<NamedStringAddressFile> adr;
    if (adrPath) {
        const FileRead adrRead = ReadBinaryFile(*adrPath, MaxStringAddressFileSize);
        if (adrRead.error) return Failure(err, *adrRead.error);
        // Parsing fails only when the file holds fewer than three whole words, that is, fewer than
        // 12 bytes.
        StringAddressParse parsed = ParseStringAddressFile(adrRead.bytes, *adrPath);
        if (parsed.error) return Failure(err, *parsed.error);
        adr = NamedStringAddressFile{.name = *adrPath, .file = *parsed.file};
    }

    const ImageReport report = FormatImageReport(*imagePath, image.bytes, adr);
    // The report is printed before rowsOutside is checked, so the offending rows stay visible even
    // when the exit code is 1.
    out << report.text;
    if (report.rowsOutside != 0) {
        return Failure(err, *adrPath + " places " + std::to_string(report.rowsOutside) +
                                " string area row(s) outside the " +
                                std::to_string(image.bytes.size()) + "-byte image " + *imagePath);
    }
    return ExitOk;
}

struct KindFormat {
    std::uint8_t kind;
    std::uint8_t format;
};

// KIND is decimal (a 0x prefix is accepted too) and FORMAT is always hex, so "6/fe" gives kind 6
// and format 0xfe. "6/" and "6/fe/1" both fail because everything after the first slash is parsed
// as the format.
[[nodiscard]] std::optional<KindFormat> ParseKindFormat(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto kind = ParseNumber(text.substr(0, slash), 0xFF);
    const auto format = ParseHex(text.substr(slash + 1), 0xFF);
    if (!kind || !format) return std::nullopt;
    return KindFormat{static_cast<std::uint8_t>(*kind), static_cast<std::uint8_t>(*format)};
}

struct MakeOptions {
    ImageRecipe recipe;
    std::filesystem::path out;
    std::optional<std::filesystem::path> bmpMap;
};

// Parses the arguments after `make`; returns the usage message of a mistake.
[[nodiscard]] std::optional<std::string> ParseMake(const std::vector<std::string>& arguments,
                                                   MakeOptions& options) {
    constexpr std::uint64_t Max32 = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::string> positional;
    // A reference into the recipe, so each option writes its field in place. Fields whose option
    // is not given keep the recipe's initial values.
    image::StringAddressRecord& record = options.recipe.record;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (!option.starts_with("--")) {
            positional.push_back(option);
            continue;
        }
        // Options and positional arguments may be mixed in any order. Every option takes a value,
        // so an option given last with nothing after it is a mistake.
        const std::optional<std::string> value = OptionValue(arguments, i);
        if (!value) return option + " needs a value";
        const auto number = [&](std::uint64_t max) { return ParseNumber(*value, max); };
        const std::string bad = option + ": not a number in range: " + *value;
        if (option == "--length") {
            const auto length = number(image::FirmwareImageCapacity);
            if (!length) return bad;
            options.recipe.length = static_cast<std::uint32_t>(*length);
        } else if (option == "--string-area") {
            const auto offset = number(Max32);
            if (!offset) return bad;
            record.stringAreaOffset = static_cast<std::uint32_t>(*offset);
        } else if (option == "--serial-factors") {
            // "3,26" sets A to 3 and B to 26. Without a comma both parts stay empty and the option
            // is refused. "3,26,1" fails because "26,1" is not a number.
            const std::size_t comma = value->find(',');
            const auto a = comma == std::string::npos ? std::nullopt
                                                      : ParseNumber(value->substr(0, comma), Max32);
            const auto b = comma == std::string::npos
                               ? std::nullopt
                               : ParseNumber(value->substr(comma + 1), Max32);
            if (!a || !b) return option + ": expected A,B, got " + *value;
            record.serialFactorA = static_cast<std::uint32_t>(*a);
            record.serialFactorB = static_cast<std::uint32_t>(*b);
        } else if (option == "--plain") {
            const auto plain = number(Max32);
            if (!plain) return bad;
            record.plainAreaLength = static_cast<std::uint32_t>(*plain);
        } else if (option == "--bmpmap-offset") {
            const auto offset = number(Max32);
            if (!offset) return bad;
            record.bmpMapOffset = static_cast<std::uint32_t>(*offset);
        } else if (option == "--bmpmap") {
            options.bmpMap = *value;
        } else {
            return "make: unknown option " + option;
        }
    }
    // The two positional arguments are taken in order, KIND/FORMAT first and OUT second, wherever
    // they stand among the options.
    if (positional.size() != 2) return "make needs KIND/FORMAT and OUT";
    const auto kindFormat = ParseKindFormat(positional[0]);
    if (!kindFormat) return "make: expected KIND/FORMAT such as 6/fe, got " + positional[0];
    options.recipe.kind = kindFormat->kind;
    options.recipe.format = kindFormat->format;
    options.out = positional[1];
    return std::nullopt;
}

// OUT's name up to its first "." followed by `suffix`, or nothing when no 1 to 8 characters
// precede the ".".
[[nodiscard]] std::optional<std::filesystem::path> CompanionName(const std::filesystem::path& out,
                                                                 const std::string& suffix) {
    const std::string derived = image::StringAddressFileFor(out.filename().string());
    if (derived.empty()) return std::nullopt;
    // The derived name ends in "adr", so dropping three characters keeps the name up to and
    // including the ".". FW01.BIN gives "FW01.adr", then "FW01.", then "FW01.MAP" for the suffix
    // "MAP".
    const std::string base = derived.substr(0, derived.size() - 3);  // up to and with the "."
    return out.parent_path() / (base + suffix);
}

constexpr std::uint32_t DefaultMsRomLength = 8192;

// make ms OUT [--length N]
int MakeMs(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::optional<std::filesystem::path> target;
    std::uint32_t length = DefaultMsRomLength;
    // arguments[0] is "make" and arguments[1] is "ms", so the scan starts at 2.
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--length") {
            const std::optional<std::string> value = OptionValue(arguments, i);
            // Zero stands for "not a number" too: both are refused.
            const std::uint64_t number =
                value ? ParseNumber(*value, image::MsRomCapacity).value_or(0) : 0;
            if (number == 0)
                return Usage(err, "--length: not a number from 1 to 32768: " + value.value_or(""));
            length = static_cast<std::uint32_t>(number);
        } else if (option.starts_with("--") || target) {
            return Usage(err, "make ms: unexpected " + option);
        } else {
            target = option;
        }
    }
    if (!target) return Usage(err, "make ms needs OUT");
    // The output path is checked before the bytes are built, so an unwritable target gives exit 1
    // without any work done.
    if (auto problem = core::OutputFileProblem(*target))
        return Failure(err, target->string() + ": cannot be written, " + *problem);
    const std::vector<std::uint8_t> bytes = MakeMsRom(length);
    if (auto error = WriteBinaryFile(*target, bytes)) return Failure(err, *error);
    out << "wrote " << target->string() << " (" << bytes.size() << " bytes)\n";
    return ExitOk;
}

int Make(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // "ms" in the KIND/FORMAT position selects the Memory Stick ROM form, which takes its own
    // options.
    if (arguments.size() > 1 && arguments[1] == "ms") return MakeMs(arguments, out, err);
    MakeOptions options;
    if (auto mistake = ParseMake(arguments, options)) return Usage(err, *mistake);
    // The string address file name is derived before the image is built, so a bad OUT name is a
    // usage error and nothing is produced.
    const auto adrPath = CompanionName(options.out, "adr");
    if (!adrPath) {
        return Usage(err,
                     "make: OUT's name needs 1 to 8 characters before its first \".\", as "
                     "DEVICE.TXT names firmware files (e.g. FW01.BIN), got " +
                         options.out.filename().string());
    }
    const MakeResult result = MakeImage(options.recipe);
    // MakeImage refusing the recipe counts as bad usage (exit 2), because the problem lies in the
    // options given.
    if (result.error) return Usage(err, "make: " + *result.error);
    const MadeImage& made = *result.made;

    // The pairs point into `made`, which stays in scope until both loops below have finished.
    std::vector<std::pair<std::filesystem::path, const std::vector<std::uint8_t>*>> files = {
        {options.out, &made.image}, {*adrPath, &made.stringAddressFile}};
    if (made.bmpMapFile) {
        // CompanionName returns nothing only when the derived name is empty, which depends on OUT
        // alone. The "adr" call above already succeeded for the same OUT, so dereferencing the
        // "MAP" result is backed by that.
        const auto bmpMap = options.bmpMap ? options.bmpMap : CompanionName(options.out, "MAP");
        files.emplace_back(*bmpMap, &*made.bmpMapFile);
    }
    // All files are looked at before the first is written, so that a bad companion path
    // leaves no image without its string address file.
    for (const auto& [path, bytes] : files) {
        if (auto problem = core::OutputFileProblem(path))
            return Failure(err, path.string() + ": cannot be written, " + *problem);
    }
    // Files are written in list order: image, string address file, then the BmpMap file. A write
    // failing part way leaves the earlier files in place.
    for (const auto& [path, bytes] : files) {
        if (auto error = WriteBinaryFile(path, *bytes)) return Failure(err, *error);
        out << "wrote " << path.string() << " (" << bytes->size() << " bytes)\n";
    }
    return ExitOk;
}

}  // namespace

// arguments[0] is the command. Help goes to `out` with exit code 0, while a missing or unknown
// command is a usage error.
int RunImageTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) return Usage(err, "no command given");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << ImageToolUsage;
        return ExitOk;
    }
    if (command == "show") return Show(arguments, out, err);
    if (command == "make") return Make(arguments, out, err);
    return Usage(err, "unknown command " + command);
}

}  // namespace kestrix::image_tool
