/*
 * Builds the registry key paths under which each driver row records a device's drive letters, and
 * reads the letter from one such key. Every path is made from the device record's inquiry, VID/PID
 * and serial fields, with zero bytes dropped and spaces written as underscores. A slot above 5
 * gives an empty key, and ReadDriveLetter answers an empty key with 0 without touching the
 * registry. Discovery builds one key per slot and stores the returned byte as that slot's letter.
 */
#include "device/registry_keys.h"

#include <array>
#include <cstdio>

#include "platform/owners.h"

namespace kestrix::device {

namespace {

// Keys exist only for slots 0 to 5; slot 6 or above yields an empty string.
constexpr unsigned MaxKeySlot = 5;
constexpr std::size_t DriveLetterBufferSize = 5;

// Each character as itself, a space as '_'; a zero byte adds nothing.
template <std::size_t N>
std::string Underscored(const std::array<std::uint8_t, N>& field, std::size_t count = N) {
    std::string text;
    // `count` limits how many leading bytes are used, clipped to N. ScsiPrefix passes 1, so only
    // the revision field's first byte counts.
    for (std::size_t i = 0; i < count && i < N; ++i) {
        // A zero byte is skipped wherever it lies rather than ending the text, so bytes after it
        // still count.
        if (field[i] == 0) continue;
        text.push_back(field[i] == ' ' ? '_' : static_cast<char>(field[i]));
    }
    return text;
}

// As Underscored, with the trailing spaces dropped first.
template <std::size_t N>
std::string Trimmed(const std::array<std::uint8_t, N>& field) {
    std::string text;
    for (const std::uint8_t byte : field) {
        if (byte != 0) text.push_back(static_cast<char>(byte));
    }
    // Trailing spaces are removed before the replacement, so "AB  " gives "AB" here, where
    // Underscored gives "AB__". A field of only spaces becomes empty.
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    for (char& c : text) {
        if (c == ' ') c = '_';
    }
    return text;
}

std::string VidPid(const DeviceRecord& record) {
    char text[32] = {};
    // Two lowercase hex digits per byte, in array order: vid {0x12, 0xab} gives "VID_12ab". The
    // trailing '&' is part of the text.
    std::snprintf(text, sizeof text, "VID_%02x%02x&PID_%02x%02x&", record.vid[0], record.vid[1],
                  record.pid[0], record.pid[1]);
    return text;
}

std::string Serial(const DeviceRecord& record) {
    std::string text;
    for (const std::uint8_t byte : record.serialNumber) {
        if (byte != 0) text.push_back(static_cast<char>(byte));
    }
    return text;
}

// "Enum\SCSI\" followed by V, P and R.
std::string ScsiPrefix(const DeviceRecord& record) {
    return "Enum\\SCSI\\" + Underscored(record.inquiryVendor) + Underscored(record.inquiryProduct) +
           Underscored(record.inquiryRevision, 1);
}

}  // namespace

std::string PortDriverARegistryKey(const DeviceRecord& record, unsigned slot) {
    if (slot > MaxKeySlot) return {};
    // Only VID/PID and serial vary in the dialect A key. It ends with "0" and the slot number, so
    // slot 2 ends in "02".
    return "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QXSYSDRV&DISK&0000USB&" + VidPid(record) +
           Serial(record) + "0" + std::to_string(slot);
}

std::string PortDriverBRegistryKey(const DeviceRecord& record, unsigned slot) {
    if (slot > MaxKeySlot) return {};
    return ScsiPrefix(record) + "\\QX20SYSD&DISK&0000USB&" + VidPid(record) + Serial(record) + "0" +
           std::to_string(slot);
}

std::string AspiRegistryKey(const DeviceRecord& record, unsigned slot) {
    if (slot > MaxKeySlot) return {};
    // Unlike the driver keys, the fields here are trimmed and the slot comes before "00", so slot
    // 1 ends in "&100".
    return ScsiPrefix(record) + "\\USBSTOR&DISK&VEN_" + Trimmed(record.inquiryVendor) + "&PROD_" +
           Trimmed(record.inquiryProduct) + "&REV_" + Trimmed(record.inquiryRevision) + "&" +
           Serial(record) + "&" + std::to_string(slot) + "00";
}

std::uint8_t ReadDriveLetter(DeviceContext& context, const std::string& key) {
    // An empty key comes from a slot beyond 5. It yields 0 with no registry call, as a missing key
    // or value does.
    if (key.empty()) return 0;
    platform::Registry& registry = context.host.registry;
    platform::RegKey opened = 0;
    if (registry.RegOpenKeyExA(platform::HkeyLocalMachine, key, platform::KeyAllAccess, opened) !=
        platform::ErrorSuccess)
        return 0;
    // The key is closed when `held` leaves scope, whether or not the query succeeds.
    const platform::UniqueRegKey held(registry, opened);
    std::array<std::uint8_t, DriveLetterBufferSize> value{};
    std::uint32_t length = static_cast<std::uint32_t>(value.size());
    const std::int32_t result =
        registry.RegQueryValueExA(held.Get(), DriveLetterValueName, value, length);
    // Only the value's first byte is taken as the drive letter.
    return result == platform::ErrorSuccess ? value[0] : 0;
}

}  // namespace kestrix::device
