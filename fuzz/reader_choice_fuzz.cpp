// Any --reader text, against a bench of readers and a unit that is not one, must name at most
// one reader or say why none, without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/reader_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrix::frontend::ReaderEntry;
    static const std::vector<ReaderEntry> readers = {
        {.serial = "000000000001",
         .letters = {'C', 'D'},
         .usbPath = "1-1",
         .nodes = {"/dev/sg1", "/dev/sg2"}},
        {.serial = "000000000001", .letters = {'E'}, .usbPath = "2-1.4", .nodes = {"/dev/sg3"}},
        {.serial = "", .letters = {}, .usbPath = "", .nodes = {}},
    };
    static const std::vector<kestrix::linux_host::LetteredNode> units = [] {
        kestrix::linux_host::LetteredNode disk{.letter = 'F', .node = {}};
        disk.node.devicePath = "/dev/sg4";
        disk.node.usbPath = "3-1";
        return std::vector<kestrix::linux_host::LetteredNode>{disk};
    }();
    const std::string wanted(reinterpret_cast<const char*>(data), size);
    const kestrix::frontend::ReaderResolution resolution = ResolveReader(wanted, readers, units);
    if (resolution.index && *resolution.index >= readers.size()) __builtin_trap();
    if (!resolution.index && resolution.error.empty()) __builtin_trap();
    return 0;
}
