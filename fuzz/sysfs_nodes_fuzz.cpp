// Finding the USB card readers' SCSI generic nodes through sysfs: a tree generated from the
// input in a scratch folder, laid out as the kernel lays it out but with any attribute texts,
// names, missing parts and dangling or looping links, is enumerated and lettered without a
// crash, and yields no more nodes than it has units.
//
// Input: one unit per line, its fields separated by '|':
//   usbPath|host|lun|vendor|model|idVendor|idProduct|bInterfaceClass|max_hw_sectors_kb|
//   max_sectors_kb|block|sg|link
// An empty usbPath puts the unit on an ATA adapter; an empty attribute leaves its file out; an
// empty block gives no block device; link is L (to the device), D (dangling), O (a loop) or
// anything else (none). A name with '/' or NUL is cut there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/linux/sg_nodes.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FieldCount = 13;
constexpr std::size_t MaxUnits = 8;

std::array<std::string, FieldCount> Fields(std::string_view line) {
    std::array<std::string, FieldCount> fields;
    std::size_t field = 0;
    for (const char c : line) {
        if (c == '|') {
            if (++field == FieldCount) break;
        } else {
            fields[field] += c;
        }
    }
    return fields;
}

// A name sysfs could hold: up to the first '/' or NUL; empty, "." and ".." become `fallback`.
std::string Name(const std::string& text, const std::string& fallback) {
    const std::string name = text.substr(0, text.find_first_of(std::string_view("/\0", 2)));
    return name.empty() || name == "." || name == ".." ? fallback : name;
}

void Attribute(const fs::path& file, const std::string& text) {
    if (!text.empty()) kestrix::fuzz::WriteFile(file, text + "\n");
}

void AddUnit(const std::array<std::string, FieldCount>& f, const fs::path& sys, const fs::path& dev,
             std::size_t index) {
    const std::string number = std::to_string(index);
    const fs::path pci = sys / "devices" / "pci0000:00" / "0000:00:14.0";
    fs::path adapterParent = pci / ("ata" + number);
    if (!f[0].empty()) {
        const fs::path usbDevice = pci / "usb1" / Name(f[0], "1-" + number);
        Attribute(usbDevice / "idVendor", f[5]);
        Attribute(usbDevice / "idProduct", f[6]);
        adapterParent = usbDevice / (Name(f[0], "1-" + number) + ":1.0");
        Attribute(adapterParent / "bInterfaceClass", f[7]);
    }
    const std::string host = Name(f[1], number);
    const std::string address = host + ":0:0:" + Name(f[2], "0");
    const fs::path device = adapterParent / ("host" + host) / ("target" + host + ":0:0") / address;
    std::error_code ignored;
    fs::create_directories(device, ignored);
    Attribute(device / "vendor", f[3]);
    Attribute(device / "model", f[4]);
    if (!f[10].empty()) {
        const fs::path queue = device / "block" / Name(f[10], "sdb") / "queue";
        fs::create_directories(queue, ignored);
        Attribute(queue / "max_hw_sectors_kb", f[8]);
        Attribute(queue / "max_sectors_kb", f[9]);
    }
    const std::string sg = Name(f[11], "sg" + number);
    const fs::path classEntry = sys / "class" / "scsi_generic" / sg;
    fs::create_directories(classEntry, ignored);
    if (f[12] == "L") {
        fs::create_directory_symlink(fs::relative(device, classEntry), classEntry / "device",
                                     ignored);
    } else if (f[12] == "D") {
        fs::create_directory_symlink("../../../devices/gone", classEntry / "device", ignored);
    } else if (f[12] == "O") {
        fs::create_directory_symlink("device", classEntry / "device", ignored);
    }
    kestrix::fuzz::WriteFile(dev / sg, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestrix::fuzz::ScratchFolder scratch("sysfs");
    const fs::path& root = scratch.Fresh();
    const fs::path sys = root / "sys";
    const fs::path dev = root / "dev";
    fs::create_directories(sys / "class" / "scsi_generic");
    fs::create_directories(dev);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t units = 0;
    for (std::size_t start = 0; start < text.size() && units < MaxUnits; ++units) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        AddUnit(Fields(text.substr(start, end - start)), sys, dev, units);
        start = end + 1;
    }

    std::vector<kestrix::linux_host::SgNode> nodes =
        kestrix::linux_host::FindUsbStorageNodes(sys, dev);
    if (nodes.size() > units) __builtin_trap();
    const auto lettered = kestrix::linux_host::AssignDriveLetters(std::move(nodes));
    (void)kestrix::linux_host::DriveListText(lettered);
    return 0;
}
