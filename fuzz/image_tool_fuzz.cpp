// kestrix-image's inputs: any image and string address file given to `show`, and any number
// arguments given to `make`, are reported or refused with an exit code, never crash. The files
// `make` writes go to a fixed name in a scratch folder: the input never chooses a path.
//
// Input: byte 0 picks the command. show: the image bytes, then optionally "\n\0" and the
// string address file's bytes. make: arguments separated by NUL bytes; the first is
// KIND/FORMAT ("ms" for the Memory Stick file), then pairs of an option and its value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "image_tool/image_tool_cli.h"

namespace {

// Every option `make` takes that names no file.
constexpr std::array<const char*, 5> NumberOptions = {
    "--length", "--string-area", "--serial-factors", "--plain", "--bmpmap-offset"};

std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    static fuzz::ScratchFolder scratch("image");
    if (size < 1) return 0;
    const std::filesystem::path& folder = scratch.Fresh();
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> arguments;

    if (data[0] % 2 == 0) {
        const std::size_t split = rest.find(std::string_view("\n\0", 2));
        fuzz::WriteFile(folder / "IMAGE.BIN", rest.substr(0, split));
        arguments = {"show", (folder / "IMAGE.BIN").string()};
        if (split != std::string_view::npos) {
            fuzz::WriteFile(folder / "IMAGE.adr", rest.substr(split + 2));
            arguments.insert(arguments.end(), {"--adr", (folder / "IMAGE.adr").string()});
        }
    } else {
        std::vector<std::string> parts = Split(rest);
        // The first part is a positional argument, never an option that would take OUT as
        // its value; every option below takes the part after it, so no part can become OUT.
        if (parts[0].starts_with("-")) parts[0].insert(0, "k");
        const bool ms = parts[0] == "ms";
        arguments = {"make", parts[0], (folder / "FW01.BIN").string()};
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            if (i % 2 == 0) {
                arguments.push_back(part);  // an option's value, as it is
                continue;
            }
            // An option: a word of its own when it begins with "-" (one the tool refuses, or
            // a number option spelt out), else one of the number options picked by its first
            // byte. The option naming a file is never given.
            const std::string word = part.starts_with("--") ? part : "-" + part;
            const std::size_t pick = part.empty() ? 0 : static_cast<unsigned char>(part[0]);
            const bool spelt = !ms && part.starts_with("-") && word != "--bmpmap";
            arguments.push_back(spelt ? word
                                : ms  ? "--length"
                                      : NumberOptions[pick % NumberOptions.size()]);
        }
    }

    std::ostringstream out;
    std::ostringstream err;
    const int code = image_tool::RunImageTool(arguments, out, err);
    if (code != image_tool::ExitOk && code != image_tool::ExitFailure &&
        code != image_tool::ExitUsage)
        __builtin_trap();
    if (code != image_tool::ExitOk && err.str().empty()) __builtin_trap();
    return 0;
}
