/*
 * Checks whether ReidentifyAspiDevice still finds a record's own device at the record's adapter
 * and target, returning 0 when it does and 1 otherwise. TableOfTheReader builds the table once on
 * a throwaway bench: load ASPI, read the reader at (0, 2), place it as drive E, then make a second
 * record at index 9 from a serial of nines. Use copies that table into a fresh bench for each
 * world and loads ASPI, which re-identification needs. Each case checks the answer, the boxes, how
 * many requests were sent, and that no record or configured identity changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aspi_bench.h"
#include "device/aspi/aspi_commands.h"
#include "device/aspi/aspi_reidentify.h"
#include "device/device_table_ops.h"
#include "protocol/info_block.h"

namespace kestrix::aspi_test {
namespace {

// What re-identification must leave alone in a record.
auto Summary(const device::DeviceRecord& r) {
    // The tuple lets one EXPECT_EQ compare all these fields of a record at once.
    return std::make_tuple(r.inUse, r.slotCount, r.driveLetters, r.serialNumber, r.usbManufacturer,
                           r.usbProduct, r.inquiryVendor, r.inquiryProduct, r.firmwareRevision,
                           r.hardwareCode, r.aspiAdapter, r.aspiTarget);
}

// Windows ME with one reader at adapter 0, target 2; `extra` changes what it answers.
std::string WorldWith(const std::string& extra = "", const std::string& product = "Card Reader") {
    // The reader answers at adapter 0, target 2 as drive E, matching record 0 of the prepared
    // table.
    const std::string keys = R"("slots": ["E"], "aspi": {"adapter": 0, "targets": [2]})";
    return R"({"os": "winme", "aspi": {}, "devices": [)" +
           ReaderJson(extra.empty() ? keys : keys + ", " + extra, product) + "]}";
}

// The table as discovery leaves it: the reader at (0, 2) in record 0, and another device
// in record 9. Built from the reader's own answer.
device::DeviceTable TableOfTheReader() {
    AspiBench bench(WorldWith());
    device::ResetDeviceTable(*bench.context);
    // ReadDeviceInfo needs a loaded library and must come before PlaceDevice, so that record 0 is
    // built from the reader's own answer.
    EXPECT_EQ(device::aspi::LoadAspi(*bench.context, bench.Aspi()), device::aspi::LoadSucceeded);
    EXPECT_TRUE(device::aspi::ReadDeviceInfo(*bench.context, bench.Aspi(), 0, 2));
    EXPECT_TRUE(device::PlaceDevice(*bench.context, 'E'));
    // Record 0 must point at target 2; the test checks this again before its cases run.
    bench.state->table.records[0].aspiTarget = 2;

    auto& info = bench.state->infoBlock;
    // Serial characters sit every second byte of the info block, so this fills the serial with
    // '9'. Record 9 then gets a serial unlike the reader's.
    for (std::size_t i = 0; i < protocol::info_layout::SerialUnits; ++i)
        info[protocol::info_layout::SerialOffset + 2 * i] = '9';
    device::IdentifyDevice(*bench.context, 9);
    bench.state->table.records[9].slotCount = 1;
    // The returned table is a copy, so it outlives this bench, which unloads its library first.
    device::aspi::UnloadAspi(bench.Aspi());
    return bench.state->table;
}

class ReidentifyTest : public ::testing::Test {
  protected:
    // The reader of `world` with the table; the configured identities do not fit the reader:
    // re-identification compares with the record's own texts.
    void Use(const std::string& world) {
        bench = std::make_unique<AspiBench>(world);
        bench->state->table = table;
        ASSERT_EQ(device::aspi::LoadAspi(*bench->context, bench->Aspi()),
                  device::aspi::LoadSucceeded);
    }

    // Each TEST_F builds the fixture again, so the table is rebuilt once per test and then copied
    // by Use for each case.
    const device::DeviceTable table = TableOfTheReader();
    std::unique_ptr<AspiBench> bench;
};

TEST_F(ReidentifyTest, ComparesTheDeviceAtTheAddressWithTheSelectedRecord) {
    struct Case {
        const char* name;
        std::string world;
        std::uint8_t expected;
        std::vector<std::string> boxes;
        bool readsInformation;
    };
    // A change in serial, firmware revision or inquiry product answers 1, while a change only in
    // hardware code answers 0. A different product is rejected after the first request, without
    // reading information.
    const Case cases[] = {
        {"same device", WorldWith(), 0, {}, true},
        {"serial number changed", WorldWith(R"("serial": "000000000777")"), 1, {}, true},
        {"firmware revision changed",
         WorldWith(R"("firmwareRevision": "0902030605140701")"),
         1,
         {},
         true},
        {"hardware code alone changed", WorldWith(R"("hardwareCode": "20357f")"), 0, {}, true},
        {"inquiry names another product", WorldWith("", "Other Reader"), 1, {}, false},
        {"information read fails",
         WorldWith(R"("faults": {"fail": ["ReadDeviceInfo"]})"),
         1,
         {"Windows ASPI status Error"},
         true},
    };
    ASSERT_EQ(table.records[0].aspiTarget, 2);
    ASSERT_EQ(table.records[0].inUse, 1u);
    ASSERT_EQ(table.records[9].inUse, 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.world);
        const image::InquiryIdentity fa = bench->config.inquiryIdentityFa;
        const image::InquiryIdentity fb = bench->config.inquiryIdentityFb;

        EXPECT_EQ(device::ReidentifyAspiDevice(*bench->context, bench->Aspi(),
                                               bench->state->table.records[0]),
                  c.expected);

        EXPECT_EQ(bench->MessageBoxes(), c.boxes);
        // One request is sent when the inquiry already disagrees, and two when device information
        // is read as well.
        EXPECT_EQ(bench->sim->AspiRequests().size(), c.readsInformation ? 2u : 1u);
        EXPECT_EQ(bench->config.inquiryIdentityFa, fa);
        EXPECT_EQ(bench->config.inquiryIdentityFb, fb);
        // Every record, including the other device at index 9, must come through unchanged.
        for (std::size_t i = 0; i < device::DeviceTableCapacity; ++i)
            EXPECT_EQ(Summary(bench->state->table.records[i]), Summary(table.records[i]))
                << "record " << i;
        // Identification of the answer sets the hardware code text, as it does anywhere.
        EXPECT_EQ(bench->state->hardwareCodeText.has_value(),
                  c.readsInformation && c.boxes.empty());
    }
}

// A copy of record 0 pointed at target 5, where nothing answers, is reported as not the selected
// device, and no box is shown.
TEST_F(ReidentifyTest, NoDeviceAtTheAddressIsNotTheSelectedOne) {
    Use(WorldWith());
    device::DeviceRecord elsewhere = bench->state->table.records[0];
    elsewhere.aspiTarget = 5;
    EXPECT_EQ(device::ReidentifyAspiDevice(*bench->context, bench->Aspi(), elsewhere), 1);
    EXPECT_TRUE(bench->MessageBoxes().empty());
}

}  // namespace
}  // namespace kestrix::aspi_test
