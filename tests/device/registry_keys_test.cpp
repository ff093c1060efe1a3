/*
 * Checks how registry key paths are built from a device record and a slot, and how a drive letter
 * is read from such a key. Record gives every case the same IDs and serial, and takes only the
 * three inquiry texts as arguments. The key texts are compared whole, so any change to padding,
 * blank handling or slot formatting shows up here. The ReadDriveLetter cases use the Bench fake
 * registry and count its opens, queries and still-open keys.
 */
#include <gtest/gtest.h>

#include "device/registry_keys.h"
#include "fake_platform.h"
#include "hex.h"

namespace kestrix::device_test {
namespace {

// Builds an in-use record whose inquiry fields are blank-padded to 8, 16 and 4 bytes, with fixed
// VID/PID bytes and a 12-character serial that fills serialNumber exactly.
device::DeviceRecord Record(std::string_view vendor, std::string_view product,
                            std::string_view revision) {
    device::DeviceRecord record;
    record.inUse = 1;
    record.inquiryVendor = Padded<8>(vendor);
    record.inquiryProduct = Padded<16>(product);
    record.inquiryRevision = Padded<4>(revision);
    record.vid = {0x0A, 0xBC};
    record.pid = {0x12, 0x3F};
    const std::string serial = "SN0000000042";
    std::copy(serial.begin(), serial.end(), record.serialNumber.begin());
    return record;
}

TEST(RegistryKeys, TextsForEachTransport) {
    const auto record = Record("AB CD", "CARD READER", "1.00");
    // Port driver A ignores the inquiry texts. The device part for B and Aspi is the 8-byte vendor
    // plus the 16-byte product plus the first revision character, so "AB CD" and "CARD READER"
    // become "AB_CD___CARD_READER_____1". Each form ends with the slot number in its own format.
    EXPECT_EQ(device::PortDriverARegistryKey(record, 0),
              "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QXSYSDRV&DISK&0000USB&"
              "VID_0abc&PID_123f&SN000000004200");
    EXPECT_EQ(device::PortDriverBRegistryKey(record, 3),
              "Enum\\SCSI\\AB_CD___CARD_READER_____1\\QX20SYSD&DISK&0000USB&"
              "VID_0abc&PID_123f&SN000000004203");
    EXPECT_EQ(device::AspiRegistryKey(record, 5),
              "Enum\\SCSI\\AB_CD___CARD_READER_____1\\USBSTOR&DISK&VEN_AB_CD&PROD_CARD_READER"
              "&REV_1.00&SN0000000042&500");
}

// Aspi's VEN, PROD and REV fields drop trailing padding. A leading or inner blank becomes an
// underscore, as REV " 2.0" gives "REV__2.0", and slot 1 gives the ending "&100".
TEST(RegistryKeys, ZeroBytesAddNothingAndInnerBlanksBecomeUnderscores) {
    auto record = Record("A B", "X  Y", " 2.0");
    record.serialNumber = {'S', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    record.inquiryVendor[7] = 0;
    EXPECT_EQ(
        device::AspiRegistryKey(record, 1),
        "Enum\\SCSI\\A_B____X__Y_____________\\USBSTOR&DISK&VEN_A_B&PROD_X__Y&REV__2.0&S1&100");
}

// Slots 0 to 5 give a key for every transport, and slot 6 gives an empty text.
TEST(RegistryKeys, SlotsAboveFiveHaveNoKey) {
    const auto record = Record("V", "P", "R");
    for (unsigned slot = 0; slot <= 5; ++slot) {
        EXPECT_FALSE(device::PortDriverARegistryKey(record, slot).empty());
        EXPECT_FALSE(device::PortDriverBRegistryKey(record, slot).empty());
        EXPECT_FALSE(device::AspiRegistryKey(record, slot).empty());
    }
    EXPECT_TRUE(device::PortDriverARegistryKey(record, 6).empty());
    EXPECT_TRUE(device::PortDriverBRegistryKey(record, 6).empty());
    EXPECT_TRUE(device::AspiRegistryKey(record, 6).empty());
}

// The value "F" yields 'F'. Exactly one open is made, with full access, and the key is closed
// again.
TEST(ReadDriveLetter, ReadsTheFirstCharacterAndClosesTheKey) {
    Bench bench;
    bench.registry.values.emplace("Enum\\SCSI\\X", "F");
    EXPECT_EQ(device::ReadDriveLetter(bench.context, "Enum\\SCSI\\X"), 'F');
    EXPECT_EQ(bench.registry.accesses, std::vector<std::uint32_t>{platform::KeyAllAccess});
    EXPECT_EQ(bench.registry.openKeys, 0);
}

TEST(ReadDriveLetter, MissingKeysAndValuesGiveNoLetter) {
    Bench bench;
    EXPECT_EQ(device::ReadDriveLetter(bench.context, "Enum\\SCSI\\Missing"), 0);
    // The Missing key is never created in the fake, so its open fails.
    EXPECT_EQ(bench.registry.queries, 0);  // a key that did not open is not read
    // A value too long for the 5-byte buffer is no drive letter either.
    bench.registry.values.emplace("Enum\\SCSI\\Long", "TOOLONG");
    // A seven-character value does not fit the read buffer, so no letter comes back. The key is
    // still closed.
    EXPECT_EQ(device::ReadDriveLetter(bench.context, "Enum\\SCSI\\Long"), 0);
    EXPECT_EQ(bench.registry.openKeys, 0);
    // A slot without a key asks nothing.
    EXPECT_EQ(device::ReadDriveLetter(bench.context, ""), 0);
    // Only the two named paths were opened. The empty path made no open call.
    EXPECT_EQ(bench.registry.openedKeys.size(), 2u);
}

}  // namespace
}  // namespace kestrix::device_test
