/*
 * Turns the selected record of the device table into three texts: the hardware code in hex, a
 * report that appends an identity block and a summary to the status log, and the device name
 * followed by its drive letters. ShowDeviceReport builds these texts, stores the hardware code
 * text and slot count back into the application state and the table, and writes both texts into
 * the main dialog. A selected index outside the table's capacity reads an all-zero record, so the
 * report still comes out, showing zeros and empty fields.
 */
#include "app/device_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "app/control_ids.h"

namespace kestrix::app {

namespace {

// Hardware code prefixes of devices that have no USB 2.0 firmware revision.
constexpr std::array<std::string_view, 15> CodesWithoutUsb20Revision = {
    "2031", "2035", "2001", "2101", "2131", "2151", "2002", "2044",
    "2132", "2152", "2153", "2143", "2154", "2144", "2301"};

const std::string Separator = "\n" + std::string(53, '=');

// The result is formatted into a 128-byte stack buffer; a negative snprintf result, meaning an
// encoding error, gives an empty string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    std::array<char, 128> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), format, args...);
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// A fixed-width device text: every byte as itself, a zero byte adds nothing.
std::string FieldText(std::span<const std::uint8_t> field, std::string_view after = {}) {
    std::string text;
    for (const std::uint8_t byte : field) {
        if (byte == 0) continue;
        text += static_cast<char>(byte);
        // Example: the bytes 'A', 0, 'B' with after " " give "A B ", because the zero byte is
        // skipped and adds no separator.
        text += after;
    }
    return text;
}

// Bytes up to the first zero byte.
std::string TextUpToZero(std::span<const std::uint8_t> field) {
    std::string text;
    for (const std::uint8_t byte : field) {
        // A field with no zero byte is copied whole.
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    return text;
}

// The first two hardware code bytes decide whether the MS firmware line shows text and whether the
// USB20 line shows N/A.
bool IsMemoryStickCode(const std::array<std::uint8_t, 3>& code) {
    return code[0] == 0x10 && code[1] == 0x01;
}

}  // namespace

// The first three bytes print in hex and r[3] in hex after "200". The two middle bytes print as
// two-digit decimals and the last two as two-digit hex inside the brackets.
std::string RevisionRecordText(const std::array<std::uint8_t, 8>& r) {
    return Format("%x.%02x.%02x-200%x-%02d-%02d[OEM-%02x][CEM-%02x]", r[0], r[1], r[2], r[3], r[4],
                  r[5], r[6], r[7]);
}

DeviceReport BuildDeviceReport(const core::AppState& app, const device::DeviceTable& table) {
    // The empty record is value-initialised, so it holds only zeros and ends up in the report
    // whenever the selection is out of range.
    static const device::DeviceRecord EmptyRecord{};
    const device::DeviceRecord& record = table.selectedIndex < device::DeviceTableCapacity
                                             ? table.records[table.selectedIndex]
                                             : EmptyRecord;
    DeviceReport report;
    const auto& code = record.hardwareCode;
    // Example: the code {0x20, 0x31, 0x05} gives "203105"; its first four characters, "2031", are
    // the prefix checked against the list of codes without a USB 2.0 firmware revision.
    report.hardwareCodeText = Format("%02x%02x%02x", code[0], code[1], code[2]);

    std::string& r = report.reportText;
    // The report keeps whatever the status log already holds and adds its blocks after it.
    r = app.statusLog;
    r += Separator;
    r += "\n====  Device String And Inquiry Information     =====";
    r += Separator;
    r += "\n Str Manufacture Name :";
    r += FieldText(record.usbManufacturer);
    r += "\n Str Product Name     :";
    r += FieldText(record.usbProduct);
    r += "\n Str Serial Number    :";
    r += FieldText(record.serialNumber, " ");
    r += "\n Device VID-PID       :";
    r +=
        Format("[%02x%02x]-[%02x%02x]", record.vid[0], record.vid[1], record.pid[0], record.pid[1]);
    r += "\n Inq Manufacture Name :";
    r += FieldText(record.inquiryVendor);
    r += "\n Inq Product Name     :";
    r += FieldText(record.inquiryProduct);
    r += "\n Inq Revision         :";
    r += FieldText(record.inquiryRevision);
    r += "\n USB F/W Revision :";
    r += RevisionRecordText(record.firmwareRevision);
    const auto& org = record.orgFirmwareRevision;
    // The third byte is split: its high nibble follows "200" and its low nibble prints as a
    // two-digit decimal.
    r += Format("\n USB F/W RevisionOrg  :%x.%02x-200%x-%02d-%02d", org[0], org[1], org[2] >> 4,
                org[2] & 0x0F, org[3]);
    r += "\n MS F/W Revision      :";
    r += IsMemoryStickCode(code) ? TextUpToZero(record.msFirmwareRevision) : "N/A";
    r += Format("\n USB H/W Revision     :%02x%02x", code[0], code[1]);
    // The third code byte is appended as a raw character, and adds nothing when it is zero.
    r += FieldText(std::span(code).subspan(2, 1));
    r += "\n USB20 F/W Revision   :";
    // The first four hex digits cover the first two code bytes.
    const std::string_view prefix = std::string_view(report.hardwareCodeText).substr(0, 4);
    const bool noUsb20 =
        IsMemoryStickCode(code) ||
        std::find(CodesWithoutUsb20Revision.begin(), CodesWithoutUsb20Revision.end(), prefix) !=
            CodesWithoutUsb20Revision.end();
    r += noUsb20 ? std::string("N/A") : RevisionRecordText(record.usb20FirmwareRevision);
    r += Separator;
    r += "\n";
    r += Format("\n Total Device Plug In : %x ", table.deviceCount);
    // The selected index is shown one-based, in hex, next to the record's slot count.
    r += Format("\n The Device Select Now is : %x with %x slot.", table.selectedIndex + 1,
                record.slotCount);
    // The adapter and target line appears only on WinMe with selfDriverSel at 0.
    if (app.osKind == core::OsKind::WinMe && app.selfDriverSel == 0) {
        r += Format("\n Locate [Adapter:Target] : [%x:%x]", record.aspiAdapter, record.aspiTarget);
    }

    report.deviceName = FieldText(record.inquiryProduct);
    // The slot count is capped by the driveLetters array, so a larger count never reads past it.
    const std::size_t slots = std::min<std::size_t>(record.slotCount, record.driveLetters.size());
    for (std::size_t i = 0; i < slots; ++i) {
        // Each slot is formatted as "[%c:] " and appended as a C string, so a slot without a
        // letter ends the text at its zero byte and adds only "[".
        const std::uint8_t letter = record.driveLetters[i];
        report.deviceName += letter == 0 ? std::string("[") : Format("[%c:] ", letter);
    }
    return report;
}

void ShowDeviceReport(System& system) {
    device::DeviceTable& table = system.device.table;
    const DeviceReport report = BuildDeviceReport(system.app, table);
    system.app.hardwareCodeText = report.hardwareCodeText;
    // The same bound as the record lookup; out of range, the current slot count stays as it was.
    if (table.selectedIndex < device::DeviceTableCapacity) {
        table.currentSlotCount = table.records[table.selectedIndex].slotCount;
    }
    system.host.window.SetItemText(platform::MainDialogId, ReportAreaId, report.reportText);
    system.host.window.SetItemText(platform::MainDialogId, DeviceNameBoxId, report.deviceName);
}

}  // namespace kestrix::app
