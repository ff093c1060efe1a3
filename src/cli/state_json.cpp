/*
 * Turns the application's System into the JSON of --state. StateToJson reads the app flags and
 * texts directly, and it hands the device configuration, device table, serial counter and firmware
 * image each to its own converter. Byte arrays go through Hex, ANSI texts through AnsiToUtf8, and
 * enums through fixed name or number maps, so the dump is plain text that two runs can compare.
 */
#include "cli/state_json.h"

#include <algorithm>
#include <span>
#include <string>

#include "frontend/text_encoding.h"
#include "image/sha256_hex.h"

namespace kestrix::cli {

using frontend::AnsiToUtf8;

namespace {

using nlohmann::json;

// Each byte becomes two lower-case digits, with one blank between bytes and none at either end:
// {0x0a, 0xff} gives "0a ff", and an empty span gives an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

// Names the detected system for the dump; Unknown, and any value outside the enumerators, falls
// through to "Unknown".
const char* OsKindName(core::OsKind kind) {
    switch (kind) {
        case core::OsKind::Win98:
            return "Win98";
        case core::OsKind::WinMe:
            return "WinMe";
        case core::OsKind::Win2K:
            return "Win2K";
        case core::OsKind::WinXP:
            return "WinXP";
        case core::OsKind::Unknown:
            break;
    }
    return "Unknown";
}

// The last driver status as the state dump shows it: 0 success, 1 failure, 2 a device that
// did not answer port driver A's discovery.
int DriverStatusNumber(core::DriverStatus status) {
    switch (status) {
        case core::DriverStatus::Success:
            return 0;
        case core::DriverStatus::Failure:
            return 1;
        case core::DriverStatus::DeviceUnanswered:
            return 2;
    }
    // A value outside the three enumerators is reported as a failure.
    return 1;
}

// Reads at most count entries and stops early at the span's end; zero bytes are skipped rather
// than ending the text, so {'D', 0, 'E'} gives "DE".
std::string Letters(std::span<const std::uint8_t> letters, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < letters.size(); ++i) {
        if (letters[i] != 0) text += static_cast<char>(letters[i]);
    }
    return text;
}

// Every byte array is written in full through Hex; the separate length and given fields are what
// tell how much of each one counts.
json ConfigToJson(const image::DeviceConfig& c) {
    return {
        {"vid", c.vid},
        {"vidActive", c.vidActive},
        {"pid", c.pid},
        {"pidActive", c.pidActive},
        {"manufacturer", Hex(c.manufacturer)},
        {"manufacturerLength", c.manufacturerLength},
        {"product", Hex(c.product)},
        {"productLength", c.productLength},
        {"serial", Hex(c.serial)},
        {"serialGiven", c.serialGiven},
        {"inquiryVendor", Hex(c.inquiryVendor)},
        {"inquiryVendorGiven", c.inquiryVendorGiven},
        {"inquiryProduct", Hex(c.inquiryProduct)},
        {"inquiryProductGiven", c.inquiryProductGiven},
        {"inquiryRevision", Hex(c.inquiryRevision)},
        {"inquiryRevisionGiven", c.inquiryRevisionGiven},
        {"romCodeFile", AnsiToUtf8(c.romCodeFile)},
        {"stringAddressFile", AnsiToUtf8(c.stringAddressFile)},
        {"msRomCodeFile", AnsiToUtf8(c.msRomCodeFile)},
        {"bmpMapFile", AnsiToUtf8(c.bmpMapFile)},
        {"bmpMapGiven", c.bmpMapGiven},
        {"inquiryIdentityFa", Hex(c.inquiryIdentityFa)},
        {"inquiryIdentityFb", Hex(c.inquiryIdentityFb)},
        {"deviceSetting", Hex(c.deviceSetting)},
        {"deviceSettingGiven", c.deviceSettingGiven},
        {"romSelectCode", c.romSelectCode},
    };
}

// A record's vid and pid go through Hex, so they appear as blank-separated bytes. Drive letters
// pass through Letters over the whole array, so zero entries vanish.
json RecordToJson(std::size_t index, const device::DeviceRecord& r) {
    json record = {
        {"index", index},
        {"inUse", r.inUse},
        {"slotCount", r.slotCount},
        {"driveLetters", Letters(r.driveLetters, r.driveLetters.size())},
        {"infoExtra", Hex(r.infoExtra)},
        {"usbManufacturer", Hex(r.usbManufacturer)},
        {"usbProduct", Hex(r.usbProduct)},
        {"serialNumber", Hex(r.serialNumber)},
        {"inquiryVendor", Hex(r.inquiryVendor)},
        {"inquiryProduct", Hex(r.inquiryProduct)},
        {"inquiryRevision", Hex(r.inquiryRevision)},
        {"vid", Hex(r.vid)},
        {"pid", Hex(r.pid)},
        {"firmwareRevision", Hex(r.firmwareRevision)},
        {"msFirmwareRevision", Hex(r.msFirmwareRevision)},
        {"hardwareCode", Hex(r.hardwareCode)},
        {"aspiAdapter", r.aspiAdapter},
        {"aspiTarget", r.aspiTarget},
        {"usb20FirmwareRevision", Hex(r.usb20FirmwareRevision)},
        {"orgFirmwareRevision", Hex(r.orgFirmwareRevision)},
    };
    // Only a host that names the physical device of a drive gives one.
    if (!r.container.empty()) record["container"] = r.container;
    return record;
}

// Each record's index is its position in table.records, so gaps in the output show which records
// were skipped.
json TableToJson(const device::DeviceTable& table) {
    json records = json::array();
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        // Records that are not in use but carry slots (a device whose reads failed) are
        // shown too: their slot count is part of what discovery found.
        const device::DeviceRecord& record = table.records[i];
        if (record.inUse != 0 || record.slotCount != 0) records.push_back(RecordToJson(i, record));
    }
    return {{"deviceCount", table.deviceCount},
            {"currentSlotCount", table.currentSlotCount},
            {"selectedIndex", table.selectedIndex},
            {"records", records}};
}

// The counter's three fields keep their own names as keys.
json SerialCounterToJson(const image::SerialCounter& counter) {
    return {{"CEM", counter.CEM}, {"PC", counter.PC}, {"CNT", counter.CNT}};
}

// The image as far as it was loaded: its length and the digest of those bytes, so a run can
// be compared with the reader's flash (the simulation's firmwareSha256).
json FirmwareImageToJson(const image::FirmwareImage& image) {
    // The digest covers only the loaded prefix: a length of 300 with a 512-byte buffer hashes 300
    // bytes. A length beyond the buffer is capped at the buffer's size for hashing, while the
    // reported length stays as stored.
    const std::size_t length = std::min<std::size_t>(image.length, image.bytes.size());
    return {{"length", image.length},
            {"sha256", image::Sha256Hex(std::span(image.bytes).first(length))}};
}

}  // namespace

// Keeps no state of its own: each call rebuilds the whole object from the system as it is at that
// moment.
json StateToJson(const app::System& system) {
    const core::AppState& app = system.app;
    return {
        {"osKind", OsKindName(app.osKind)},
        {"ispEnabled", app.ispEnabled},
        {"msFirmwareMode", app.msFirmwareMode},
        {"selfDriverSel", app.selfDriverSel},
        {"usePortDriverB", app.usePortDriverB},
        {"driverFileName", AnsiToUtf8(app.driverFileName)},
        {"hardwareCodeText", AnsiToUtf8(app.hardwareCodeText)},
        {"statusLog", AnsiToUtf8(app.statusLog)},
        {"lastDriverStatus", DriverStatusNumber(app.lastDriverStatus)},
        {"counters",
         {{"success", app.counters.successCount},
          {"error", app.counters.errorCount},
          {"total", app.counters.totalCount}}},
        {"deviceConfig", ConfigToJson(system.deviceConfig)},
        {"deviceTable", TableToJson(system.device.table)},
        {"serialCounter", SerialCounterToJson(system.serialCounter)},
        {"firmwareImage", FirmwareImageToJson(system.firmwareImage)},
    };
}

}  // namespace kestrix::cli
