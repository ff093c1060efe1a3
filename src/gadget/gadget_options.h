#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::gadget {

enum class Setup : std::uint8_t {
    MountedFunction,  // --ffs DIR: a FunctionFS instance someone else set up and mounted
    Configfs,         // --configfs: the device builds, binds and removes its own gadget
};

struct GadgetOptions {
    std::optional<std::filesystem::path> readerFile;
    std::optional<std::filesystem::path> worldFile;
    std::size_t worldIndex = 0;
    Setup setup = Setup::MountedFunction;
    std::filesystem::path ffsDir;
    std::string udc;  // empty: the first device controller there is
    std::string gadgetName = "kestrix";
    std::optional<std::filesystem::path> loadFlash;
    std::optional<std::filesystem::path> saveFlash;
    bool verbose = false;
};

struct ParsedGadgetOptions {
    std::optional<GadgetOptions> options;
    std::string error;  // set when options is empty and help is not asked for
    bool help = false;
};

[[nodiscard]] ParsedGadgetOptions ParseGadgetOptions(const std::vector<std::string>& arguments);

extern const char* const GadgetUsage;

}  // namespace kestrix::gadget
