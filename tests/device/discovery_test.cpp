/*
 * Tests for DiscoverDevices on each discovery path: drive letters on WinXP, the self driver on
 * Win2K, and port drivers A and B on Win98. Reader and World build the JSON world that SimBench
 * simulates. Each fixture's Use then sets the OS kind and the settings that choose the path. After
 * discovery, tests check the device table, the simulated opens and handles, and how often each
 * reader received each command. The port-driver fixtures open the driver before discovery, so a
 * test can check whether discovery leaves it open or closes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "device/device_table_ops.h"
#include "device/discovery.h"
#include "device/drive_letter/drive_letter_transport.h"
#include "device/port_driver/port_driver_discovery.h"
#include "device/port_driver/port_driver_transport.h"
#include "device/transport.h"
#include "hex.h"
#include "protocol/info_block.h"
#include "sim_bench.h"

namespace kestrix::device_test {
namespace {

namespace layout = protocol::info_layout;
using reader::Command;

// One character per driveLetters entry, with '.' for a zero entry. A five-entry record holding E
// to H therefore reads "EFGH.".
std::string Letters(const device::DeviceRecord& record) {
    std::string text;
    for (const std::uint8_t letter : record.driveLetters) text.push_back(letter ? letter : '.');
    return text;
}

// Copies every byte of serialNumber with no trimming, so any padding bytes take part in the
// comparison.
std::string Serial(const device::DeviceRecord& record) {
    return {record.serialNumber.begin(), record.serialNumber.end()};
}

// A reader of the world file with this serial number, inquiry identity and drive letters;
// `extra` adds keys such as faults.
std::string Reader(const std::string& serial, const std::string& letters,
                   const std::string& extra = "", const std::string& vendor = "KESTRIX",
                   const std::string& product = "CARD READER",
                   const std::string& revision = "1.00") {
    // Builds a JSON string array, one element per letter. "EF" becomes "E", "F"; the separator is
    // skipped only while slots is still empty.
    std::string slots;
    for (const char letter : letters)
        slots += std::string(slots.empty() ? "" : ", ") + '"' + letter + '"';
    // Every reader gets the same vid, pid and hardwareCode. When `extra` is given, it is appended
    // as further keys after the slots array, so fault keys sit beside the reader's other keys.
    return R"({"serial": ")" + serial + R"(", "inquiryVendor": ")" + vendor +
           R"(", "inquiryProduct": ")" + product + R"(", "inquiryRevision": ")" + revision +
           R"(", "vid": "1234", "pid": "5678", "hardwareCode": "203501", "slots": [)" + slots +
           "]" + (extra.empty() ? "" : ", " + extra) + "}";
}

// Wraps the readers into the devices array. `extra` adds world-level keys such as drivers or
// unopenable.
std::string World(const std::string& os, const std::string& readers,
                  const std::string& extra = "") {
    return R"({"os": ")" + os + R"(", "devices": [)" + readers + "]" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

// Base fixture: one SimBench per test, plus shortcuts into its device table, context and simulated
// host.
class Discovery : public ::testing::Test {
  protected:
    // Replaces any earlier bench, so calling it again discards the previous world. Each identity
    // is 28 characters, split 8/16/4 as vendor, product and revision. "OTHERVEN" fills all 8
    // vendor bytes, and FA matches Reader's default vendor, product and revision.
    void Use(const std::string& worldJson, core::OsKind os) {
        bench = std::make_unique<SimBench>(worldJson);
        bench->config.inquiryIdentityFa = Padded<28>("KESTRIX CARD READER     1.00");
        bench->config.inquiryIdentityFb = Padded<28>("OTHERVENOTHER PRODUCT   2.00");
        // The OS kind, together with the settings the subclasses add, decides which discovery path
        // DiscoverDevices follows in these tests.
        bench->context->settings.osKind = os;
    }

    device::DeviceTable& Table() { return bench->state->table; }
    device::DeviceContext& Context() { return *bench->context; }
    sim::SimHost& Sim() { return *bench->sim; }

    // Null until Use runs, so the accessors above need Use to be called first.
    std::unique_ptr<SimBench> bench;
};

// Drive-letter path: a winxp world with no driver settings.
class DriveLetterDiscovery : public Discovery {
  protected:
    void Use(const std::string& readers, const std::string& extra = "") {
        Discovery::Use(World("winxp", readers, extra), core::OsKind::WinXP);
    }
};

// Four letters of one serial give a single record with four slots. Afterwards no simulated handle
// is left open and the drive-letter transport keeps no drive handle.
TEST_F(DriveLetterDiscovery, TheSlotsOfOneReaderEndInOneRecord) {
    Use(Reader("FOURSLOTS001", "EFGH"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 1u);
    EXPECT_EQ(Table().records[0].slotCount, 4);
    EXPECT_EQ(Letters(Table().records[0]), "EFGH.");
    EXPECT_EQ(Table().records[1].inUse, 0u);
    EXPECT_EQ(Sim().OpenHandleCount(), 0u);
    EXPECT_EQ(
        static_cast<device::DriveLetterTransport&>(device::TransportFor(Context())).DriveHandle(),
        0u);
}

// Records are ordered by each reader's lowest letter (F before G), and letters are sorted within a
// record: the world's "HG" is stored as "GH".
TEST_F(DriveLetterDiscovery, ReadersAreRecordedInTheOrderOfTheirFirstLetters) {
    Use(Reader("SECOND000002", "HG") + ", " + Reader("FIRST0000001", "FK"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 2u);
    EXPECT_EQ(Serial(Table().records[0]), "FIRST0000001");
    EXPECT_EQ(Letters(Table().records[0]), "FK...");
    EXPECT_EQ(Serial(Table().records[1]), "SECOND000002");
    EXPECT_EQ(Letters(Table().records[1]), "GH...");
}

// Opening stops at nothing: C, D and E are all tried, giving three opens, and D's open returns the
// invalid handle. The ACME reader answers Inquiry, but a vendor mismatch means ReadDeviceInfo is
// never sent, so the outcome is Failed with an empty table.
TEST_F(DriveLetterDiscovery, DrivesThatAreNotReadersAreIgnored) {
    // C: is a fixed disk, D: cannot be opened, E: is a reader of another vendor.
    Use(Reader("NOMATCH00001", "E", "", "ACME"), R"("unopenable": ["D"])");

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Failed);
    EXPECT_EQ(Table().deviceCount, 0u);
    // Only what answered the identity was asked for its information.
    EXPECT_EQ(bench->Calls(0, Command::Inquiry), 1u);
    EXPECT_EQ(bench->Calls(0, Command::ReadDeviceInfo), 0u);
    EXPECT_EQ(Sim().OpenHandleCount(), 0u);
    const auto opens = Sim().Opens();
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[1].path, "\\\\.\\D:");
    EXPECT_EQ(opens[1].result, platform::InvalidHandleValue);
}

// Revisions 9.99 and 0.01 match neither configured revision, yet both readers are recorded.
TEST_F(DriveLetterDiscovery, EitherIdentityMatchesOnVendorAndProductOnly) {
    Use(Reader("BYFA00000001", "E", "", "KESTRIX", "CARD READER", "9.99") + ", " +
        Reader("BYFB00000002", "F", "", "OTHERVEN", "OTHER PRODUCT", "0.01"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);
    EXPECT_EQ(Table().deviceCount, 2u);
}

// All 26 letters exist, but every one is unopenable. The drive mask 0x03FFFFFF has bits 0 to 25
// set, one per letter A to Z. Probing starts at C, so there are 26 − 2 = 24 opens, from C: to Z:.
TEST_F(DriveLetterDiscovery, OnlyLettersCToZAreProbed) {
    Discovery::Use(R"({"drives": [], "unopenable": ["A", "B", "C", "D", "E", "F", "G", "H", "I",
        "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"]})",
                   core::OsKind::WinXP);
    ASSERT_EQ(Sim().GetLogicalDrives(), 0x03FFFFFFu);

    (void)device::DiscoverDevices(Context(), false);

    const auto opens = Sim().Opens();
    ASSERT_EQ(opens.size(), 24u);
    EXPECT_EQ(opens.front().path, "\\\\.\\C:");
    EXPECT_EQ(opens.back().path, "\\\\.\\Z:");
}

// A ReadDeviceInfo failure drops only that reader; the outcome stays Succeeded because another
// reader was recorded.
TEST_F(DriveLetterDiscovery, AReaderWhoseInformationFailsIsSkipped) {
    Use(Reader("BROKEN000001", "E", R"("faults": {"fail": ["ReadDeviceInfo"]})") + ", " +
        Reader("WORKING00002", "F"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);
    EXPECT_EQ(Table().deviceCount, 1u);
    EXPECT_EQ(Serial(Table().records[0]), "WORKING00002");
    EXPECT_EQ(Letters(Table().records[0]), "F....");
}

// Six letters, but only the first five (E to I) are kept and slotCount is capped at 5. No handle
// leaks even though J is left out.
TEST_F(DriveLetterDiscovery, ASixthLetterOfOneReaderIsLeftOut) {
    Use(Reader("SIXSLOTS0001", "EFGHIJ"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);
    EXPECT_EQ(Table().records[0].slotCount, 5);
    EXPECT_EQ(Letters(Table().records[0]), "EFGHI");
    EXPECT_EQ(Sim().OpenHandleCount(), 0u);
}

// Stale entries planted at index 7 are cleared even when discovery finds nothing and fails.
TEST_F(DriveLetterDiscovery, DiscoveryStartsFromAnEmptyTable) {
    Use("");
    Table().records[7].inUse = 1;
    Table().deviceCount = 8;
    Table().selectedIndex = 7;
    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Failed);
    EXPECT_EQ(Table().records[7].inUse, 0u);
    EXPECT_EQ(Table().deviceCount, 0u);
    EXPECT_EQ(Table().selectedIndex, 0u);
}

// With selfDriverSel set on WinXP, the drive-letter path still runs: only Inquiry and
// ReadDeviceInfo are sent, once each, and the HVBRDG driver is never opened.
TEST_F(DriveLetterDiscovery, TheSelfDriverSettingChangesNothingOnXp) {
    Use(Reader("XP0000000001", "E"), R"("drivers": ["HVBRDG"])");
    Context().settings.selfDriverSel = 1;

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    const auto calls = Sim().ReaderState(0).calls;
    for (std::size_t c = 0; c < reader::CommandCount; ++c) {
        const auto command = static_cast<Command>(c);
        SCOPED_TRACE(reader::CommandName(command));
        const bool expected = command == Command::Inquiry || command == Command::ReadDeviceInfo;
        EXPECT_EQ(calls[c], expected ? 1u : 0u);
    }
    for (const sim::OpenRecord& open : Sim().Opens()) EXPECT_NE(open.path, "\\\\.\\HVBRDG");
}

// Self-driver path: a win2k world offering the HVBRDG driver, with selfDriverSel switched on.
class SelfDriverDiscovery : public Discovery {
  protected:
    void Use(const std::string& readers) {
        Discovery::Use(World("win2k", readers, R"("drivers": ["HVBRDG"])"), core::OsKind::Win2K);
        Context().settings.selfDriverSel = 1;
    }
};

// Three readers with product "USB Reader". The 01.B reader gets only Inquiry. Both 01.A readers
// get ReadBlocksAlt and then ReadBlocks: the first succeeds on the plain read, the second fails
// both and is dropped. ReadDeviceInfo is never used on this path.
TEST_F(SelfDriverDiscovery, MatchesTheFixedIdentityAndFallsBackToThePlainBlockRead) {
    Use(Reader("ALTFAILS0001", "E", R"("faults": {"fail": ["ReadBlocksAlt"]})", "", "USB Reader",
               "01.A") +
        ", " +
        Reader("BOTHFAIL0002", "F", R"("faults": {"fail": ["ReadBlocksAlt", "ReadBlocks"]})", "",
               "USB Reader", "01.A") +
        ", " + Reader("WRONGREV0003", "G", "", "", "USB Reader", "01.B"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 1u);
    EXPECT_EQ(Serial(Table().records[0]), "ALTFAILS0001");
    // The alternative block read comes first: the plain one only after it failed.
    for (std::size_t reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader);
        EXPECT_EQ(bench->Calls(reader, Command::Inquiry), 1u);
        EXPECT_EQ(bench->Calls(reader, Command::ReadBlocksAlt), 1u);
        EXPECT_EQ(bench->Calls(reader, Command::ReadBlocks), 1u);
        EXPECT_EQ(bench->Calls(reader, Command::ReadDeviceInfo), 0u);
    }
    EXPECT_EQ(bench->Calls(2, Command::Inquiry), 1u);
    EXPECT_EQ(bench->Calls(2, Command::ReadBlocksAlt), 0u);
    EXPECT_EQ(bench->Calls(2, Command::ReadBlocks), 0u);
}

// The world gives this reader a USB 2.0 revision, yet the record's field stays all zero after a
// successful discovery.
TEST_F(SelfDriverDiscovery, BlockReadsFillOnlyTheFirst512Bytes) {
    Use(Reader("USB20REV0001", "E", R"("usb20FirmwareRevision": "7777777777777777")", "",
               "USB Reader", "01.A"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);
    // Bytes 0x200.. keep what the reset put there.
    EXPECT_EQ(Table().records[0].usb20FirmwareRevision, (std::array<std::uint8_t, 8>{}));
}

// Port driver A: a win98 world with QXDKPDRV. The driver is opened inside Use; a failed ASSERT_EQ
// there returns only from Use, not from the test body.
class PortDriverADiscovery : public Discovery {
  protected:
    void Use(const std::string& readers) {
        Discovery::Use(World("win98", readers, R"("drivers": ["QXDKPDRV"])"), core::OsKind::Win98);
        Context().settings.driverFileName = "QXDKPDRV.PDR";
        ASSERT_EQ(device::TransportFor(Context()).OpenDriver(), device::DriverOpening::Opened);
    }
};

// The second device's two letters give slotCount 2. Selection rests on record 0, and the driver
// handle stays the one open simulated handle.
TEST_F(PortDriverADiscovery, EachDeviceFillsItsRecordWithLettersFromTheRegistry) {
    // The port driver publishes each slot's letter in the registry.
    Use(Reader("PORTA0000001", "E") + ", " + Reader("PORTA0000002", "FG"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 2u);
    EXPECT_EQ(Serial(Table().records[0]), "PORTA0000001");
    EXPECT_EQ(Letters(Table().records[0]), "E....");
    EXPECT_EQ(Table().records[1].slotCount, 2);
    EXPECT_EQ(Letters(Table().records[1]), "FG...");
    EXPECT_EQ(Table().selectedIndex, 0u);
    // The driver stays open.
    EXPECT_NE(
        static_cast<device::PortDriverTransport&>(device::TransportFor(Context())).DriverHandle(),
        0u);
    EXPECT_EQ(Sim().OpenHandleCount(), 1u);
}

// A reported device count of zero is treated as one device with one slot: GetSlotCount is never
// sent, and the world's three letters are not used for the slot count.
TEST_F(PortDriverADiscovery, NoDevicesReportedMeansOneDeviceWithOneSlot) {
    Use(Reader("PORTA0000001", "EFG", R"("faults": {"deviceCount": 0})"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 1u);
    EXPECT_EQ(Table().records[0].slotCount, 1);
    EXPECT_EQ(Table().records[0].inUse, 1u);
    EXPECT_EQ(bench->Calls(0, Command::GetSlotCount), 0u);
}

// The six-slot device still counts toward deviceCount 2, but its record stays unused with
// slotCount 0. The next device is recorded normally.
TEST_F(PortDriverADiscovery, ADeviceWithMoreSlotsThanLettersIsSkippedButCounted) {
    Use(Reader("SIXSLOTS0001", "EFGHIJ") + ", " + Reader("TWOSLOTS0002", "KL"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 2u);
    EXPECT_EQ(Table().records[0].inUse, 0u);
    EXPECT_EQ(Table().records[0].slotCount, 0);
    EXPECT_EQ(Table().records[1].inUse, 1u);
    EXPECT_EQ(Table().records[1].slotCount, 2);
}

// Twelve readers, yet only indexes 0 to 9 are examined: readers 10 and 11 never receive
// GetSlotCount, though deviceCount reports 12.
TEST_F(PortDriverADiscovery, DevicesBeyondTheTableAreCountedButNotExamined) {
    std::string readers;
    // 'E' + i gives letters E to P. i % 10 makes the serials of readers 10 and 11 repeat those of
    // readers 0 and 1.
    for (int i = 0; i < 12; ++i)
        readers += std::string(readers.empty() ? "" : ", ") +
                   Reader("MANY0000000" + std::to_string(i % 10), std::string(1, 'E' + i));
    Use(readers);

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 12u);
    EXPECT_EQ(Table().records[9].inUse, 1u);
    EXPECT_EQ(bench->Calls(9, Command::GetSlotCount), 1u);
    EXPECT_EQ(bench->Calls(10, Command::GetSlotCount), 0u);
    EXPECT_EQ(bench->Calls(11, Command::GetSlotCount), 0u);
}

// Both block reads fail, but the revision read answers. Record 0 stays unused with slotCount 1,
// and discovery goes on to reader 1. Each listed command reaches reader 0 exactly once.
TEST_F(PortDriverADiscovery, AReaderAnsweringOnlyItsRevisionStaysUnidentified) {
    Use(Reader("NOBLOCKS0001", "E",
               R"("firmwareRevision": "0908070605040302",
                  "faults": {"fail": ["ReadBlocksAlt", "ReadBlocks"]})") +
        ", " + Reader("WORKING00002", "F"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().records[0].inUse, 0u);
    EXPECT_EQ(Table().records[0].slotCount, 1);
    EXPECT_EQ(Table().records[1].inUse, 1u);
    for (const Command command :
         {Command::GetDeviceCount, Command::GetSlotCount, Command::ReadBlocksAlt,
          Command::ReadBlocks, Command::ReadFirmwareRevision}) {
        SCOPED_TRACE(reader::CommandName(command));
        EXPECT_EQ(bench->Calls(0, command), 1u);
    }
}

// The revision bytes land at FirmwareRevisionOffset in the order of the world string's hex pairs:
// "09 08 07 …" becomes 9, 8, 7, and so on.
TEST_F(PortDriverADiscovery, TheRevisionOfAnUnreadableDeviceLandsInTheAnswer) {
    Use(Reader("NOBLOCKS0001", "E",
               R"("firmwareRevision": "0908070605040302",
                  "faults": {"fail": ["ReadBlocksAlt", "ReadBlocks"]})"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    const auto& info = bench->state->infoBlock;
    const std::array<std::uint8_t, 8> revision{9, 8, 7, 6, 5, 4, 3, 2};
    EXPECT_TRUE(std::equal(info.begin() + layout::FirmwareRevisionOffset,
                           info.begin() + layout::FirmwareRevisionOffset + 8, revision.begin()));
    EXPECT_EQ(info[layout::SerialOffset], 0);  // nothing else came from the device
}

// When even ReadFirmwareRevision fails, discovery stops with DeviceUnanswered. The driver is
// closed with no rejected calls, and reader 1 never receives any command.
TEST_F(PortDriverADiscovery, ADeviceAnsweringNothingEndsDiscoveryAndClosesTheDriver) {
    Use(Reader("SILENT000001", "E",
               R"("faults": {"fail": ["ReadBlocksAlt", "ReadBlocks", "ReadFirmwareRevision"]})") +
        ", " + Reader("NEVERASKED02", "F"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false),
              device::DiscoveryOutcome::DeviceUnanswered);

    EXPECT_EQ(
        static_cast<device::PortDriverTransport&>(device::TransportFor(Context())).DriverHandle(),
        0u);
    EXPECT_EQ(Sim().OpenHandleCount(), 0u);
    EXPECT_EQ(Sim().Rejections(), std::vector<std::string>{});
    EXPECT_EQ(Table().records[1].inUse, 0u);
    EXPECT_EQ(Table().selectedIndex, 0u);
    EXPECT_EQ(Sim().ReaderState(1).calls, (std::array<std::uint32_t, reader::CommandCount>{}));
}

// The two revisions differ only in their seventh byte (07 against 08). Only the first is stored,
// as eight bytes parsed from the hex pairs; the other record's field stays zero.
TEST_F(PortDriverADiscovery, AUsb20RevisionIsKeptOnlyForItsOemCode) {
    Use(Reader("USB20OEM0001", "E", R"("firmwareRevision": "0201000405060701")") + ", " +
        Reader("OTHEROEM0002", "F", R"("firmwareRevision": "0201000405060801")"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().records[0].usb20FirmwareRevision,
              (std::array<std::uint8_t, 8>{2, 1, 0, 4, 5, 6, 0x07, 0x01}));
    EXPECT_EQ(Table().records[1].usb20FirmwareRevision, (std::array<std::uint8_t, 8>{}));
}

// Calling DiscoverPortDriverA directly, unlike DiscoverDevices, does not clear the table first.
// Record 4 keeps its inUse flag even though deviceCount drops to 1.
TEST_F(PortDriverADiscovery, CalledDirectlyItKeepsTheRecordsItDoesNotReach) {
    Use(Reader("ONLYONE00001", "E"));
    Table().records[4].inUse = 1;
    Table().records[4].serialNumber = {'K', 'E', 'P', 'T'};
    Table().deviceCount = 5;

    // This fixture's settings make TransportFor return the port-driver-A transport, which is what
    // the cast relies on.
    auto& transport = static_cast<device::PortDriverATransport&>(device::TransportFor(Context()));
    EXPECT_EQ(device::DiscoverPortDriverA(Context(), transport),
              device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 1u);
    EXPECT_EQ(Table().records[4].inUse, 1u);
    EXPECT_EQ(Serial(Table().records[0]), "ONLYONE00001");
}

// Port driver B: a win98 world with QX20DISK, chosen through usePortDriverB and the driver file
// name.
class PortDriverBDiscovery : public Discovery {
  protected:
    void Use(const std::string& readers) {
        Discovery::Use(World("win98", readers, R"("drivers": ["QX20DISK"])"), core::OsKind::Win98);
        Context().settings.usePortDriverB = 1;
        Context().settings.driverFileName = "QX20DISK.PDR";
        ASSERT_EQ(device::TransportFor(Context()).OpenDriver(), device::DriverOpening::Opened);
    }
};

// Unlike driver A, driver B is closed after a successful discovery, leaving no open handles.
TEST_F(PortDriverBDiscovery, ReadsEachDeviceAndClosesTheDriver) {
    Use(Reader("PORTB0000001", "GH"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Serial(Table().records[0]), "PORTB0000001");
    EXPECT_EQ(Letters(Table().records[0]), "GH...");
    EXPECT_EQ(
        static_cast<device::PortDriverTransport&>(device::TransportFor(Context())).DriverHandle(),
        0u);
    EXPECT_EQ(Sim().OpenHandleCount(), 0u);
}

// One failed ReadDeviceInfo makes the whole outcome Failed and closes the driver, while the record
// already filled for the first reader stays in use.
TEST_F(PortDriverBDiscovery, AFailedInformationReadEndsWithOneAndClosesTheDriver) {
    Use(Reader("PORTB0000001", "E") + ", " +
        Reader("PORTB0000002", "F", R"("faults": {"fail": ["ReadDeviceInfo"]})"));

    EXPECT_EQ(device::DiscoverDevices(Context(), false), device::DiscoveryOutcome::Failed);

    EXPECT_EQ(
        static_cast<device::PortDriverTransport&>(device::TransportFor(Context())).DriverHandle(),
        0u);
    EXPECT_EQ(Sim().OpenHandleCount(), 0u);
    EXPECT_EQ(Table().records[0].inUse, 1u);
    EXPECT_EQ(Table().selectedIndex, 0u);
}

}  // namespace
}  // namespace kestrix::device_test
