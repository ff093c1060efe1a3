/*
 * These tests check the text BuildDeviceReport builds from the application state and the device
 * table, and what ShowDeviceReport puts into the main dialog. SampleRecord fills every field of
 * one reader, SetText writes strings into fixed byte arrays, and ReportFor places a record alone
 * in slot 0. Expected reports are compared either whole or line by line through searches that
 * include the surrounding newlines. The cases cover how hardware code selects the Memory Stick and
 * USB 2.0 lines, how zero bytes are handled inside text fields, and when the locate line appears.
 */
#include "app/device_report.h"

#include <gtest/gtest.h>

#include "app/control_ids.h"
#include "sim_fixture.h"

namespace kestrix::app {
namespace {

using core::OsKind;

// The 53-character rule that frames the section header in every report.
const std::string Rule = std::string(53, '=');

template <std::size_t N>
void SetText(std::array<std::uint8_t, N>& field, std::string_view text) {
    // Zeroing first leaves the rest of the field as zero bytes, which the report drops. Text
    // longer than N is cut off at N bytes.
    field.fill(0);
    for (std::size_t i = 0; i < text.size() && i < N; ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
}

// A two-slot reader with every field set, as discovery leaves it.
device::DeviceRecord SampleRecord() {
    device::DeviceRecord r;
    r.inUse = 1;
    r.slotCount = 2;
    r.driveLetters = {'E', 'F', 0, 0, 0};
    SetText(r.usbManufacturer, "Kestrix Labs");
    SetText(r.usbProduct, "Card Reader");
    SetText(r.serialNumber, "AB12");
    r.vid = {0x12, 0x34};
    r.pid = {0x56, 0x78};
    SetText(r.inquiryVendor, "KESTRIX ");
    SetText(r.inquiryProduct, "Card Reader     ");
    SetText(r.inquiryRevision, "1.00");
    // The expected report reads these bytes as "1.02.0a-2004-11-23[OEM-07][CEM-ff]": 0x0A becomes
    // "0a", 0x04 becomes 2004, 0x0B becomes 11, 0x17 becomes 23, and the last two bytes fill the
    // OEM and CEM fields.
    r.firmwareRevision = {0x01, 0x02, 0x0A, 0x04, 0x0B, 0x17, 0x07, 0xFF};
    // The expected report shows these four bytes as "1.05-2004-12-09".
    r.orgFirmwareRevision = {0x01, 0x05, 0x4C, 0x09};
    // This code is shown as "2035A": the first two bytes become hex digits and the third becomes a
    // character. A zero third byte, as in 23 01 00, adds nothing.
    r.hardwareCode = {0x20, 0x35, 0x41};
    // This value is set but appears as "N/A" for hardware 20 35. The code-line cases show it only
    // for 10 06 and 10 26.
    r.usb20FirmwareRevision = {0x02, 0x00, 0x01, 0x05, 0x01, 0x02, 0x07, 0x01};
    r.aspiAdapter = 1;
    // This adapter and target appear in the locate line as "[1:a]", with the target in lower-case
    // hex.
    r.aspiTarget = 0x0A;
    return r;
}

// The status log opens the report text, and the single record becomes device 1 of 1.
std::string ReportFor(const device::DeviceRecord& record, OsKind os = OsKind::WinXP,
                      int selfDriverSel = 0, const std::string& statusLog = "") {
    core::AppState app;
    app.osKind = os;
    app.selfDriverSel = selfDriverSel;
    app.statusLog = statusLog;
    device::DeviceTable table;
    table.records[0] = record;
    table.deviceCount = 1;
    return BuildDeviceReport(app, table).reportText;
}

// With no devices, every field is reported as zero: dates read year 2000, and the selected device
// is still shown as 1, one above the zero index.
TEST(DeviceReport, EmptyTableGivesTheWholeReportOfZeros) {
    core::AppState app;
    app.osKind = OsKind::WinXP;
    const DeviceReport report = BuildDeviceReport(app, device::DeviceTable{});
    const std::string expected = "\n" + Rule +
                                 "\n====  Device String And Inquiry Information     ====="
                                 "\n" +
                                 Rule +
                                 "\n Str Manufacture Name :"
                                 "\n Str Product Name     :"
                                 "\n Str Serial Number    :"
                                 "\n Device VID-PID       :[0000]-[0000]"
                                 "\n Inq Manufacture Name :"
                                 "\n Inq Product Name     :"
                                 "\n Inq Revision         :"
                                 "\n USB F/W Revision :0.00.00-2000-00-00[OEM-00][CEM-00]"
                                 "\n USB F/W RevisionOrg  :0.00-2000-00-00"
                                 "\n MS F/W Revision      :N/A"
                                 "\n USB H/W Revision     :0000"
                                 "\n USB20 F/W Revision   :0.00.00-2000-00-00[OEM-00][CEM-00]"
                                 "\n" +
                                 Rule +
                                 "\n"
                                 "\n Total Device Plug In : 0 "
                                 "\n The Device Select Now is : 1 with 0 slot.";
    EXPECT_EQ(report.reportText, expected);
    // With no record there is no device name, while the hardware code text still gives six zero
    // digits.
    EXPECT_EQ(report.deviceName, "");
    EXPECT_EQ(report.hardwareCodeText, "000000");
}

TEST(DeviceReport, FullRecordLineByLine) {
    // The serial number gets a space after each character ("A B 1 2 "), the slot count comes from
    // slotCount, and both the Memory Stick and USB 2.0 lines read "N/A" for hardware 20 35.
    const std::string expected =
        "\nERROR: something\n  P/S: hint"
        "\n" +
        Rule +
        "\n====  Device String And Inquiry Information     ====="
        "\n" +
        Rule +
        "\n Str Manufacture Name :Kestrix Labs"
        "\n Str Product Name     :Card Reader"
        "\n Str Serial Number    :A B 1 2 "
        "\n Device VID-PID       :[1234]-[5678]"
        "\n Inq Manufacture Name :KESTRIX "
        "\n Inq Product Name     :Card Reader     "
        "\n Inq Revision         :1.00"
        "\n USB F/W Revision :1.02.0a-2004-11-23[OEM-07][CEM-ff]"
        "\n USB F/W RevisionOrg  :1.05-2004-12-09"
        "\n MS F/W Revision      :N/A"
        "\n USB H/W Revision     :2035A"
        "\n USB20 F/W Revision   :N/A"
        "\n" +
        Rule +
        "\n"
        "\n Total Device Plug In : 1 "
        "\n The Device Select Now is : 1 with 2 slot.";
    EXPECT_EQ(ReportFor(SampleRecord(), OsKind::WinXP, 0, "\nERROR: something\n  P/S: hint"),
              expected);
}

struct LineCase {
    const char* name;
    std::array<std::uint8_t, 3> hardwareCode;
    const char* msLine;
    const char* usb20Line;
    const char* hardwareLine;
};

class DeviceReportCodeLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DeviceReportCodeLines, MemoryStickAndUsb20LinesFollowTheHardwareCode) {
    const LineCase& c = GetParam();
    device::DeviceRecord record = SampleRecord();
    record.hardwareCode = c.hardwareCode;
    // Discovery stores a Memory Stick revision only for 10 06 43; the line shows it only
    // for 10 01 xx, where it stays empty.
    SetText(record.msFirmwareRevision, c.hardwareCode[1] == 0x06 ? "verM1.2b" : "");
    // Each searched line includes its surrounding newlines, so the whole line must match, not just
    // a prefix.
    const std::string report = ReportFor(record);
    EXPECT_NE(report.find(c.msLine), std::string::npos) << report;
    EXPECT_NE(report.find(c.usb20Line), std::string::npos) << report;
    EXPECT_NE(report.find(c.hardwareLine), std::string::npos) << report;
}

// The USB 2.0 revision is printed for 10 06 and 10 26 and replaced by "N/A" for 10 01 and 23 01.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceReportCodeLines,
    ::testing::Values(LineCase{"MemoryStick1006",
                               {0x10, 0x06, 0x43},
                               "\n MS F/W Revision      :N/A\n",
                               "\n USB20 F/W Revision   :2.00.01-2005-01-02[OEM-07][CEM-01]\n",
                               "\n USB H/W Revision     :1006C\n"},
                      LineCase{"MemoryStick1001",
                               {0x10, 0x01, 0x47},
                               "\n MS F/W Revision      :\n",
                               "\n USB20 F/W Revision   :N/A\n",
                               "\n USB H/W Revision     :1001G\n"},
                      LineCase{"Family2301",
                               {0x23, 0x01, 0x00},
                               "\n MS F/W Revision      :N/A\n",
                               "\n USB20 F/W Revision   :N/A\n",
                               "\n USB H/W Revision     :2301\n"},
                      LineCase{"Family1026",
                               {0x10, 0x26, 0x42},
                               "\n MS F/W Revision      :N/A\n",
                               "\n USB20 F/W Revision   :2.00.01-2005-01-02[OEM-07][CEM-01]\n",
                               "\n USB H/W Revision     :1026B\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceReport, MemoryStickLineEndsAtFirstZeroByte) {
    device::DeviceRecord record = SampleRecord();
    record.hardwareCode = {0x10, 0x01, 0x47};
    // Everything after the first zero byte is dropped here, unlike the text fields in the next
    // test, where zeros are skipped and reading goes on.
    record.msFirmwareRevision = {'v', 'e', 'r', 0, 'X', 'Y', 'Z', 'W'};
    EXPECT_NE(ReportFor(record).find("\n MS F/W Revision      :ver\n"), std::string::npos);
}

TEST(DeviceReport, ZeroBytesInsideTextsAddNothing) {
    device::DeviceRecord record = SampleRecord();
    // Zero bytes are skipped and later characters still count. The serial keeps its space after
    // each character, giving "A B 9 ", while the product name gives "CR".
    record.serialNumber = {'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0, 0, '9'};
    record.usbProduct = {0, 'C', 0, 'R'};
    const std::string report = ReportFor(record);
    EXPECT_NE(report.find("\n Str Serial Number    :A B 9 \n"), std::string::npos);
    EXPECT_NE(report.find("\n Str Product Name     :CR\n"), std::string::npos);
}

struct LocateCase {
    OsKind os;
    int selfDriverSel;
    bool shown;
};

class DeviceReportLocateLine : public ::testing::TestWithParam<LocateCase> {};

TEST_P(DeviceReportLocateLine, OnlyOnWinMeWithoutSelfDriver) {
    const std::string report = ReportFor(SampleRecord(), GetParam().os, GetParam().selfDriverSel);
    // The sample's adapter 1 and target 0x0A give "[1:a]", and the line must come last, directly
    // after the slot line.
    const std::string locate = "\n Locate [Adapter:Target] : [1:a]";
    if (GetParam().shown) {
        EXPECT_TRUE(report.ends_with(" slot." + locate)) << report;
    } else {
        EXPECT_EQ(report.find("Locate"), std::string::npos);
    }
}

// Only WinMe with selfDriverSel 0 shows the line; a self driver or any other system hides it.
INSTANTIATE_TEST_SUITE_P(Systems, DeviceReportLocateLine,
                         ::testing::Values(LocateCase{OsKind::WinMe, 0, true},
                                           LocateCase{OsKind::WinMe, 1, false},
                                           LocateCase{OsKind::Win98, 0, false},
                                           LocateCase{OsKind::Win2K, 0, false},
                                           LocateCase{OsKind::WinXP, 0, false}));

// With selectedIndex 1, the report shows device 2 of 2. The device name is the inquiry product
// followed by a bracket for each non-zero drive letter, and the hardware code text is the second
// record's three bytes in lower-case hex.
TEST(DeviceReport, ShowsSelectedDeviceAndItsNameWithLetters) {
    testing::SimFixture fixture(testing::EmptyWorld(), std::nullopt);
    System& system = *fixture.system;
    system.app.osKind = OsKind::Win98;
    system.app.statusLog = "\nkept";
    device::DeviceRecord second = SampleRecord();
    SetText(second.inquiryProduct, "Second Reader   ");
    second.hardwareCode = {0x12, 0x34, 0x56};
    system.device.table.records[0] = SampleRecord();
    system.device.table.records[1] = second;
    system.device.table.deviceCount = 2;
    system.device.table.selectedIndex = 1;

    ShowDeviceReport(system);

    const std::string report = fixture.window.GetItemText(platform::MainDialogId, ReportAreaId);
    // The kept log is followed directly by the rule, so the report starts with the log and adds
    // nothing between it and the header.
    EXPECT_TRUE(report.starts_with("\nkept\n" + Rule));
    EXPECT_NE(
        report.find("\n Total Device Plug In : 2 \n The Device Select Now is : 2 with 2 slot."),
        std::string::npos);
    EXPECT_EQ(fixture.window.GetItemText(platform::MainDialogId, DeviceNameBoxId),
              "Second Reader   [E:] [F:] ");
    EXPECT_EQ(system.app.hardwareCodeText, "123456");
    EXPECT_EQ(system.device.table.currentSlotCount, 2u);
    // Showing the report writes to the dialog and leaves the status log itself unchanged.
    EXPECT_EQ(system.app.statusLog, "\nkept");
}

}  // namespace
}  // namespace kestrix::app
