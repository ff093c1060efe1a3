/*
 * Runs ASPI discovery against simulated Windows ME worlds written as JSON and checks the device
 * table it fills. Use builds a fresh bench for each world, sets the configured identities so the
 * reader can match only the second one, and resets the table. Discover then runs DiscoverAspi on
 * the bench's transport. SentTo reads the simulator's request log back to show which adapter and
 * target pairs each command byte reached. Tests check the records, console text and message boxes,
 * and that the library is unloaded again after success or failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "aspi_bench.h"
#include "device/aspi/aspi_discovery.h"
#include "device/aspi/aspi_transport.h"
#include "device/device_table_ops.h"
#include "platform/aspi_layout.h"

namespace kestrix::aspi_test {
namespace {

namespace layout = platform::aspi;

using Address = std::pair<int, int>;

// A library or entry-point failure shows this box even with showMessages false; the no-adapter
// case shows it only when messages are requested.
constexpr const char* NoAspiMessage =
    " No ASPI for WIN32 support detected.\n This program need ASPI in WinMe system.";
// A failed device-information read shows this box even with showMessages false.
constexpr const char* StatusErrorMessage = "Windows ASPI status Error";
// This console line appears only when the library or its entry point cannot be loaded, and the
// space before the newline is part of the expected text.
constexpr const char* LoadFailureLine = "Load WNASPI32.DLL or Get Function Address Fail \n";

// The string takes every byte of the array, so a comparison passes only if the whole array
// matches, e.g. a 12-character serial.
std::string Text(const auto& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Windows ME with ASPI (`aspi` the library's keys) and these readers.
std::string MeWorld(const std::string& aspi, const std::string& readers) {
    // An empty `aspi` argument leaves the simulator's ASPI settings at their defaults.
    return R"({"os": "winme", "aspi": {)" + aspi + R"(}, "devices": [)" + readers + "]}";
}

class AspiDiscoveryTest : public ::testing::Test {
  protected:
    // A new bench gives each case in a loop its own world, request log and message log.
    void Use(const std::string& world) {
        bench = std::make_unique<AspiBench>(world);
        // Only the second identity fits the reader.
        bench->config.inquiryIdentityFa = IdentityOf("Other", "Thing", "1.00");
        bench->config.inquiryIdentityFb = ReaderIdentity();
        device::ResetDeviceTable(*bench->context);
    }

    device::DiscoveryOutcome Discover(bool showMessages = false) {
        return device::DiscoverAspi(*bench->context, bench->Transport(), showMessages);
    }

    // The (adapter, target) pairs the requests with operation `operation` went to.
    std::vector<Address> SentTo(std::uint8_t operation) const {
        std::vector<Address> addresses;
        for (const sim::AspiRequestRecord& request : bench->sim->AspiRequests()) {
            if (request.block[layout::CdbOffset] == operation)
                addresses.emplace_back(request.block[layout::AdapterOffset],
                                       request.block[layout::TargetOffset]);
        }
        return addresses;
    }

    const device::DeviceTable& Table() const { return bench->state->table; }

    std::unique_ptr<AspiBench> bench;
};

// With 2 adapters, 0x12 goes to all 16 addresses, adapter by adapter and targets 0 to 7, while
// 0x06 reaches only (1, 0), where the reader answers. A reader with no serial key reports
// 000000000001.
TEST_F(AspiDiscoveryTest, ScansEveryTargetOfEveryAdapter) {
    Use(MeWorld(R"("adapters": 2)",
                ReaderJson(R"("slots": ["E"], "aspi": {"adapter": 1, "targets": [0]})")));

    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);

    std::vector<Address> expected;
    for (int h = 0; h < 2; ++h)
        for (int t = 0; t < 8; ++t) expected.emplace_back(h, t);
    EXPECT_EQ(SentTo(0x12), expected);
    EXPECT_EQ(SentTo(0x06), (std::vector<Address>{{1, 0}}));

    EXPECT_EQ(Table().deviceCount, 1u);
    EXPECT_EQ(Table().selectedIndex, 0u);
    const device::DeviceRecord& record = Table().records[0];
    EXPECT_EQ(record.inUse, 1u);
    EXPECT_EQ(record.slotCount, 1);
    EXPECT_EQ(record.aspiAdapter, 1);
    EXPECT_EQ(record.aspiTarget, 0);
    EXPECT_EQ(Text(record.serialNumber), "000000000001");
    EXPECT_EQ(record.driveLetters[0], 'E');
    EXPECT_EQ(bench->sim->LoadedLibraryCount(), 0u);
    EXPECT_EQ(bench->Aspi().library.Get(), 0u);
    // Every pause discovery makes between requests is 10.
    for (const std::uint32_t sleep : bench->sim->Sleeps()) EXPECT_EQ(sleep, 10u);
    EXPECT_TRUE(bench->MessageBoxes().empty());
    EXPECT_EQ(bench->sim->Rejections(), std::vector<std::string>{});
}

// Two targets of one reader become two slots of one record. aspiTarget keeps the first target, and
// the unused drive letters stay 0.
TEST_F(AspiDiscoveryTest, TargetsOfOneReaderBecomeItsSlots) {
    Use(MeWorld("",
                ReaderJson(R"("slots": ["E", "F"], "aspi": {"adapter": 0, "targets": [0, 1]})")));

    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 1u);
    const device::DeviceRecord& record = Table().records[0];
    EXPECT_EQ(record.slotCount, 2);
    EXPECT_EQ(Table().currentSlotCount, 2u);
    EXPECT_EQ(record.aspiTarget, 0);
    EXPECT_EQ(record.driveLetters, (std::array<std::uint8_t, 5>{'E', 'F', 0, 0, 0}));
    EXPECT_EQ(Table().records[1].inUse, 0u);
}

// Seven targets give only five slots, the first five letters E to I.
TEST_F(AspiDiscoveryTest, AReaderKeepsAtMostFiveSlots) {
    Use(MeWorld("", ReaderJson(R"("slots": ["E", "F", "G", "H", "I", "J", "K"],
                                  "aspi": {"adapter": 0, "targets": [0, 1, 2, 3, 4, 5, 6]})")));

    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);

    const device::DeviceRecord& record = Table().records[0];
    EXPECT_EQ(record.slotCount, 5);
    EXPECT_EQ(record.driveLetters, (std::array<std::uint8_t, 5>{'E', 'F', 'G', 'H', 'I'}));
    EXPECT_EQ(Table().deviceCount, 1u);
}

// Records follow adapter order: the first reader is at adapter 0 and the second at adapter 1.
TEST_F(AspiDiscoveryTest, ReadersOnTwoAdaptersGetARecordEach) {
    Use(MeWorld("", ReaderJson(R"("serial": "000000000001")") + ", " +
                        ReaderJson(R"("serial": "000000000002")")));

    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().deviceCount, 2u);
    EXPECT_EQ(Text(Table().records[0].serialNumber), "000000000001");
    EXPECT_EQ(Table().records[0].aspiAdapter, 0);
    EXPECT_EQ(Text(Table().records[1].serialNumber), "000000000002");
    EXPECT_EQ(Table().records[1].aspiAdapter, 1);
}

// Only target 0 gets the 0x06 request, so a target that answers as another product adds no slot.
TEST_F(AspiDiscoveryTest, ATargetThatDoesNotMatchAddsNoSlot) {
    // Target 1 answers, but as another product; the match of target 0 must not count for it.
    Use(MeWorld("", ReaderJson(R"("aspi": {"adapter": 0, "targets": [0]})") + ", " +
                        ReaderJson(R"("aspi": {"adapter": 0, "targets": [1]})", "Other Reader")));

    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);

    EXPECT_EQ(Table().records[0].slotCount, 1);
    EXPECT_EQ(SentTo(0x06).size(), 1u);
}

// Every case returns Failed and leaves the library unloaded with sendCommandEntry cleared,
// including when loading stopped partway. Every box uses the application title with no icon.
TEST_F(AspiDiscoveryTest, FailuresReportUnloadAndAnswerOne) {
    struct Case {
        const char* name;
        std::string world;
        bool showMessages;
        std::string console;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"library missing",
         MeWorld(R"("library": "missing")", ""),
         false,
         LoadFailureLine,
         {NoAspiMessage}},
        {"entry point missing",
         MeWorld(R"("library": "no-GetASPI32SupportInfo")", ""),
         true,
         LoadFailureLine,
         {NoAspiMessage}},
        {"no adapter, messages shown", MeWorld(R"("adapters": 0)", ""), true, "", {NoAspiMessage}},
        {"no adapter, messages not shown", MeWorld(R"("adapters": 0)", ""), false, "", {}},
        {"support status not completed",
         MeWorld(R"("adapters": 2, "status": 4)", ""),
         true,
         "",
         {NoAspiMessage}},
        {"information read fails",
         MeWorld("", ReaderJson(R"("faults": {"fail": ["ReadDeviceInfo"]})")),
         false,
         "",
         {StatusErrorMessage}},
        {"no matching device",
         MeWorld(R"("adapters": 1)",
                 R"({"inquiryVendor": "Nobody", "inquiryProduct": "Card Reader",
                     "aspi": {"adapter": 0, "targets": [2]}})"),
         true,
         "",
         {}},
    };
    // SCOPED_TRACE labels any failure with the case name, and Use rebuilds the bench so cases
    // share no state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.world);

        EXPECT_EQ(Discover(c.showMessages), device::DiscoveryOutcome::Failed);

        EXPECT_EQ(bench->console.text, c.console);
        EXPECT_EQ(bench->MessageBoxes(), c.boxes);
        for (const auto& event : bench->window.Events()) {
            EXPECT_EQ(event.caption, core::ApplicationTitle);
            EXPECT_EQ(event.icon, platform::MessageIcon::None);
        }
        EXPECT_EQ(bench->sim->LoadedLibraryCount(), 0u);
        EXPECT_EQ(bench->Aspi().library.Get(), 0u);
        EXPECT_EQ(bench->Aspi().sendCommandEntry, 0u);
    }
}

// Two runs give two loads and none still loaded, so each run loads the library itself and unloads
// it at the end.
TEST_F(AspiDiscoveryTest, EachRunLoadsTheLibraryAfresh) {
    Use(MeWorld("", ReaderJson()));
    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);
    device::ResetDeviceTable(*bench->context);
    EXPECT_EQ(Discover(), device::DiscoveryOutcome::Succeeded);
    EXPECT_EQ(bench->sim->LibraryLoads(), 2u);
    EXPECT_EQ(bench->sim->LoadedLibraryCount(), 0u);
}

}  // namespace
}  // namespace kestrix::aspi_test
