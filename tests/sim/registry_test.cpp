/*
 * Checks how registry key names are built from a reader's information block, and how the simulated
 * host publishes and serves those keys. The key-part helpers turn fixed-width inquiry fields into
 * key text. The key-text builders join those parts with VID, PID, serial and slot index. A SimHost
 * built from a World publishes keys for each slot under the driver families present. The fixture
 * tests then open those keys through the host's registry calls and read values back, covering
 * case-insensitive lookup, parent keys, missing names and short buffers.
 */
#include <gtest/gtest.h>

#include "platform/sim/published_keys.h"
#include "platform/sim/sim_host.h"
#include "reader/info_block.h"
#include "sim/sim_test_support.h"

namespace kestrix::sim {

using reader::BuildInfoBlock;
using reader::InfoBlock;
using reader::Reader;
namespace {

using test::Bytes;

// Two slots, E and F, so each driver family publishes two keys. The space-padded inquiry fields
// exercise both the underscore rule and the trimming rule.
Reader ExampleReader() {
    Reader r;
    r.vid = 0x1A2B;
    r.pid = 0x00C5;
    r.serial = "SN0000000042";
    r.inquiryVendor = "AB CD   ";
    r.inquiryProduct = "CARD READER     ";
    r.inquiryRevision = "1.00";
    r.slots = {'E', 'F'};
    return r;
}

// Plain parts turn each space into an underscore and drop zero bytes. Trimmed parts also drop
// trailing spaces but keep leading ones, so an all-space field trims to empty.
TEST(RegistryKeyParts, PlainAndTrimmed) {
    struct Case {
        Bytes field;
        const char* plain;
        const char* trimmed;
    };
    const Case cases[] = {
        {{'A', 'B', ' ', 'C', 'D', ' ', ' ', ' '}, "AB_CD___", "AB_CD"},
        {{'C', 'A', 'R', 'D', ' ', 'R', 'E', 'A', 'D', 'E', 'R', ' ', ' ', ' ', ' ', ' '},
         "CARD_READER_____",
         "CARD_READER"},
        {{'1', '.', '0', '0'}, "1.00", "1.00"},
        {{' ', ' ', 'X', ' '}, "__X_", "__X"},
        {{' ', ' ', ' ', ' '}, "____", ""},
        {{'A', 0, 'B', 0, ' '}, "AB_", "AB"},  // a zero byte adds nothing
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainKeyPart(c.field), c.plain);
        EXPECT_EQ(TrimmedKeyPart(c.field), c.trimmed);
    }
}

TEST(RegistryKeyTexts, FromTheReaderIdentity) {
    const InfoBlock block = BuildInfoBlock(ExampleReader(), false);
    // The device part joins the plain vendor and product fields, while VEN_ and PROD_ use the
    // trimmed ones.
    EXPECT_EQ(AspiKeyText(block, 0),
              "Enum\\SCSI\\AB_CD___CARD_READER_____1\\USBSTOR&DISK&VEN_AB_CD&PROD_CARD_READER&REV_"
              "1.00&SN0000000042&000");
    // The slot index is the first of the three closing digits: slot 0 ends in &000 and slot 5 in
    // &500.
    EXPECT_EQ(AspiKeyText(block, 5).substr(AspiKeyText(block, 5).size() - 4), "&500");
    // Port driver A keys use a fixed device part, lowercase hexadecimal VID and PID, and the
    // serial followed by the two-digit slot index, here 01.
    EXPECT_EQ(PortDriverAKeyText(block, 1),
              "Enum\\SCSI\\________USB_DISK_DRIVER_0\\QXSYSDRV&DISK&0000USB&VID_1a2b&PID_00c5&"
              "SN000000004201");
    // Port driver B differs from A in its device part, which comes from the inquiry fields as in
    // the ASPI key.
    EXPECT_EQ(PortDriverBKeyText(block, 0),
              "Enum\\SCSI\\AB_CD___CARD_READER_____1\\QX20SYSD&DISK&0000USB&VID_1a2b&PID_00c5&"
              "SN000000004200");
    // Slots above 5 have no key.
    EXPECT_EQ(AspiKeyText(block, 6), "");
    EXPECT_EQ(PortDriverAKeyText(block, 6), "");
    EXPECT_EQ(PortDriverBKeyText(block, 6), "");
}

// Builds a fresh host from the world and returns only the names of the keys it published, ignoring
// their values.
std::set<std::string> PublishedKeys(const World& world) {
    SimHost host(world);
    std::set<std::string> keys;
    for (const auto& [key, values] : host.RegistryValues()) keys.insert(key);
    return keys;
}

TEST(RegistryPublication, EachDriverPublishesItsKeys) {
    const InfoBlock block = BuildInfoBlock(ExampleReader(), false);
    struct Case {
        const char* name;
        std::set<std::string> drivers;
        std::optional<AspiLibrary> aspi;
        std::set<std::string> keys;
    };
    // Each driver set selects one key family. ASPI keys appear only when the library is present,
    // and HVBRDG alone publishes nothing.
    const Case cases[] = {
        {"port driver A",
         {"QXDKPDRV"},
         std::nullopt,
         {PortDriverAKeyText(block, 0), PortDriverAKeyText(block, 1)}},
        {"the other port driver A",
         {"ZN_URDR"},
         std::nullopt,
         {PortDriverAKeyText(block, 0), PortDriverAKeyText(block, 1)}},
        {"port driver B",
         {"QX20DISK"},
         std::nullopt,
         {PortDriverBKeyText(block, 0), PortDriverBKeyText(block, 1)}},
        {"ASPI", {}, AspiLibrary::Present, {AspiKeyText(block, 0), AspiKeyText(block, 1)}},
        {"no ASPI library", {}, AspiLibrary::Missing, {}},
        {"self driver only", {"HVBRDG"}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.devices = {ExampleReader()};
        world.drivers = c.drivers;
        if (c.aspi) world.aspi = AspiConfig{*c.aspi, 1, 1};
        EXPECT_EQ(PublishedKeys(world), c.keys);
    }
}

TEST(RegistryPublication, OnlySixSlotsHaveKeys) {
    World world;
    Reader reader = ExampleReader();
    // Seven slots still give six published keys, matching the empty key text for slot index 6.
    reader.slots = {'E', 'F', 'G', 'H', 'I', 'J', 'K'};
    world.devices = {reader};
    world.drivers = {"QXDKPDRV"};
    EXPECT_EQ(PublishedKeys(world).size(), 6u);
}

// Each test gets a host with one reader under port driver A plus one extra world key. key_ names
// the slot-1 key, which belongs to drive F.
class RegistryReads : public ::testing::Test {
  protected:
    void SetUp() override {
        World world;
        world.devices = {ExampleReader()};
        world.drivers = {"QXDKPDRV"};
        world.registry["Software\\Extra"]["Name"] = "a longer text";
        host_ = std::make_unique<SimHost>(std::move(world));
        key_ = PortDriverAKeyText(BuildInfoBlock(ExampleReader(), false), 1);
    }

    std::unique_ptr<SimHost> host_;
    std::string key_;
};

TEST_F(RegistryReads, DriveLetterOfASlot) {
    platform::RegKey key = 0;
    ASSERT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, key_, platform::KeyAllAccess, key),
              platform::ErrorSuccess);
    // The 0xEE fill shows which bytes the query leaves untouched.
    Bytes data(5, 0xEE);
    std::uint32_t length = 0;
    ASSERT_EQ(host_->RegQueryValueExA(key, "CurrentDriveLetterAssignment", data, length),
              platform::ErrorSuccess);
    // The drive letter comes back as F plus a terminating zero, two bytes in all, and the rest of
    // the buffer keeps its fill.
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(data, (Bytes{'F', 0, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(host_->OpenRegistryKeyCount(), 1u);
    EXPECT_EQ(host_->RegCloseKey(key), platform::ErrorSuccess);
    // A handle closes only once. The second close and any later query on it fail with an
    // invalid-handle error, and the open-key count is back to zero.
    EXPECT_EQ(host_->RegCloseKey(key), platform::ErrorInvalidHandle);
    EXPECT_EQ(host_->OpenRegistryKeyCount(), 0u);
    EXPECT_EQ(host_->RegQueryValueExA(key, "CurrentDriveLetterAssignment", data, length),
              platform::ErrorInvalidHandle);
}

TEST_F(RegistryReads, NamesIgnoreCaseAndParentKeysExist) {
    // Lowercasing the whole path checks that key lookup ignores case, as does the lowercase value
    // name below.
    std::string lower = key_;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    platform::RegKey key = 0;
    ASSERT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, lower, 0, key),
              platform::ErrorSuccess);
    Bytes data(5);
    std::uint32_t length = 0;
    EXPECT_EQ(host_->RegQueryValueExA(key, "currentdriveletterassignment", data, length),
              platform::ErrorSuccess);
    // Enum\SCSI is only a parent of the published key: it opens, but holds no drive-letter value.
    EXPECT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, "Enum\\SCSI", 0, key),
              platform::ErrorSuccess);
    EXPECT_EQ(host_->RegQueryValueExA(key, "CurrentDriveLetterAssignment", data, length),
              platform::ErrorFileNotFound);
}

TEST_F(RegistryReads, MissingKeysValuesAndOtherRoots) {
    platform::RegKey key = 0;
    // A longer name, a partial component such as Enum\SC, and a root other than HkeyLocalMachine
    // all fail to open.
    EXPECT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, key_ + "X", 0, key),
              platform::ErrorFileNotFound);
    EXPECT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, "Enum\\SC", 0, key),
              platform::ErrorFileNotFound);
    EXPECT_EQ(host_->RegOpenKeyExA(0x80000001u, key_, 0, key), platform::ErrorFileNotFound);
    ASSERT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, key_, 0, key),
              platform::ErrorSuccess);
    Bytes data(5);
    std::uint32_t length = 0;
    EXPECT_EQ(host_->RegQueryValueExA(key, "Other", data, length), platform::ErrorFileNotFound);
}

TEST_F(RegistryReads, WorldValuesAndShortBuffers) {
    platform::RegKey key = 0;
    ASSERT_EQ(host_->RegOpenKeyExA(platform::HkeyLocalMachine, "Software\\Extra", 0, key),
              platform::ErrorSuccess);
    Bytes data(5);
    std::uint32_t length = 0;
    // Name holds 13 characters plus a terminating zero, so the 5-byte buffer is too short. The
    // call reports ErrorMoreData, sets length to the full 14, and still fills the 5 bytes it has.
    EXPECT_EQ(host_->RegQueryValueExA(key, "Name", data, length), platform::ErrorMoreData);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(data, (Bytes{'a', ' ', 'l', 'o', 'n'}));
}

}  // namespace
}  // namespace kestrix::sim
