// World and reader files read from disk, as the front ends and the gadget read them: any file
// contents, with any firmware files beside it, are loaded or refused with a message naming
// the file, never crash and never read past their limits.
//
// Input: the world file's text, then optionally "\n\0" and the bytes of a firmware file the
// world may name as "fw.bin".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_scratch.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/world/world.h"
#include "reader/reader_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    static fuzz::ScratchFolder scratch("world");
    const std::filesystem::path& folder = scratch.Fresh();

    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find(std::string_view("\n\0", 2));
    if (split != std::string_view::npos) {
        fuzz::WriteFile(folder / "fw.bin", text.substr(split + 2));
        text = text.substr(0, split);
    }
    fuzz::WriteFile(folder / "world.json", text);

    sim::WorldLoadResult world = sim::LoadWorldFile(folder / "world.json");
    if (!world.world) {
        if (world.error.find("world.json") == std::string::npos) __builtin_trap();
    } else {
        sim::SimHost host(*world.world);
        (void)host.GetLogicalDrives();
    }
    const reader::ReaderLoadResult reader = reader::LoadReaderFile(folder / "world.json");
    if (!reader.reader && reader.error.find("world.json") == std::string::npos) __builtin_trap();
    return 0;
}
