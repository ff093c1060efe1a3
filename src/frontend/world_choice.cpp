/*
 * The demo world is used when no file is given; otherwise the file's load result is returned as it
 * is, error included.
 */
#include "frontend/world_choice.h"

namespace kestrix::frontend {

sim::WorldLoadResult ChooseWorld(const std::optional<std::filesystem::path>& worldFile) {
    if (!worldFile) return {.world = sim::DemoWorld(), .error = {}};
    return sim::LoadWorldFile(*worldFile);
}

}  // namespace kestrix::frontend
