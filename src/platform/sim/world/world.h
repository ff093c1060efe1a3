#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "reader/reader_config.h"

// The machine the simulated host models: its system version, date, card readers, other
// drives, drivers, ASPI library and extra registry values. Read from a JSON world file or
// built in code by tests.
namespace kestrix::sim {

enum class AspiLibrary { Present, Missing, NoGetSupportInfo, NoSendCommand };

struct AspiConfig {
    AspiLibrary library = AspiLibrary::Present;
    std::uint8_t adapters = 1;
    bool adaptersGiven = false;  // else: enough adapters for every reader's address
    std::uint8_t status = 1;
    // A request completes during the n-th Sleep of its sender after it was sent.
    std::uint32_t completeAfterSleeps = 1;
    // Requests complete as soon as the completion thread gets to them, whether or not the
    // sender sleeps; the post routine is then the only hand-over between the threads.
    bool freeRunning = false;
    // SendASPI32Command refuses a request to an adapter beyond `adapters` at once (0x81)
    // instead of posting it as failed.
    bool refuseInvalidAdapter = false;
};

struct World {
    std::uint32_t version = 0x0A280105;       // Windows XP
    std::optional<platform::LocalDate> date;  // empty: today's local date
    bool realTime = false;
    std::vector<reader::Reader> devices;
    std::vector<char> drives{'C'};  // drive letters that are not card readers
    // Drive letters that are present but cannot be opened: reader slots, plain drives or
    // drives of their own.
    std::vector<char> unopenable;
    std::set<std::string> drivers;   // upper-case device names: HVBRDG, QXDKPDRV, ZN_URDR, QX20DISK
    std::optional<AspiConfig> aspi;  // empty: no ASPI library at all
    std::map<std::string, std::map<std::string, std::string>> registry;
};

struct WorldLoadResult {
    std::optional<World> world;
    std::string error;
};

[[nodiscard]] WorldLoadResult LoadWorldFile(const std::filesystem::path& file);
// Parses a world file's text. `sourceName` names it in error messages; files a world names
// ("firmwareFile") are found next to it.
[[nodiscard]] WorldLoadResult ParseWorld(std::string_view json, std::string_view sourceName);

// Windows XP with one reader on E: (hardware code 20 44 41, string area at 0x100 with the
// serial descriptor 3 x 26 bytes in, as demo/FW2044.adr gives) and disks on C: and D:.
[[nodiscard]] World DemoWorld();

// GetVersion values of the systems a world may name.
[[nodiscard]] std::optional<std::uint32_t> VersionOfOs(std::string_view os);

}  // namespace kestrix::sim
