/*
 * Reads one reader object from JSON into a Reader, starting from the Reader's defaults and
 * overwriting only the keys the object holds. ParseDevice does the work: it gives ForEachKey a
 * table of handlers, one per key, and each handler checks one value with the JsonChecks readers
 * and stores it in place. The nested objects "aspi", "stringAddress" and "faults" go through their
 * own methods in the same way. Rules that span keys are checked only after every key has been
 * read. LoadReaderFile reads the text, ParseReader makes a fresh parser for it, and
 * ParseReaderOnly returns the kept first failure as the result's error.
 */
#include "reader/reader_json.h"

#include <algorithm>

namespace kestrix::reader {

// One reader object on its own, written as an entry of a world's "devices".
ReaderLoadResult ReaderParser::ParseReaderOnly(std::string_view text) {
    Json root;
    if (!ParseJson(text, root)) return {std::nullopt, Error()};
    Reader reader;
    // An exception thrown while values are read becomes an error that names the source, so no
    // exception leaves the parser.
    try {
        // The empty path marks the root object; aspiPath is only needed inside ParseDevice for the
        // target-count message, so it is dropped here.
        if (std::optional<std::string> aspiPath; !ParseDevice(root, "", reader, aspiPath))
            return {std::nullopt, Error()};
    } catch (const std::exception& error) {
        return {std::nullopt, Source() + ": cannot read the reader: " + error.what()};
    }
    return {std::move(reader), {}};
}

bool ReaderParser::ReadId(const Json& value, const std::string& path, std::uint16_t& out) {
    std::array<std::uint8_t, 2> bytes{};
    if (!ReadFixedHex(value, path, bytes)) return false;
    // The four hex digits are read big-endian: "4B58" gives the bytes 0x4B, 0x58 and so the value
    // 0x4B58.
    out = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

bool ReaderParser::ReadSerial(const Json& value, const std::string& path, std::string& out) {
    if (!ReadText(value, path, 12, out)) return false;
    // ReadText has already capped the length at 12 bytes; this adds the printable range, so
    // "AB\t1" fails because the tab is 0x09.
    const bool printable = std::all_of(out.begin(), out.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (out.empty() || !printable)
        return Fail(path, "expected 1 to 12 printable ASCII characters, got " + Describe(value));
    return true;
}

bool ReaderParser::ParseDevice(const Json& value, const std::string& path, Reader& reader,
                               std::optional<std::string>& aspiPath) {
    // Cleared first so that a path from an earlier call is never used for this object's
    // target-count error.
    aspiPath.reset();
    bool haveFirmware = false;
    bool haveMsFirmware = false;
    // One flag per firmware pair: the second key of a pair fails at its own path before its value
    // is read, in either file order. For example, "firmware" followed by "firmwareFile" fails at
    // "firmwareFile".
    const auto firmwareOnce = [&](bool& seen, const std::string& p) {
        if (seen) return Fail(p, "give the firmware either as hex or as a file, not both");
        seen = true;
        return true;
    };
    // Each handler writes straight into `reader`, so a key that is absent keeps the Reader
    // default. ForEachKey refuses any key that is not in this table.
    const std::map<std::string, KeyHandler> handlers = {
        {"vid", [&](const Json& v, const std::string& p) { return ReadId(v, p, reader.vid); }},
        {"pid", [&](const Json& v, const std::string& p) { return ReadId(v, p, reader.pid); }},
        {"manufacturer",
         [&](const Json& v, const std::string& p) {
             return ReadText(v, p, 24, reader.manufacturer);
         }},
        {"product",
         [&](const Json& v, const std::string& p) { return ReadText(v, p, 16, reader.product); }},
        {"serial",
         [&](const Json& v, const std::string& p) { return ReadSerial(v, p, reader.serial); }},
        {"inquiryVendor",
         [&](const Json& v, const std::string& p) {
             return ReadText(v, p, 8, reader.inquiryVendor);
         }},
        {"inquiryProduct",
         [&](const Json& v, const std::string& p) {
             return ReadText(v, p, 16, reader.inquiryProduct);
         }},
        {"inquiryRevision",
         [&](const Json& v, const std::string& p) {
             return ReadText(v, p, 4, reader.inquiryRevision);
         }},
        {"firmwareRevision",
         [&](const Json& v, const std::string& p) {
             // The array's size sets the digit count, so firmwareRevision needs exactly 16 hex
             // digits and hardwareCode needs 6.
             return ReadFixedHex(v, p, reader.firmwareRevision);
         }},
        {"usb20FirmwareRevision",
         [&](const Json& v, const std::string& p) {
             return ReadFixedHex(v, p, reader.usb20FirmwareRevision);
         }},
        {"orgFirmwareRevision",
         [&](const Json& v, const std::string& p) {
             return ReadFixedHex(v, p, reader.orgFirmwareRevision);
         }},
        {"hardwareCode",
         [&](const Json& v, const std::string& p) {
             return ReadFixedHex(v, p, reader.hardwareCode);
         }},
        {"msRevision",
         [&](const Json& v, const std::string& p) { return ReadText(v, p, 8, reader.msRevision); }},
        {"msIspRevision",
         [&](const Json& v, const std::string& p) {
             return ReadText(v, p, 8, reader.msIspRevision);
         }},
        {"slots", [&](const Json& v,
                      const std::string& p) { return ReadLetters(v, p, reader.slots, true); }},
        {"aspi",
         [&](const Json& v, const std::string& p) {
             // The path is stored before parsing, so the target-count check after the loop can
             // name this key even when "slots" comes later in the file.
             aspiPath = p;
             return ParseReaderAspi(v, p, reader);
         }},
        {"infoBlock",
         [&](const Json& v, const std::string& p) {
             std::vector<std::uint8_t> bytes;
             if (!ReadHexData(v, p, bytes)) return false;
             // An override must be a whole info block. A shorter or longer one is refused with
             // both its byte count and the expected digit count, and the override stays unset.
             if (bytes.size() != protocol::DeviceInfoBlockSize)
                 return Fail(p, "expected " + std::to_string(protocol::DeviceInfoBlockSize) +
                                    " bytes (" + std::to_string(2 * protocol::DeviceInfoBlockSize) +
                                    " hex digits), got " + std::to_string(bytes.size()) + " bytes");
             reader.infoBlock.emplace();
             std::copy(bytes.begin(), bytes.end(), reader.infoBlock->begin());
             return true;
         }},
        {"firmware",
         [&](const Json& v, const std::string& p) {
             // The && stops at a duplicate, so the second source never reads a file or overwrites
             // firmware already read.
             return firmwareOnce(haveFirmware, p) && ReadHexData(v, p, reader.firmware);
         }},
        {"firmwareFile",
         [&](const Json& v, const std::string& p) {
             return firmwareOnce(haveFirmware, p) && ReadDataFile(v, p, reader.firmware);
         }},
        {"msFirmware",
         [&](const Json& v, const std::string& p) {
             return firmwareOnce(haveMsFirmware, p) && ReadHexData(v, p, reader.msFirmware);
         }},
        {"msFirmwareFile",
         [&](const Json& v, const std::string& p) {
             return firmwareOnce(haveMsFirmware, p) && ReadDataFile(v, p, reader.msFirmware);
         }},
        {"faults",
         [&](const Json& v, const std::string& p) { return ParseFaults(v, p, reader.faults); }},
        {"programMilliseconds",
         [&](const Json& v, const std::string& p) {
             // Capped at MaxProgramMilliseconds, so one block can take a minute at most.
             return ReadUnsigned(v, p, MaxProgramMilliseconds, reader.programMilliseconds);
         }},
        {"stringAddress",
         [&](const Json& v, const std::string& p) {
             // The result is only set when all three members are present, so a failed record
             // leaves stringAddress unset.
             return ParseStringAddress(v, p, reader.stringAddress);
         }},
    };
    if (!ForEachKey(value, path, handlers)) return false;
    // This runs after all keys because slots and aspi may come in either order. A reader without
    // slots counts as one slot. For example, slots ["E","F"] needs two targets, no slots needs
    // exactly one, and an "aspi" without "targets" always fails here.
    if (reader.aspi) {
        const std::size_t slots = reader.slots.empty() ? 1 : reader.slots.size();
        if (reader.aspi->targets.size() != slots)
            return Fail(Key(*aspiPath, "targets"), "expected one target per slot (" +
                                                       std::to_string(slots) + "), got " +
                                                       std::to_string(reader.aspi->targets.size()));
    }
    return true;
}

// All three members are required: a record without one would place strings where the
// personalisation never wrote them.
bool ReaderParser::ParseStringAddress(const Json& value, const std::string& path,
                                      std::optional<StringAddress>& result) {
    StringAddress address;
    // Each member maps to a field of the local `address`; the handlers below write through these
    // pointers during ForEachKey, while `address` is alive.
    const std::map<std::string, std::uint32_t*> members = {
        {"stringAreaOffset", &address.stringAreaOffset},
        {"serialFactorA", &address.serialFactorA},
        {"serialFactorB", &address.serialFactorB},
    };
    std::map<std::string, KeyHandler> handlers;
    for (const auto& member : members) {
        std::uint32_t* target = member.second;
        handlers[member.first] = [this, target](const Json& v, const std::string& p) {
            // The maximum is the full 32-bit range, so any whole number that fits in a uint32 is
            // accepted.
            return ReadUnsigned(v, p, 0xFFFFFFFFu, *target);
        };
    }
    if (!ForEachKey(value, path, handlers)) return false;
    // Presence is checked in the map's key order, so with none given the first one named is
    // "serialFactorA", not the file's first member.
    for (const auto& member : members) {
        const std::string& name = member.first;
        if (!value.contains(name)) return Fail(Key(path, name), "missing; expected a whole number");
    }
    // Only a complete record reaches `result`; on any failure the caller's optional keeps its
    // previous value.
    result = address;
    return true;
}

bool ReaderParser::ParseReaderAspi(const Json& value, const std::string& path, Reader& reader) {
    AspiAddress address;
    const std::map<std::string, KeyHandler> handlers = {
        {"adapter",
         [&](const Json& v, const std::string& p) { return ReadByte(v, p, address.adapter); }},
        {"targets",
         [&](const Json& v, const std::string& p) {
             if (!ExpectArray(v, p)) return false;
             // Each target must be between 0 and MaxAspiTarget (7). The count is checked against
             // the slots by ParseDevice, not here.
             for (std::size_t i = 0; i < v.size(); ++i) {
                 std::uint32_t target = 0;
                 if (!ReadUnsigned(v[i], Index(p, i), MaxAspiTarget, target)) return false;
                 address.targets.push_back(static_cast<std::uint8_t>(target));
             }
             return true;
         }},
    };
    if (!ForEachKey(value, path, handlers)) return false;
    // The address is stored only after every key passed, so a failing "aspi" leaves reader.aspi as
    // it was.
    reader.aspi = address;
    return true;
}

ReaderLoadResult ParseReader(std::string_view json, std::string_view sourceName) {
    // A fresh parser starts with no drive letters claimed, so a lone reader file cannot clash with
    // drives from a world.
    ReaderParser parser(sourceName);
    return parser.ParseReaderOnly(json);
}

ReaderLoadResult LoadReaderFile(const std::filesystem::path& file) {
    std::string error;
    // A read failure returns ReadWholeFile's message unchanged; otherwise the file's path becomes
    // the source name in parse errors.
    const auto text = ReadWholeFile(file, "reader file", error);
    if (!text) return {std::nullopt, error};
    return ParseReader(*text, file.string());
}

}  // namespace kestrix::reader
