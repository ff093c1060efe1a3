/*
 * Builds the list of card readers from the device table and the machine's lettered storage units,
 * picks one from a name a person gives, and writes texts explaining the list or the lack of
 * readers. ReadersOf joins each in-use table record to units by drive letter. ResolveReader then
 * classifies the wanted name with KindOfName and matches it against that list, falling back to the
 * unit list to explain a name that hits a non-reader. The probe texts mark each probed drive
 * letter with why it was or was not taken as a reader.
 */
#include "frontend/reader_choice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kestrix::frontend {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "2-1", "1-2.4": a bus number, a dash and port numbers separated by dots.
bool IsUsbPath(std::string_view text) {
    // A leading dash or no dash rejects the text, so the bus number has at least one digit: "2-1"
    // and "1-2.4" pass, while "-1", "21" and "2-1..4" do not.
    const std::size_t dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos) return false;
    if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dash), IsDigit))
        return false;
    const std::string_view ports = text.substr(dash + 1);
    if (ports.empty() || ports.front() == '.' || ports.back() == '.') return false;
    // Because the last port character is not a dot, a dot at i is never last, so ports[i + 1]
    // stays in range.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] == '.' && ports[i + 1] == '.') return false;
        if (!IsDigit(ports[i]) && ports[i] != '.') return false;
    }
    return true;
}

// "sg1", or a path ending in it ("/dev/sg1").
bool IsNodeName(std::string_view text) {
    // Only the part after the last slash is checked: "/dev/sg12" and "sg12" pass, while "sg" and
    // "sga" do not.
    if (const std::size_t slash = text.rfind('/'); slash != std::string_view::npos)
        text.remove_prefix(slash + 1);
    return text.size() > 2 && text.starts_with("sg") &&
           std::all_of(text.begin() + 2, text.end(), IsDigit);
}

std::optional<char> LetterOf(std::string_view text) {
    // One letter with an optional colon, upper-cased: "e" and "e:" both give 'E', and "ee" gives
    // nothing.
    if (text.size() == 2 && text[1] == ':') text.remove_suffix(1);
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// "/dev/sg1" names the node by its path, "sg1" by its name.
bool SameNode(const std::filesystem::path& node, std::string_view wanted) {
    // A wanted name containing a slash must equal the whole node path; one without a slash is
    // compared to the file name only.
    return wanted.find('/') != std::string_view::npos ? node == std::filesystem::path(wanted)
                                                      : node.filename() == wanted;
}

std::string SerialText(const device::DeviceRecord& record) {
    std::string text;
    // The serial ends at the first zero byte and loses trailing spaces: "AB12  " followed by a
    // zero gives "AB12".
    for (const std::uint8_t byte : record.serialNumber) {
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

const linux_host::LetteredNode* UnitOf(char letter,
                                       const std::vector<linux_host::LetteredNode>& units) {
    const auto it = std::find_if(units.begin(), units.end(),
                                 [&](const auto& unit) { return unit.letter == letter; });
    return it == units.end() ? nullptr : &*it;
}

bool Matches(const ReaderEntry& reader, NameKind kind, std::string_view wanted) {
    switch (kind) {
        case NameKind::UsbPath:
            return reader.usbPath == wanted;
        case NameKind::Node:
            return std::any_of(reader.nodes.begin(), reader.nodes.end(),
                               [&](const std::string& node) { return SameNode(node, wanted); });
        case NameKind::Letter:
            // LetterOf has a value here, since KindOfName returns Letter only when it did.
            return std::find(reader.letters.begin(), reader.letters.end(), *LetterOf(wanted)) !=
                   reader.letters.end();
        case NameKind::Serial:
            return reader.serial == wanted;
    }
    return false;
}

// The storage unit `wanted` names by letter, node or USB path, where it is one.
const linux_host::LetteredNode* UnitNamed(NameKind kind, std::string_view wanted,
                                          const std::vector<linux_host::LetteredNode>& units) {
    for (const linux_host::LetteredNode& unit : units) {
        // Short-circuiting keeps LetterOf from being dereferenced unless the kind is Letter; a
        // Serial kind never names a unit.
        if ((kind == NameKind::UsbPath && unit.node.usbPath == wanted) ||
            (kind == NameKind::Node && SameNode(unit.node.devicePath, wanted)) ||
            (kind == NameKind::Letter && unit.letter == *LetterOf(wanted)))
            return &unit;
    }
    return nullptr;
}

std::string Choices(const std::vector<ReaderEntry>& readers) {
    if (readers.empty()) return "no card reader was found\n";
    return "the readers found:\n" + ReaderListText(readers);
}

std::string IdentityText(const device::DriveProbe& probe) {
    std::string text;
    for (const std::uint8_t byte : probe.identity)
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    // Non-printable bytes show as dots, and the text is cut at 8 and 24 into three quoted pieces:
    // 28 bytes give pieces of 8, 16 and 4 characters.
    return "\"" + text.substr(0, 8) + "\" \"" + text.substr(8, 16) + "\" \"" + text.substr(24) +
           "\"";
}

std::string UnitName(char letter, const std::vector<linux_host::LetteredNode>& units) {
    std::string name = std::string(1, letter) + ":";
    if (const linux_host::LetteredNode* unit = UnitOf(letter, units))
        name += " " + unit->node.devicePath.string() + " (usb " + unit->node.usbPath + ")";
    return name;
}

}  // namespace

std::vector<ReaderEntry> ReadersOf(const device::DeviceTable& table,
                                   const std::vector<linux_host::LetteredNode>& units) {
    std::vector<ReaderEntry> readers;
    for (const device::DeviceRecord& record : table.records) {
        // Records not in use are skipped; at most MaxDriveLetters slots are read even when
        // slotCount says more, and zero letters are skipped.
        if (record.inUse == 0) continue;
        ReaderEntry reader;
        reader.serial = SerialText(record);
        reader.usbPath = record.container;
        const std::size_t slots = std::min<std::size_t>(record.slotCount, device::MaxDriveLetters);
        for (std::size_t k = 0; k < slots; ++k) {
            const char letter = static_cast<char>(record.driveLetters[k]);
            if (letter == 0) continue;
            reader.letters.push_back(letter);
            if (const linux_host::LetteredNode* unit = UnitOf(letter, units)) {
                reader.nodes.push_back(unit->node.devicePath.string());
                // A record with an empty container takes the USB path of its first letter that
                // maps to a unit; later units do not replace it.
                if (reader.usbPath.empty()) reader.usbPath = unit->node.usbPath;
            }
        }
        readers.push_back(std::move(reader));
    }
    return readers;
}

NameKind KindOfName(std::string_view wanted) {
    // The order settles overlaps: node before letter before USB path, with the rest taken as a
    // serial, so a serial shaped like "2-1" is read as a USB path.
    if (IsNodeName(wanted)) return NameKind::Node;
    if (LetterOf(wanted)) return NameKind::Letter;
    if (IsUsbPath(wanted)) return NameKind::UsbPath;
    return NameKind::Serial;
}

ReaderResolution ResolveReader(std::string_view wanted, const std::vector<ReaderEntry>& readers,
                               const std::vector<linux_host::LetteredNode>& units) {
    const NameKind kind = KindOfName(wanted);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (Matches(readers[i], kind, wanted)) matches.push_back(i);
    const std::string quoted = "\"" + std::string(wanted) + "\"";
    // One match picks that reader; several matches list only those readers, so a narrower name can
    // be given.
    if (matches.size() == 1) return {.index = matches.front(), .error = {}};
    if (matches.size() > 1) {
        std::vector<ReaderEntry> named;
        for (const std::size_t i : matches) named.push_back(readers[i]);
        return {.index = std::nullopt,
                .error = "the serial number " + quoted + " is carried by " +
                         std::to_string(matches.size()) +
                         " readers; choose one by USB path, node or drive letter:\n" +
                         ReaderListText(named)};
    }
    // When no reader matched, a unit the name does hit is reported as not a card reader, ahead of
    // the general list.
    if (const linux_host::LetteredNode* unit = UnitNamed(kind, wanted, units)) {
        return {.index = std::nullopt,
                .error = quoted + " names " + UnitName(unit->letter, units) +
                         ", which is not a card reader; " + Choices(readers)};
    }
    return {.index = std::nullopt, .error = "no reader is " + quoted + "; " + Choices(readers)};
}

std::string ReaderListText(const std::vector<ReaderEntry>& readers) {
    std::string text;
    for (const ReaderEntry& reader : readers) {
        // A reader on usb 2-1 with letters E and F, node /dev/sg1 and serial X reads: "  usb 2-1
        // E: F:  /dev/sg1  serial "X"".
        text += " ";
        if (!reader.usbPath.empty()) text += " usb " + reader.usbPath + " ";
        for (const char letter : reader.letters) text += std::string(" ") + letter + ":";
        if (!reader.nodes.empty()) text += " ";
        for (const std::string& node : reader.nodes) text += " " + node;
        text += "  serial \"" + reader.serial + "\"\n";
    }
    return text;
}

std::string ProbeMark(const device::DriveProbe& probe) {
    switch (probe.outcome) {
        case device::ProbeOutcome::Reader:
            return "reader";
        case device::ProbeOutcome::OpenFailed:
            return "not usable: it could not be opened";
        case device::ProbeOutcome::NoInquiryAnswer:
            return "not a reader: it did not answer INQUIRY";
        case device::ProbeOutcome::OtherIdentity:
            return "not a reader: its inquiry identity " + IdentityText(probe) +
                   " is neither the FA_ nor the FB_ identity of DEVICE.TXT";
        case device::ProbeOutcome::NoInformationAnswer:
            return "not a reader: it did not answer the reader's information command";
        case device::ProbeOutcome::NoPlace:
            return "reader, left out: the device table was full";
    }
    return "not a reader";
}

std::string NoReaderText(const std::vector<device::DriveProbe>& probes,
                         const std::vector<linux_host::LetteredNode>& units, bool realMachine) {
    std::string text = "no card reader found";
    // With no probes on a real machine with no units, the text says nothing is attached; otherwise
    // each probed letter gets a line with its unit and mark.
    if (probes.empty() && realMachine && units.empty())
        return text + ": no USB storage unit is attached\n";
    // Discovery through a driver or ASPI looks at no drive letter; the report says why.
    if (probes.empty()) return text + "\n";
    text += "; what was found:\n";
    for (const device::DriveProbe& probe : probes) {
        text +=
            "  " + UnitName(static_cast<char>(probe.letter), units) + " " + ProbeMark(probe) + "\n";
    }
    return text;
}

std::string MarkedDriveListText(const std::vector<linux_host::LetteredNode>& units,
                                const std::vector<device::DriveProbe>& probes) {
    std::string text;
    for (const linux_host::LetteredNode& unit : units) {
        // Each unit is formatted alone and its newline removed, so the probe mark sits on the same
        // line; a letter with no probe reads "not probed".
        std::string line = linux_host::DriveListText({unit});
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const auto probe = std::find_if(probes.begin(), probes.end(), [&](const auto& p) {
            return p.letter == static_cast<std::uint8_t>(unit.letter);
        });
        text += line + "  " +
                (probe == probes.end() ? std::string("not probed") : ProbeMark(*probe)) + "\n";
    }
    return text;
}

}  // namespace kestrix::frontend
