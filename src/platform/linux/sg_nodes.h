#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The SCSI generic nodes of USB mass-storage devices, found through sysfs, and the drive
// letters the Linux host gives them.
namespace kestrix::linux_host {

struct SgNode {
    std::string name;                  // "sg2"
    std::filesystem::path devicePath;  // the node under the /dev root: "/dev/sg2"
    std::string blockName;             // "sdb"; empty when the unit has no block device
    std::string usbPath;               // the USB device's sysfs name: "1-2.4"
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string vendor;   // the inquiry vendor and product as sysfs shows them, trailing
    std::string product;  // blanks removed
    std::uint32_t host = 0;
    std::uint32_t channel = 0;
    std::uint32_t target = 0;
    std::uint32_t lun = 0;
    // What the block queue carries in one request (the smaller of max_hw_sectors_kb and
    // max_sectors_kb), in bytes; nothing without a block device or when unreadable.
    std::optional<std::uint32_t> queueLimit;
};

struct LetteredNode {
    char letter = 0;
    SgNode node;
};

// Every SCSI generic node under `sysRoot`/class/scsi_generic whose device sits on a USB
// mass-storage interface (class 08), with its node under `devRoot`. Nodes of other buses are
// left out, and so is an entry that cannot be read whole. In no particular order.
[[nodiscard]] std::vector<SgNode> FindUsbStorageNodes(const std::filesystem::path& sysRoot,
                                                      const std::filesystem::path& devRoot);

// Letters from C: on, in a stable order: by USB path (its numbers compared as numbers), then
// by logical unit, so that the units of one reader get consecutive letters. Nodes beyond Z:
// get none and are left out.
[[nodiscard]] std::vector<LetteredNode> AssignDriveLetters(std::vector<SgNode> nodes);

// One line per lettered node, for people: letter, node, block device, USB path, VID:PID and
// the inquiry vendor and product.
[[nodiscard]] std::string DriveListText(const std::vector<LetteredNode>& drives);

}  // namespace kestrix::linux_host
