#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_table.h"
#include "device/drive_probe.h"
#include "platform/linux/sg_nodes.h"

// Which card reader a technician means with --reader, and how the front ends name the readers
// and the storage units that are not readers.
namespace kestrix::frontend {

// One reader of the device table as a person names it.
struct ReaderEntry {
    std::string serial;  // as the reader reports it, without trailing blanks
    std::vector<char> letters;
    std::string usbPath;             // the USB device's bus path; empty on a simulated machine
    std::vector<std::string> nodes;  // the SCSI generic node of each letter, where known
};

// The readers in the table, in table order. `units` are the real machine's USB storage units
// (empty on a simulated one): they give each letter its node, and a record whose host did not
// name its USB device the path of its first letter.
[[nodiscard]] std::vector<ReaderEntry> ReadersOf(
    const device::DeviceTable& table, const std::vector<linux_host::LetteredNode>& units);

enum class NameKind { UsbPath, Node, Letter, Serial };

// What kind of name `wanted` is: "/dev/sg1" (or "sg1") a SCSI generic node, "E:" or "E" a
// drive letter, "2-1" or "1-2.4" a USB bus path, anything else a serial number.
[[nodiscard]] NameKind KindOfName(std::string_view wanted);

struct ReaderResolution {
    std::optional<std::size_t> index;  // into the readers given
    std::string error;                 // why not, with the candidates; set when index is empty
};

// The one reader `wanted` names. A name that names no reader, or (a serial number) more than
// one, is an error that lists the readers to choose from; one that names a storage unit that
// is not a reader says so.
[[nodiscard]] ReaderResolution ResolveReader(std::string_view wanted,
                                             const std::vector<ReaderEntry>& readers,
                                             const std::vector<linux_host::LetteredNode>& units);

// One line per reader: "  usb 2-1  D: E:  /dev/sg2 /dev/sg3  serial 000000000001".
[[nodiscard]] std::string ReaderListText(const std::vector<ReaderEntry>& readers);

// "reader", or "not a reader: " and why, for what discovery found at one letter.
[[nodiscard]] std::string ProbeMark(const device::DriveProbe& probe);

// What a person is told when no reader was found: one line per storage unit discovery
// looked at (with its node and USB path where known) saying why it is not a reader, or that
// there was none to look at.
[[nodiscard]] std::string NoReaderText(const std::vector<device::DriveProbe>& probes,
                                       const std::vector<linux_host::LetteredNode>& units,
                                       bool realMachine);

// --list-drives: DriveListText's line of each unit followed by its mark; a unit discovery
// did not look at (beyond Z:, or not presented) is marked "not probed".
[[nodiscard]] std::string MarkedDriveListText(const std::vector<linux_host::LetteredNode>& units,
                                              const std::vector<device::DriveProbe>& probes);

}  // namespace kestrix::frontend
