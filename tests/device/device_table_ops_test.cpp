/*
 * Checks the device-table operations against an answer placed directly in the device state.
 * ResetDeviceTable clears the table and the answer, IdentifyDevice copies each field of the
 * information block into one record, and its hardware-code check keeps only known codes.
 * PlaceDevice adds drive letters to records, merging drives of one serial number and, where a
 * container is given, of one physical device only. Each test sets bench.state->infoBlock with
 * Answer before calling an operation, because the operations read the current answer from there.
 * The tests also cover table capacity, per-record slot limits and first-free-record placement.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/byte_order.h"
#include "device/device_table_ops.h"
#include "fake_platform.h"
#include "hex.h"
#include "protocol/info_block.h"

namespace kestrix::device_test {
namespace {

using device::DeviceRecord;
namespace layout = protocol::info_layout;

// Keeps padding and zero bytes, so a comparison also checks each field's full width.
std::string Text(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// Copies a fixed-size byte array into the block at the given offset.
template <std::size_t N>
void Put(device::DeviceInfoBlock& info, std::size_t offset,
         const std::array<std::uint8_t, N>& bytes) {
    std::copy(bytes.begin(), bytes.end(), info.begin() + static_cast<std::ptrdiff_t>(offset));
}

constexpr std::array<std::uint8_t, 8> SampleRevision{0x01, 0x02, 0x03, 0x04,
                                                     0x05, 0x06, 0x01, 0x02};

// A device's information block: VID 0x1234 / PID 0x5678, this serial number in the low bytes
// of its UTF-16 units, the inquiry texts padded with blanks, hardware code 20 35 01 and
// firmware revision 01 02 03 04 05 06 01 02. Everything else is zero.
device::DeviceInfoBlock InfoBlock(std::string_view serial, std::string_view vendor = "KESTRIX",
                                  std::string_view product = "CARD READER",
                                  std::string_view revision = "1.00") {
    // Zero-initialized, so every field not written below reads as zero.
    device::DeviceInfoBlock info{};
    core::PutLe16(info, layout::VidOffset, 0x1234);
    core::PutLe16(info, layout::PidOffset, 0x5678);
    // Serial characters land on the even offsets, the low bytes of the UTF-16 units, and longer
    // serials are cut at SerialUnits. The high bytes stay zero unless a test sets them.
    for (std::size_t i = 0; i < serial.size() && i < layout::SerialUnits; ++i)
        info[layout::SerialOffset + 2 * i] = static_cast<std::uint8_t>(serial[i]);
    Put(info, layout::InquiryVendorOffset, Padded<8>(vendor));
    Put(info, layout::InquiryProductOffset, Padded<16>(product));
    Put(info, layout::InquiryRevisionOffset, Padded<4>(revision));
    Put(info, layout::HardwareCodeOffset, std::array<std::uint8_t, 3>{0x20, 0x35, 0x01});
    Put(info, layout::FirmwareRevisionOffset, SampleRevision);
    return info;
}

class DeviceTableOps : public ::testing::Test {
  protected:
    // Makes `info` the current answer.
    void Answer(const device::DeviceInfoBlock& info) { bench.state->infoBlock = info; }

    Bench bench;
    // Refers into bench's state and is declared after bench, so it is bound only once bench
    // exists.
    device::DeviceTable& table = bench.state->table;
};

// After a reset, the whole answer is zero except the OEM and CEM code bytes, which are 0xFF. The
// used record and all table counters are cleared as well.
TEST_F(DeviceTableOps, ResetEmptiesTableAndAnswer) {
    // Filling with 0x77 makes any byte the reset fails to rewrite stand out.
    bench.state->infoBlock.fill(0x77);
    table.records[3].inUse = 1;
    table.records[3].slotCount = 2;
    table.deviceCount = 4;
    table.currentSlotCount = 2;
    table.selectedIndex = 3;

    device::ResetDeviceTable(bench.context);

    for (std::size_t i = 0; i < bench.state->infoBlock.size(); ++i) {
        const bool presetByte = i == layout::OemCodeOffset || i == layout::CemCodeOffset;
        ASSERT_EQ(bench.state->infoBlock[i], presetByte ? 0xFF : 0x00) << "offset " << i;
    }
    EXPECT_EQ(table.records[3].inUse, 0u);
    EXPECT_EQ(table.records[3].slotCount, 0);
    EXPECT_EQ(table.deviceCount, 0u);
    EXPECT_EQ(table.currentSlotCount, 0u);
    EXPECT_EQ(table.selectedIndex, 0u);
}

TEST_F(DeviceTableOps, IdentifyCopiesEveryFieldFromItsOffset) {
    // Each field gets its own pattern, so a wrong offset or length shows as wrong characters. 'a'
    // + i % 26 over 24 bytes gives "a" through "x".
    device::DeviceInfoBlock info = InfoBlock("SN0123456789", "VEND", "PRODUCT", "2.10");
    for (std::size_t i = 0; i < 24; ++i) info[layout::UsbManufacturerOffset + i] = 'a' + i % 26;
    for (std::size_t i = 0; i < 16; ++i) info[layout::UsbProductOffset + i] = 'A' + i;
    for (std::size_t i = 0; i < 8; ++i) info[layout::InfoExtraOffset + i] = 0xE0 + i;
    for (std::size_t i = 0; i < 8; ++i) info[layout::Usb20FirmwareRevisionOffset + i] = 0x20 + i;
    for (std::size_t i = 0; i < 4; ++i) info[layout::OrgFirmwareRevisionOffset + i] = 0x40 + i;
    // The high bytes of the serial's UTF-16 units are not part of the serial number.
    for (std::size_t i = 0; i < 12; ++i) info[layout::SerialOffset + 2 * i + 1] = 0x30;
    Answer(info);

    // Identification writes into the record whose index is passed, here 2.
    device::IdentifyDevice(bench.context, 2);

    const DeviceRecord& record = table.records[2];
    EXPECT_EQ(record.inUse, 1u);
    EXPECT_EQ(Text(record.usbManufacturer), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(Text(record.usbProduct), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(Text(record.serialNumber), "SN0123456789");
    EXPECT_EQ(Text(record.inquiryVendor), "VEND    ");
    EXPECT_EQ(Text(record.inquiryProduct), "PRODUCT         ");
    EXPECT_EQ(Text(record.inquiryRevision), "2.10");
    EXPECT_EQ(record.infoExtra,
              (std::array<std::uint8_t, 8>{0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7}));
    EXPECT_EQ(record.firmwareRevision, SampleRevision);
    EXPECT_EQ(record.usb20FirmwareRevision,
              (std::array<std::uint8_t, 8>{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}));
    EXPECT_EQ(record.orgFirmwareRevision, (std::array<std::uint8_t, 4>{0x40, 0x41, 0x42, 0x43}));
    // VID 0x1234 and PID 0x5678 arrive little-endian and are kept high byte first.
    EXPECT_EQ(record.vid, (std::array<std::uint8_t, 2>{0x12, 0x34}));
    EXPECT_EQ(record.pid, (std::array<std::uint8_t, 2>{0x56, 0x78}));
    // Discovery's fields are left alone.
    EXPECT_EQ(record.slotCount, 0);
    EXPECT_EQ(record.driveLetters, (std::array<std::uint8_t, 5>{}));
}

// reported is written at the hardware-code offset, stored is what the record must keep, and text
// is the expected hardwareCodeText.
struct HardwareCodeCase {
    std::array<std::uint8_t, 3> reported;
    std::array<std::uint8_t, 3> stored;
    const char* text;
};

class HardwareCodeValidation : public DeviceTableOps,
                               public ::testing::WithParamInterface<HardwareCodeCase> {};

// An unknown code is stored as three zeros, but hardwareCodeText always shows the reported bytes
// as six lower-case hex digits.
TEST_P(HardwareCodeValidation, KeepsKnownCodesAndShowsTheRawOne) {
    device::DeviceInfoBlock info = InfoBlock("SERIAL000001");
    Put(info, layout::HardwareCodeOffset, GetParam().reported);
    Answer(info);

    device::IdentifyDevice(bench.context, 0);

    EXPECT_EQ(table.records[0].hardwareCode, GetParam().stored);
    EXPECT_EQ(bench.state->hardwareCodeText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HardwareCodeValidation,
    ::testing::Values(HardwareCodeCase{{0x10, 0x06, 0x43}, {0x10, 0x06, 0x43}, "100643"},
                      HardwareCodeCase{{0x10, 0x01, 0x47}, {0x10, 0x01, 0x47}, "100147"},
                      // Exact codes need all three bytes.
                      HardwareCodeCase{{0x10, 0x01, 0x48}, {0, 0, 0}, "100148"},
                      HardwareCodeCase{{0x10, 0x06, 0x44}, {0, 0, 0}, "100644"},
                      // Families take any third byte.
                      HardwareCodeCase{{0x20, 0x35, 0x00}, {0x20, 0x35, 0x00}, "203500"},
                      HardwareCodeCase{{0x20, 0x35, 0xFF}, {0x20, 0x35, 0xFF}, "2035ff"},
                      HardwareCodeCase{{0x10, 0x26, 0x41}, {0x10, 0x26, 0x41}, "102641"},
                      HardwareCodeCase{{0x23, 0x01, 0x7A}, {0x23, 0x01, 0x7A}, "23017a"},
                      HardwareCodeCase{{0x21, 0x44, 0x01}, {0x21, 0x44, 0x01}, "214401"},
                      HardwareCodeCase{{0x12, 0x34, 0x56}, {0, 0, 0}, "123456"},
                      HardwareCodeCase{{0x35, 0x20, 0x01}, {0, 0, 0}, "352001"}));

// The memory stick revision is stored with each byte pair swapped: "ev" "Mr" ".1" "b2" become "ve"
// "rM" "1." "2b", that is "verM1.2b". This happens only with code 10 06 43.
TEST_F(DeviceTableOps, MemoryStickRevisionIsUnswappedOnlyForTheMemoryStickCode) {
    const std::string stored = "evMr.1b2";
    device::DeviceInfoBlock info = InfoBlock("SERIAL000001");
    std::copy(stored.begin(), stored.end(), info.begin() + layout::MsRevisionOffset);

    Put(info, layout::HardwareCodeOffset, std::array<std::uint8_t, 3>{0x10, 0x06, 0x43});
    Answer(info);
    device::IdentifyDevice(bench.context, 0);
    EXPECT_EQ(Text(table.records[0].msFirmwareRevision), "verM1.2b");

    // Another code touches only byte 4 of what the record held.
    Put(info, layout::HardwareCodeOffset, std::array<std::uint8_t, 3>{0x10, 0x01, 0x47});
    Answer(info);
    // With another code the record keeps its earlier revision, except that byte 4 becomes zero.
    table.records[1].msFirmwareRevision = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    device::IdentifyDevice(bench.context, 1);
    EXPECT_EQ(table.records[1].msFirmwareRevision,
              (std::array<std::uint8_t, 8>{'a', 'b', 'c', 'd', 0, 'f', 'g', 'h'}));
}

TEST_F(DeviceTableOps, IdentifyOutsideTheTableChangesNothing) {
    Answer(InfoBlock("SERIAL000001"));
    // An index equal to the capacity is outside the table, so nothing is identified and
    // hardwareCodeText stays unset.
    device::IdentifyDevice(bench.context, device::DeviceTableCapacity);
    EXPECT_FALSE(bench.state->hardwareCodeText);
}

// Both drives answer with one serial number. The first creates record 0, the second merges into
// it, and the slot count grows to 2 with letters kept in placement order.
TEST_F(DeviceTableOps, SlotsOfOneSerialMergeInDiscoveryOrder) {
    device::ResetDeviceTable(bench.context);
    Answer(InfoBlock("SAME00000001"));
    const auto first = device::PlaceDevice(bench.context, std::uint8_t{'E'});
    const auto second = device::PlaceDevice(bench.context, std::uint8_t{'G'});

    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isNew);
    EXPECT_FALSE(second->isNew);
    EXPECT_EQ(second->index, first->index);
    EXPECT_EQ(table.deviceCount, 1u);
    EXPECT_EQ(table.currentSlotCount, 2u);
    EXPECT_EQ(table.records[0].slotCount, 2);
    EXPECT_EQ(table.records[0].driveLetters, (std::array<std::uint8_t, 5>{'E', 'G', 0, 0, 0}));
}

// Where the host names the physical device of each drive, drives of two devices stay two
// readers whatever serial number they carry; drives of one device still merge.
TEST_F(DeviceTableOps, SlotsOfOneSerialMergeOnlyWithinOnePhysicalDevice) {
    device::ResetDeviceTable(bench.context);
    Answer(InfoBlock("000000000001"));
    const struct {
        char letter;
        const char* container;
        std::size_t index;
    } drives[] = {{'C', "1-1", 0}, {'D', "1-1", 0}, {'E', "2-1", 1}, {'F', "1-1", 0}};
    for (const auto& drive : drives) {
        const auto placed = device::PlaceDevice(
            bench.context, static_cast<std::uint8_t>(drive.letter), drive.container);
        ASSERT_TRUE(placed) << drive.letter;
        EXPECT_EQ(placed->index, drive.index) << drive.letter;
    }
    EXPECT_EQ(table.deviceCount, 2u);
    EXPECT_EQ(table.records[0].driveLetters, (std::array<std::uint8_t, 5>{'C', 'D', 'F', 0, 0}));
    EXPECT_EQ(table.records[0].container, "1-1");
    EXPECT_EQ(table.records[1].driveLetters, (std::array<std::uint8_t, 5>{'E', 0, 0, 0, 0}));
    EXPECT_EQ(table.records[1].container, "2-1");
    EXPECT_EQ(table.records[0].serialNumber, table.records[1].serialNumber);
}

TEST_F(DeviceTableOps, EmptySerialNumbersStillMergeWithoutMatchingFreeRecords) {
    // A free record's zero serial number must not count as a match for an all-zero key.
    device::ResetDeviceTable(bench.context);
    EXPECT_FALSE(device::FindRecordBySerial(table, device::SerialKey{}));
    // Two drives with the same blank serial still merge into one record with two slots.
    Answer(InfoBlock(""));
    ASSERT_TRUE(device::PlaceDevice(bench.context, std::uint8_t{'D'}));
    ASSERT_TRUE(device::PlaceDevice(bench.context, std::uint8_t{'E'}));
    EXPECT_EQ(table.deviceCount, 1u);
    EXPECT_EQ(table.records[0].slotCount, 2);
}

// A record holds at most MaxDriveLetters (5) slots, so a sixth letter is refused. Refusing it
// leaves the counters alone and record 1 unused.
TEST_F(DeviceTableOps, ASixthSlotOfOneDeviceIsLeftOut) {
    device::ResetDeviceTable(bench.context);
    Answer(InfoBlock("FIVESLOTS001"));
    for (const char letter : std::string("DEFGH"))
        ASSERT_TRUE(device::PlaceDevice(bench.context, static_cast<std::uint8_t>(letter)));

    EXPECT_FALSE(device::PlaceDevice(bench.context, std::uint8_t{'I'}));
    // Placing with no letter still needs a free slot, so it fails on a full record as well.
    EXPECT_FALSE(device::PlaceDevice(bench.context, std::nullopt));

    EXPECT_EQ(table.records[0].slotCount, device::MaxDriveLetters);
    EXPECT_EQ(table.records[0].driveLetters,
              (std::array<std::uint8_t, 5>{'D', 'E', 'F', 'G', 'H'}));
    EXPECT_EQ(table.currentSlotCount, 5u);
    EXPECT_EQ(table.deviceCount, 1u);
    EXPECT_EQ(table.records[1].inUse, 0u);
}

// Ten distinct serials fill the table, so an eleventh new serial is refused. A serial already in
// the table still merges.
TEST_F(DeviceTableOps, AnEleventhSerialFindsNoRecord) {
    device::ResetDeviceTable(bench.context);
    for (int i = 0; i < 10; ++i) {
        // "SERIAL00000" plus one digit gives a 12-character serial, the length of the other
        // samples.
        Answer(InfoBlock("SERIAL00000" + std::to_string(i)));
        ASSERT_TRUE(device::PlaceDevice(bench.context, std::nullopt));
    }
    Answer(InfoBlock("SERIAL0000XX"));
    EXPECT_FALSE(device::PlaceDevice(bench.context, std::nullopt));
    EXPECT_EQ(table.deviceCount, 10u);

    // A known serial still merges when the table is full.
    Answer(InfoBlock("SERIAL000004"));
    const auto merged = device::PlaceDevice(bench.context, std::uint8_t{'Q'});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->index, 4u);
    // Record 4's first placement had no letter but still took slot 0, so Q lands in slot 1.
    EXPECT_EQ(table.records[4].driveLetters[1], 'Q');
}

// Record 0 is marked in use by hand, so the new serial takes record 1. deviceCount is 1 because
// the hand-set record was never counted by PlaceDevice.
TEST_F(DeviceTableOps, PlacementTakesTheFirstFreeRecord) {
    device::ResetDeviceTable(bench.context);
    table.records[0].inUse = 1;
    table.records[0].serialNumber = {'O', 'T', 'H', 'E', 'R'};
    Answer(InfoBlock("NEW000000001"));
    const auto placed = device::PlaceDevice(bench.context, std::uint8_t{'K'});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->index, 1u);
    EXPECT_EQ(table.records[1].slotCount, 1);
    EXPECT_EQ(table.records[1].driveLetters[0], 'K');
    EXPECT_EQ(table.deviceCount, 1u);
}

}  // namespace
}  // namespace kestrix::device_test
