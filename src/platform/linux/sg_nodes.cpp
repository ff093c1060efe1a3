/*
 * Discovers USB mass-storage units through sysfs and letters them. For each scsi_generic entry,
 * ReadNode resolves the device directory and climbs to the USB interface above it. It accepts the
 * node only under a mass-storage interface, then fills the SCSI address, bus path, IDs, vendor and
 * model text, block name and transfer limit. AssignDriveLetters sorts the nodes and gives them C:
 * onward, and DriveListText prints one line per node.
 */
#include "platform/linux/sg_nodes.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>
#include <tuple>

namespace kestrix::linux_host {

namespace fs = std::filesystem;

namespace {

constexpr char FirstLetter = 'C';
constexpr char LastLetter = 'Z';
constexpr std::string_view MassStorageClass = "08";
// Caps the limit so that kilobytes times 1024 still fit in 32 bits: 4194303 KiB is 4294966272
// bytes.
constexpr std::uint64_t MaxLimitKb = 0xFFFFFFFFu / 1024;

// The first line of a sysfs attribute, trailing blanks removed; nothing when unreadable.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    // Only trailing blanks are removed; leading blanks stay and then fail number parsing.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\t'))
        line.pop_back();
    return line;
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be a number, so "12 " fails, "0x12" fails in base 16, and so does empty
    // text.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> ReadHex16(const fs::path& path) {
    const auto text = ReadAttribute(path);
    return text ? ParseNumber<std::uint16_t>(*text, 16) : std::nullopt;
}

// "6:0:0:1" into host, channel, target and logical unit.
bool ParseAddress(std::string_view text, SgNode& node) {
    std::uint32_t* const parts[] = {&node.host, &node.channel, &node.target, &node.lun};
    for (std::size_t i = 0; i < 4; ++i) {
        // The first three parts end at a colon and the fourth takes the rest. So "6:0:0:1" gives
        // host 6 and logical unit 1, "6:0:0" fails for lack of a third colon, and "6:0:0:1:2"
        // fails on "1:2".
        const std::size_t colon = i < 3 ? text.find(':') : text.size();
        if (colon == std::string_view::npos) return false;
        const auto value = ParseNumber<std::uint32_t>(text.substr(0, colon), 10);
        if (!value) return false;
        *parts[i] = *value;
        // std::min keeps the final substr in range once the last part has used all the text.
        text = text.substr(std::min(colon + 1, text.size()));
    }
    return true;
}

// The USB device directory above `device`: the parent of the first USB interface directory
// on the way up, when that interface is a mass-storage one.
std::optional<fs::path> UsbDeviceAbove(const fs::path& device, const fs::path& sysRoot) {
    // Climbs toward sysRoot and stops there or at the filesystem root; directories without
    // bInterfaceClass are passed over.
    for (fs::path at = device; at.has_relative_path() && at != sysRoot && at != at.parent_path();
         at = at.parent_path()) {
        const auto interfaceClass = ReadAttribute(at / "bInterfaceClass");
        if (!interfaceClass) continue;
        // The first interface found decides, and a non-mass-storage interface rejects the node
        // instead of searching higher.
        if (*interfaceClass != MassStorageClass) return std::nullopt;
        return at.parent_path();
    }
    return std::nullopt;
}

std::string FirstEntryName(const fs::path& directory) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    // Directory order is unspecified, so with several entries the name is whichever the iterator
    // yields first; a missing or empty directory gives an empty name.
    if (error || it == fs::directory_iterator()) return {};
    return it->path().filename().string();
}

std::optional<std::uint32_t> QueueLimit(const fs::path& queue) {
    std::optional<std::uint64_t> smallest;
    for (const char* name : {"max_hw_sectors_kb", "max_sectors_kb"}) {
        const auto text = ReadAttribute(queue / name);
        const auto kb = text ? ParseNumber<std::uint64_t>(*text, 10) : std::nullopt;
        // The smaller of the two limits wins, and a missing, unparsable or zero value is skipped.
        // Example: 512 and 256 give 256 KiB, that is 262144 bytes.
        if (kb && *kb > 0) smallest = std::min(smallest.value_or(*kb), *kb);
    }
    if (!smallest) return std::nullopt;
    return static_cast<std::uint32_t>(std::min(*smallest, MaxLimitKb) * 1024);
}

std::optional<SgNode> ReadNode(const fs::path& sysRoot, const fs::path& devRoot,
                               const std::string& name) {
    std::error_code error;
    const fs::path device =
        fs::canonical(sysRoot / "class" / "scsi_generic" / name / "device", error);
    if (error) return std::nullopt;
    const auto usbDevice = UsbDeviceAbove(device, fs::canonical(sysRoot, error));
    if (!usbDevice) return std::nullopt;
    SgNode node;
    node.name = name;
    node.devicePath = devRoot / name;
    // The canonical device directory's last component is parsed as the SCSI address; a node whose
    // name does not parse is dropped.
    if (!ParseAddress(device.filename().string(), node)) return std::nullopt;
    const auto vid = ReadHex16(*usbDevice / "idVendor");
    const auto pid = ReadHex16(*usbDevice / "idProduct");
    if (!vid || !pid) return std::nullopt;
    node.vid = *vid;
    node.pid = *pid;
    node.usbPath = usbDevice->filename().string();
    node.vendor = ReadAttribute(device / "vendor").value_or("");
    node.product = ReadAttribute(device / "model").value_or("");
    node.blockName = FirstEntryName(device / "block");
    // The limit is read only when a block device sits under the node.
    if (!node.blockName.empty())
        node.queueLimit = QueueLimit(device / "block" / node.blockName / "queue");
    return node;
}

// "1-2.10" as {1, 2, 10}, so that port 10 comes after port 2.
std::vector<std::uint32_t> PathNumbers(std::string_view path) {
    std::vector<std::uint32_t> numbers;
    std::uint32_t value = 0;
    bool inNumber = false;
    for (const char c : path) {
        // Any non-digit ends a number, so both '-' and '.' act as separators.
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            inNumber = true;
        } else if (inNumber) {
            numbers.push_back(value);
            value = 0;
            inNumber = false;
        }
    }
    if (inNumber) numbers.push_back(value);
    return numbers;
}

std::string Hex4(std::uint16_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text(4, '0');
    // Fills from the last digit, so 0x2A gives "002a".
    for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
        text[static_cast<std::size_t>(i)] = Digits[value & 0xF];
    return text;
}

}  // namespace

std::vector<SgNode> FindUsbStorageNodes(const fs::path& sysRoot, const fs::path& devRoot) {
    std::vector<SgNode> nodes;
    std::error_code error;
    fs::directory_iterator it(sysRoot / "class" / "scsi_generic", error);
    // An iteration error ends the scan with the nodes found so far, and entries ReadNode rejects
    // are skipped.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (auto node = ReadNode(sysRoot, devRoot, it->path().filename().string()))
            nodes.push_back(std::move(*node));
    }
    return nodes;
}

std::vector<LetteredNode> AssignDriveLetters(std::vector<SgNode> nodes) {
    const auto key = [](const SgNode& node) {
        // The numeric bus path comes first, so "1-2.9" sorts before "1-2.10". The string, the SCSI
        // fields and the node name then break ties.
        return std::make_tuple(PathNumbers(node.usbPath), node.usbPath, node.lun, node.host,
                               node.channel, node.target, node.name);
    };
    std::sort(nodes.begin(), nodes.end(),
              [&](const SgNode& a, const SgNode& b) { return key(a) < key(b); });
    std::vector<LetteredNode> drives;
    char letter = FirstLetter;
    for (SgNode& node : nodes) {
        // Only 24 letters run from C to Z, so nodes past the 24th in sort order get none.
        if (letter > LastLetter) break;
        drives.push_back({letter++, std::move(node)});
    }
    return drives;
}

std::string DriveListText(const std::vector<LetteredNode>& drives) {
    std::string text;
    for (const LetteredNode& drive : drives) {
        const SgNode& node = drive.node;
        text +=
            std::string(1, drive.letter) + ":  " + node.devicePath.string() + "  " +
            (node.blockName.empty() ? std::string("-")
                                    : (node.devicePath.parent_path() / node.blockName).string()) +
            "  usb " + node.usbPath + "  " + Hex4(node.vid) + ":" + Hex4(node.pid) + "  \"" +
            node.vendor + "\" \"" + node.product + "\"\n";
    }
    return text;
}

}  // namespace kestrix::linux_host
