// The ISP preparation flow end to end on the simulated host.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "device/transport.h"
#include "flow_fixture.h"
#include "image/firmware_codec.h"
#include "image/serial_file.h"
#include "image/serial_file_lock.h"

namespace kestrix::app {
namespace {

using reader::Command;
using testing::AddressName;
using testing::AddressWords;
using testing::BmpMapName;
using testing::Bytes;
using testing::DeviceTxt;
using testing::FlowFixture;
using testing::IspBannerLog;
using testing::Json;
using testing::MakeImage;
using testing::OneReaderWorld;
using testing::RomCodeName;
using testing::Separator;

// SERIAL.TXT holds three fields, matching the CEM, PC and CNT of the counter line. The file says
// CEM 0x0, but the log shows CEM= 0x0a.
constexpr const char* ExampleSerialTxt = "0x0 0x12 0x34";
// The last six characters are PC 12 and CNT 0034 in hex. After CNT advances, the second run in the
// post-transfer test logs 0A970F120035.
constexpr const char* ExampleSerial = "0A970F120034";
// The file after a run that used the number. CNT goes from 0x34 to 0x35, CEM is written as the 0xa
// the log shows, and the line ends with a space.
constexpr const char* AdvancedSerialTxt = "0xa 0x12 0x35 ";
// First word of the address file. The string area starts 6 bytes further into the image, because
// the 6-byte header comes before the payload.
constexpr std::uint32_t AreaOffset = 0x100;
constexpr std::size_t ImageSize = 4096;

// DEVICE.TXT lines whose VID and manufacturer are written into the string area.
const std::string IdentityLines = "VID = \"1234\";\nString_Manufacture = \"ACME\";\n";

// What the flow logs before the engine's lines when SERIAL.TXT holds the example counter.
std::string PreparationLog(
    const std::string& driver, const std::string& serial = ExampleSerial,
    const std::string& counterLine = "==  CEM= 0x0a || PC= 0x12 || CNT= 0x0034") {
    // Banner, counter line, ROMCODE line with the driver name, separator, SERIAL NUMBER line and
    // separator. The driver name is empty where the run uses no named driver.
    return IspBannerLog() + "\n" + counterLine +
           "\n==  ROMCODE = FW01.BIN || VxD DRIVER = " + driver + " \n" + Separator() +
           "\nSERIAL NUMBER: " + serial + "\n" + Separator();
}

// A kind-1 image as personalised with VID 1234, manufacturer ACME and the generated serial at
// 3 × 26 bytes into the string area: written here by hand from the string area layout.
Bytes PersonalisedKindOne(Bytes image, const std::string& serial) {
    // Header plus area offset, 6 + 0x100 = 262.
    const std::size_t area = 6 + AreaOffset;
    // VID 0x1234 stored low byte first at bytes 138 and 139 of the area.
    image[area + 138] = 0x34;
    image[area + 139] = 0x12;
    image[area + 26] = 10;
    // The manufacturer fills a 24-byte field padded with spaces, at area bytes 28 to 51.
    const std::string manufacturer = "ACME" + std::string(20, ' ');
    std::copy(manufacturer.begin(), manufacturer.end(), image.begin() + area + 28);
    // The serial descriptor row comes from the address words {AreaOffset, 3, 26}: 3 × 26 = 78. Its
    // first byte is its length, 0x1A = 26, which is 2 header bytes plus 12 characters × 2. The
    // second byte is 0x03, the USB string descriptor type.
    image[area + 78] = 0x1A;
    image[area + 79] = 0x03;
    // Each of the 12 serial characters takes two bytes, the character then a zero, at area bytes
    // 80 to 103.
    for (std::size_t i = 0; i < 12; ++i) {
        image[area + 80 + 2 * i] = static_cast<std::uint8_t>(serial[i]);
        image[area + 81 + 2 * i] = 0;
    }
    return image;
}

// A reader of hardware 10 01 47 ("1001") with the kind-1 firmware files and SERIAL.TXT.
struct KindOneSetup {
    // The members are built in declaration order, so the fixture exists before the image. The body
    // writes the image, the three-word address file and SERIAL.TXT into the work directory before
    // any run.
    explicit KindOneSetup(const Json& world, const std::string& deviceTxtExtra = IdentityLines)
        : fixture(world, DeviceTxt(deviceTxtExtra)), image(MakeImage(1, 0xFE, ImageSize)) {
        fixture.Write(RomCodeName, image);
        fixture.Write(AddressName, AddressWords({AreaOffset, 3, 26}));
        fixture.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));
        fixture.Sys().app.ispEnabled = 1;
    }
    FlowFixture fixture;
    Bytes image;
};

// The base path: the hardware code accepts kind 1. The image is placed and programmed, and the
// number is used up.
TEST(IspFlow, ProgramsThePersonalisedImageAndAdvancesSerialTxt) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    ASSERT_EQ(f.Sys().app.hardwareCodeText, "100147");

    (void)RunIspFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_TRUE(f.Log().starts_with(PreparationLog("") + "\n")) << f.Log();
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
    EXPECT_EQ(f.Flash(), PersonalisedKindOne(setup.image, ExampleSerial));
    EXPECT_EQ(f.Read(image::SerialTxtFileName), AdvancedSerialTxt);
    EXPECT_EQ(f.Sys().serialCounter, (image::SerialCounter{0x0A, 0x12, 0x35}));
    // The file used to replace SERIAL.TXT during the save must not remain afterward.
    EXPECT_FALSE(f.Exists(image::SerialReplacementPath(image::SerialTxtFileName).string()));
}

TEST(IspFlow, DeviceTxtSerialIsLoggedAndPlacedAndSerialTxtIsNotRewritten) {
    KindOneSetup setup(OneReaderWorld("100147"),
                       IdentityLines + "KV~@$^_Str_Serial = \"KX1234567890\";\n");
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    // The serial from DEVICE.TXT appears in the SERIAL NUMBER line in place of the one built from
    // SERIAL.TXT.
    EXPECT_TRUE(f.Log().starts_with(PreparationLog("", "KX1234567890") + "\n")) << f.Log();
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
    // A full string area takes the DEVICE.TXT serial in its own row and no descriptor.
    Bytes expected = PersonalisedKindOne(setup.image, "KX1234567890");
    // Starts from the descriptor form. It puts back the header bytes 78 and 79 and every odd byte
    // from 81 to 103 from the original image. Only the 12 serial characters at the even bytes 80
    // to 102 remain changed.
    const std::size_t area = 6 + AreaOffset;
    expected[area + 78] = setup.image[area + 78];
    expected[area + 79] = setup.image[area + 79];
    for (std::size_t i = 0; i < 12; ++i)
        expected[area + 81 + 2 * i] = setup.image[area + 81 + 2 * i];
    EXPECT_EQ(f.Flash(), expected);
    // The exact original text stays, not the rewritten "0xa ..." form, because this run took no
    // number from the file.
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
    EXPECT_EQ(f.Sys().serialCounter.CNT, 0x34u);
}

// A run that ends before any image block reached the reader gives its number back: SERIAL.TXT
// ends byte for byte as it was, and the next reader gets the same number.
struct PreTransferCase {
    const char* name;
    Json faults;
};

// gtest finds this overload for the parameter and prints the case name in failure messages.
void PrintTo(const PreTransferCase& c, std::ostream* os) {
    *os << c.name;
}

class IspPreTransferFailures : public ::testing::TestWithParam<PreTransferCase> {};

// Each fault stops the run before the first WriteIspBlock. The file, consumedSerial and the
// in-memory CNT of 0x34 must all show the number as unused.
TEST_P(IspPreTransferFailures, GiveTheNumberBack) {
    KindOneSetup setup(OneReaderWorld("100147", "winxp", {{"faults", GetParam().faults}}));
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Sys().app.counters.successCount, 0u);
    EXPECT_FALSE(f.Boxes().empty());
    EXPECT_EQ(f.Calls(Command::WriteIspBlock), 0u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
    EXPECT_FALSE(f.Sys().consumedSerial);
    EXPECT_EQ(f.Sys().serialCounter.CNT, 0x34u);
}

// A command name in "fail" makes that call fail. In NotInIspMode, the status read after the jump
// returns 0x00.
INSTANTIATE_TEST_SUITE_P(
    Table, IspPreTransferFailures,
    ::testing::Values(PreTransferCase{"JumpFails", {{"fail", {"JumpToIsp"}}}},
                      PreTransferCase{"StatusAfterTheJumpFails", {{"fail", {"GetIspStatus"}}}},
                      PreTransferCase{"NotInIspMode", {{"ispStatus", {{"1", 0x00}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals of the engine before the device is switched: a transport that cannot be opened, an
// image the transport cannot carry in one block. The number goes back as well.
struct EngineRefusalCase {
    // world replaces the whole simulated host, and imageSize sets the length of the kind-2 image
    // written as the ROM code file.
    const char* name;
    Json world;
    std::size_t imageSize;
};

void PrintTo(const EngineRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class IspEngineRefusals : public ::testing::TestWithParam<EngineRefusalCase> {};

// Hardware 102643 with kind 2 passes the compatibility rules (see
// KindTwoOnVersion102643PassesTheRules). So these runs get past preparation and fail only at the
// transport.
TEST_P(IspEngineRefusals, GiveTheNumberBack) {
    FlowFixture f(GetParam().world, DeviceTxt(IdentityLines));
    f.Write(RomCodeName, MakeImage(2, 0xFE, GetParam().imageSize));
    f.Write(AddressName, AddressWords({AreaOffset, 3, 26}));
    f.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));
    f.Sys().app.ispEnabled = 1;

    (void)RunIspFlow(f.Sys());

    // The SERIAL NUMBER line shows that preparation finished and a number was drawn before the
    // refusal.
    EXPECT_NE(f.Log().find("SERIAL NUMBER: " + std::string(ExampleSerial)), std::string::npos)
        << f.Log();
    EXPECT_EQ(f.Sys().app.counters.successCount, 0u);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
    EXPECT_FALSE(f.Sys().consumedSerial);
}

// AspiMissing: winme with the ASPI library missing. ImageTooLongForOneBlock: an image of 0x10000
// bytes on the default world.
INSTANTIATE_TEST_SUITE_P(
    Table, IspEngineRefusals,
    ::testing::Values(
        EngineRefusalCase{"AspiMissing",
                          {{"os", "winme"},
                           {"date", testing::ExampleDate},
                           {"drives", {"C"}},
                           {"aspi", {{"library", "missing"}}},
                           {"devices", {{{"hardwareCode", "102643"}, {"slots", {"E"}}}}}},
                          ImageSize},
        EngineRefusalCase{"ImageTooLongForOneBlock", OneReaderWorld("102643"), 0x10000}),
    [](const auto& info) { return std::string(info.param.name); });

// Once an image block was handed to the reader, the number is used up whatever happens after:
// the next reader gets the next number, and the run says which number it used.
struct PostTransferCase {
    const char* name;
    Json faults;
    // The last report line the run must write, and the reason recorded with the used number.
    const char* reason;
};

void PrintTo(const PostTransferCase& c, std::ostream* os) {
    *os << c.name;
}

class IspPostTransferFailures : public ::testing::TestWithParam<PostTransferCase> {};

// After at least one block was sent, one error is counted. SERIAL.TXT must already hold the
// advanced counter, and consumedSerial names the number and the reason.
TEST_P(IspPostTransferFailures, UseTheNumberUp) {
    KindOneSetup setup(OneReaderWorld("100147", "winxp", {{"faults", GetParam().faults}}));
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Sys().app.counters.successCount, 0u);
    EXPECT_EQ(f.Sys().app.counters.errorCount, 1u);
    EXPECT_GE(f.Calls(Command::WriteIspBlock), 1u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), AdvancedSerialTxt);
    ASSERT_TRUE(f.Sys().consumedSerial);
    EXPECT_EQ(f.Sys().consumedSerial->serial, ExampleSerial);
    EXPECT_EQ(f.Sys().consumedSerial->reason, GetParam().reason);
    // The report is the one the run always wrote.
    EXPECT_TRUE(f.Log().ends_with(std::string("\n") + GetParam().reason)) << f.Log();

    // A second run on the same fixture must draw the next number, with CNT 0x35. This shows the
    // used number was not handed out again.
    f.sim.window.ClearEvents();
    (void)RunIspFlow(f.Sys());
    EXPECT_NE(f.Log().find("SERIAL NUMBER: 0A970F120035"), std::string::npos) << f.Log();
}

// The suffix picks which call of WriteIspBlock fails. As the reason texts show, the first call is
// the programming transfer and the second is the verify transfer.
INSTANTIATE_TEST_SUITE_P(
    Table, IspPostTransferFailures,
    ::testing::Values(PostTransferCase{"ProgramTransferFails",
                                       {{"fail", {"WriteIspBlock#1"}}},
                                       "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
                      PostTransferCase{"VerifyTransferFails",
                                       {{"fail", {"WriteIspBlock#2"}}},
                                       "ERROR!!! ISP VERIFY Transfer Data Error!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

// With an unknown system, the log ends right after the preparation lines and no command reaches
// the reader.
TEST(IspFlow, UnknownSystemLoadsAndChecksEverythingAndCallsNoEngine) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    f.Sys().app.osKind = core::OsKind::Unknown;

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Log(), PreparationLog(""));
    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_TRUE(f.Flash().empty());
    const Bytes personalised = PersonalisedKindOne(setup.image, ExampleSerial);
    // Only the first ImageSize bytes are compared, so firmwareImage.bytes may be longer than the
    // image. It must hold the personalised copy even though nothing was programmed.
    EXPECT_TRUE(
        std::equal(personalised.begin(), personalised.end(), f.Sys().firmwareImage.bytes.begin()));
    // The number is not used when no engine runs: the file and CNT stay at 0x34.
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
    EXPECT_EQ(f.Sys().serialCounter.CNT, 0x34u);
}

// A number that cannot be recorded is never programmed: the box comes before the device is
// touched, without a report line.
TEST(IspFlow, SaveFailureRefusesBeforeTheDevice) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    // A directory where the new contents are to be written makes the save fail, whoever runs
    // the test.
    const auto serialTxt = f.sim.workDir / image::SerialTxtFileName;
    // Putting a directory at the replacement path makes the save fail. The run then stops after
    // the banner, before the counter line.
    std::filesystem::create_directory(image::SerialReplacementPath(serialTxt));

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Sys().app.counters.successCount, 0u);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Boxes(),
              std::vector<std::string>{"nError!!! Cannot save [SERIAL.TXT], program terminate"});
    EXPECT_EQ(f.Log(), IspBannerLog());
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
}

// The lock path is a symlink to a target in a directory that does not exist. The run must refuse
// with the cannot-open message instead of using the link.
TEST(IspFlow, SerialTxtThatCannotBeLockedIsRefused) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    // A lock file that is a link is not followed.
    std::filesystem::create_symlink(
        f.sim.workDir / "missing" / "lock",
        image::SerialLockPath(f.sim.workDir / image::SerialTxtFileName));

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Boxes(), std::vector<std::string>{image::CannotOpenSerialTxtMessage});
    EXPECT_EQ(f.Log(), IspBannerLog() + "\n" + image::CannotOpenSerialTxtMessage);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
}

// Another copy holding the lock past the limit: the run says who, gives up and programs nothing.
TEST(IspFlow, LockHeldPastTheLimitRefusesAndSaysWhoHoldsIt) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    const auto serialTxt = f.sim.workDir / image::SerialTxtFileName;
    // This lock is taken by the test's own process and held until the test ends. That is why the
    // notice names getpid() and the run can never get the lock.
    const image::SerialFileLock holder = image::SerialFileLock::Acquire(serialTxt);
    std::vector<std::string> notices;
    // The 1300 ms limit appears in the box as "1 s". onWaiting must be called exactly once during
    // the wait.
    f.Sys().serialLockWait = {
        .limit = std::chrono::milliseconds(1300),
        .onWaiting = [&](const std::string& text) { notices.push_back(text); }};

    (void)RunIspFlow(f.Sys());

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Waiting for SERIAL.TXT: it is locked by process " +
                                       std::to_string(::getpid())))
        << notices[0];
    // The report area showed the wait; the report text itself does not keep it.
    EXPECT_NE(f.sim.window.GetItemText(platform::MainDialogId, ReportAreaId).find(notices[0]),
              std::string::npos);
    ASSERT_EQ(f.Boxes().size(), 1u);
    EXPECT_TRUE(f.Boxes()[0].starts_with("Error!!! SERIAL.TXT is locked by process "))
        << f.Boxes()[0];
    EXPECT_TRUE(f.Boxes()[0].ends_with("; gave up waiting after 1 s, nothing was programmed"));
    // The box text is also the only line after the banner.
    EXPECT_EQ(f.Log(), IspBannerLog() + "\n" + f.Boxes()[0]);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
}

// No address file is written and SERIAL.TXT holds other numbers. The counter line still shows
// 0x0a, 0x12, 0x0034, taken from the serialCounter set below. This proves the file is never read
// for this hardware.
TEST(IspFlow, NoSerialHardwareNeitherReadsNorRewritesSerialTxt) {
    FlowFixture f(OneReaderWorld("203141"), DeviceTxt());
    const Bytes image = MakeImage(3, 0xFE, ImageSize);
    f.Write(RomCodeName, image);
    f.Write(image::SerialTxtFileName, std::string("0x0 0x55 0x66"));
    f.Sys().serialCounter = {0x0A, 0x12, 0x34};

    (void)RunIspFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_TRUE(f.Log().starts_with(PreparationLog("") + "\n")) << f.Log();
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
    EXPECT_EQ(f.Flash(), image);  // kind 3 takes nothing
    EXPECT_EQ(f.Read(image::SerialTxtFileName), "0x0 0x55 0x66");
    EXPECT_EQ(f.Sys().serialCounter, (image::SerialCounter{0x0A, 0x12, 0x34}));
}

// contents replaces the SERIAL.TXT written by KindOneSetup. message is the box text, which must
// also be the only line after the banner.
struct SerialTxtCase {
    const char* name;
    const char* contents;  // nullptr: no SERIAL.TXT
    const char* message;
};

class IspSerialTxtRefusals : public ::testing::TestWithParam<SerialTxtCase> {};

TEST_P(IspSerialTxtRefusals, StopBeforeTheCounterLine) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    // Removes the file from setup, so the Missing case has no SERIAL.TXT at all.
    std::filesystem::remove(f.sim.workDir / image::SerialTxtFileName);
    if (GetParam().contents) f.Write(image::SerialTxtFileName, std::string(GetParam().contents));

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Boxes(), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(f.Log(), IspBannerLog() + "\n" + GetParam().message);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
}

// 0x100 is one past a one-byte PC, and 0x10000 is one past the four hex digits of CNT in the log.
INSTANTIATE_TEST_SUITE_P(Table, IspSerialTxtRefusals,
                         ::testing::Values(SerialTxtCase{"Missing", nullptr,
                                                         "Error!!!  Can Not Open Serial.txt !!!"},
                                           SerialTxtCase{"PcOutOfRange", "0x0 0x100 0x1",
                                                         "Error!!! CEM,PC,SERIAL Not Correct !!!"},
                                           SerialTxtCase{"CntOutOfRange", "0x0 0x1 0x10000",
                                                         "Error!!! CEM,PC,SERIAL Not Correct !!!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The log keeps the counter line, ROMCODE line and separator but has no SERIAL NUMBER line. So the
// year is checked after those lines and before a serial is built.
TEST(IspFlow, YearTooSmallStopsAfterTheCounterLines) {
    Json world = OneReaderWorld("100147");
    world["date"] = "2000-12-31";
    KindOneSetup setup(world);
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Boxes(), std::vector<std::string>{"Error!!! Year too small, 2000"});
    EXPECT_EQ(f.Log(), IspBannerLog() + "\n==  CEM= 0x0a || PC= 0x12 || CNT= 0x0034" +
                           "\n==  ROMCODE = FW01.BIN || VxD DRIVER =  \n" + Separator() +
                           "\nError!!! Year too small, 2000");
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
}

struct PlacementCase {
    const char* name;
    std::vector<std::uint32_t> words;
    const char* message;
};

class IspPersonalisationRefusals : public ::testing::TestWithParam<PlacementCase> {};

// Replaces the address file from setup. The refusal comes after the full preparation log, yet the
// image in memory stays unpersonalised and SERIAL.TXT is unchanged.
TEST_P(IspPersonalisationRefusals, NameFileAndOffsetBeforeAnyDeviceCommand) {
    KindOneSetup setup(OneReaderWorld("100147"));
    FlowFixture& f = setup.fixture;
    f.Write(AddressName, AddressWords(GetParam().words));

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Boxes(), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(f.Log(), PreparationLog("") + "\n" + GetParam().message);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
    EXPECT_TRUE(
        std::equal(setup.image.begin(), setup.image.end(), f.Sys().firmwareImage.bytes.begin()));
}

// Area offset: 0x10000 + 6 = 0x10006, past 4096. Descriptor offset: 6 + 0x100 + 100 × 100 = 10262
// = 0x2816. The descriptor length stays 26 whatever the third word is.
INSTANTIATE_TEST_SUITE_P(
    Table, IspPersonalisationRefusals,
    ::testing::Values(
        PlacementCase{"StringAreaPastTheImage",
                      {0x10000, 3, 26},
                      "Error!!! String address file FW01.adr places the string area at offset "
                      "0x10006, outside the 4096-byte image FW01.BIN"},
        PlacementCase{"SerialSlotPastTheImage",
                      {AreaOffset, 100, 100},
                      "Error!!! String address file FW01.adr places the 26-byte serial "
                      "descriptor at offset 0x2816, outside the 4096-byte image FW01.BIN"}),
    [](const auto& info) { return std::string(info.param.name); });

// The case names group hardware codes into families. message is null for rows where the run must
// go on without a usable address file.
struct AddressFileCase {
    const char* name;
    const char* hardwareCode;
    std::uint8_t kind;
    std::uint8_t format;
    std::optional<Bytes> addressFile;  // nothing: none in the directory
    const char* message;               // nullptr: the run goes on
};

class IspStringAddressFiles : public ::testing::TestWithParam<AddressFileCase> {};

// No ispEnabled is set here. For the rows that go on, the flash still gets the unplaced image, and
// SERIAL.TXT is advanced all the same.
TEST_P(IspStringAddressFiles, StopOrGoOnByFamily) {
    const AddressFileCase& c = GetParam();
    FlowFixture f(OneReaderWorld(c.hardwareCode), DeviceTxt(IdentityLines));
    const Bytes image = MakeImage(c.kind, c.format, ImageSize);
    f.Write(RomCodeName, image);
    if (c.addressFile) f.Write(AddressName, *c.addressFile);
    f.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));

    (void)RunIspFlow(f.Sys());

    if (c.message) {
        EXPECT_EQ(f.Boxes(), std::vector<std::string>{c.message});
        EXPECT_EQ(f.Log(), IspBannerLog() + "\n" + c.message);
        EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
        return;
    }
    // Without a record nothing is placed: the device receives the file as it is.
    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_TRUE(f.Log().starts_with(PreparationLog("") + "\n")) << f.Log();
    EXPECT_EQ(f.Flash(), image);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), AdvancedSerialTxt);
}

// Only two words, one short of the descriptor row size, so rows that need the file report a
// reading problem.
const Bytes TwoWords = AddressWords({AreaOffset, 3});

// Only the kind-4 rows with format 0xFC go on without the file. Every other family stops with a
// box.
INSTANTIATE_TEST_SUITE_P(
    Table, IspStringAddressFiles,
    ::testing::Values(AddressFileCase{"F1Missing", "100147", 1, 0xFE, std::nullopt,
                                      "Error!!! Can Not Open FW01.adr String address file."},
                      AddressFileCase{"F1Short", "100147", 1, 0xFE, TwoWords,
                                      "Error!!! Problem reading fileFW01.adr"},
                      AddressFileCase{"F2Missing", "102643", 2, 0xFE, std::nullopt,
                                      "Error!!! Can Not Open FW01.adr String address file."},
                      AddressFileCase{"F3Missing", "200241", 5, 0xFE, std::nullopt,
                                      "Error!!! Can Not Open FW01.adr String address file."},
                      AddressFileCase{"F3Short", "204441", 5, 0xFE, TwoWords,
                                      "Error!!! Problem reading fileFW01.adr"},
                      AddressFileCase{"F4MissingGoesOn", "210141", 4, 0xFC, std::nullopt, nullptr},
                      AddressFileCase{"F4ShortGoesOn", "215141", 4, 0xFC, TwoWords, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the fixture writes a five-word address file.
enum class AddressFile { Present, Absent };

struct CompatibilityCase {
    const char* name;
    const char* hardwareCode;
    std::uint8_t kind;
    std::uint8_t format;
    AddressFile addressFile;
    const char* message;
};

class IspCompatibility : public ::testing::TestWithParam<CompatibilityCase> {};

// A broken rule shows its box, adds no line and sends nothing to the device.
TEST_P(IspCompatibility, RefusesWithItsBoxOnly) {
    // Each case's box is checked against a log that must equal the preparation lines exactly, so
    // the rule check comes after the SERIAL NUMBER line.
    const CompatibilityCase& c = GetParam();
    FlowFixture f(OneReaderWorld(c.hardwareCode), DeviceTxt());
    f.Write(RomCodeName, MakeImage(c.kind, c.format, ImageSize));
    if (c.addressFile == AddressFile::Present)
        f.Write(AddressName, AddressWords({AreaOffset, 3, 26, 0, 0}));
    f.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));

    (void)RunIspFlow(f.Sys());

    EXPECT_EQ(f.Boxes(), std::vector<std::string>{c.message});
    EXPECT_EQ(f.Log(), PreparationLog(""));
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
    EXPECT_EQ(f.Read(image::SerialTxtFileName), ExampleSerialTxt);
}

// The pairs to compare with the passing test below are 102644 with 102643 for kind 2, and kind 6
// with format 0xFC here against format 0xFE in BmpMapSetup.
INSTANTIATE_TEST_SUITE_P(
    Table, IspCompatibility,
    ::testing::Values(
        CompatibilityCase{"KindTwoOnVersion102644", "102644", 2, 0xFE, AddressFile::Present,
                          "nError!!! HardWare version not correct!!!"},
        CompatibilityCase{"KindOneOnVersion100643", "100643", 1, 0xFE, AddressFile::Present,
                          "nError!!! Firmware encoding not correct!!!"},
        CompatibilityCase{"CompactKindSixOn2044", "204441", 6, 0xFC, AddressFile::Present,
                          "nError!!! Firmware encoding not correct!!!"},
        CompatibilityCase{"KindFourLongFormatOn2101WithoutAddressFile", "210141", 4, 0xFE,
                          AddressFile::Absent, "nError!!! This Firmware not correct!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IspFlow, KindTwoOnVersion102643PassesTheRules) {
    FlowFixture f(OneReaderWorld("102643"), DeviceTxt());
    f.Write(RomCodeName, MakeImage(2, 0xFE, ImageSize));
    f.Write(AddressName, AddressWords({AreaOffset, 3, 26}));
    f.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));

    (void)RunIspFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
}

// One programming run per row of the transport selection table.
struct RowCase {
    // driverShown is the name the ROMCODE line must carry. transport is what SelectTransport must
    // pick from the settings after the query.
    const char* name;
    const char* os;
    bool selfDriver;
    const char* driver;  // chosen in Driver Select, or nullptr
    const char* driverShown;
    device::TransportKind transport;
};

class IspDispatch : public ::testing::TestWithParam<RowCase> {};

TEST_P(IspDispatch, ProgramsThroughTheRowsTransport) {
    const RowCase& c = GetParam();
    Json world = OneReaderWorld("100147", c.os);
    // Lists every driver and a present "aspi" entry, so every row's transport can be opened.
    world["drivers"] = {"HVBRDG", "QXDKPDRV", "ZN_URDR", "QX20DISK"};
    world["aspi"] = Json::object();
    KindOneSetup setup(world);
    FlowFixture& f = setup.fixture;
    UpgradeDialog& dialog = *f.sim.dialog;
    if (c.selfDriver) dialog.OnSelfDriverSel();
    if (c.driver) {
        ASSERT_TRUE(f.sim.window.ChooseComboEntry(DriverSelectListId, c.driver));
        dialog.OnDriverSelectChange();
    } else {
        dialog.OnGetInfo();
    }
    ASSERT_EQ(f.Sys().app.lastDriverStatus, core::DriverStatus::Success);
    // Checks the row's transport before the flow, so a later failure points at the flow and not at
    // selection.
    ASSERT_EQ(device::SelectTransport(device::SettingsOf(f.Sys().app)), c.transport);
    // The ISP command opens the port driver before the flow runs.
    if (device::UsesPortDriver(c.transport)) {
        // The same step the ISP command takes: without it, port-driver rows would run with the
        // driver closed.
        device::DeviceContext context = f.Sys().DeviceAccess();
        ASSERT_EQ(device::TransportFor(context).OpenDriver(), device::DriverOpening::Opened);
    }
    // Drops window events from the query step, so the boxes checked below come from the flow only.
    f.sim.window.ClearEvents();

    (void)RunIspFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    // For port-driver rows, the ROMCODE line names the port driver file. For the self-driver row
    // it names HVBRDG.SYS, and for ASPI and pass-through rows it is empty.
    EXPECT_TRUE(f.Log().starts_with(PreparationLog(c.driverShown) + "\n")) << f.Log();
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 1u);
    EXPECT_EQ(f.Flash(), PersonalisedKindOne(setup.image, ExampleSerial));
    EXPECT_EQ(f.Read(image::SerialTxtFileName), AdvancedSerialTxt);
    EXPECT_TRUE(f.sim.simHost->Rejections().empty());
    // Closing must also release the port driver opened before the flow.
    dialog.OnCloseButton();
    EXPECT_EQ(f.sim.simHost->OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    SelectionTable, IspDispatch,
    ::testing::Values(RowCase{"Win98PortDriverA", "win98", false, nullptr, "QXDKPDRV.PDR",
                              device::TransportKind::PortDriverA},
                      RowCase{"Win98PortDriverB", "win98", false, "QX20DISK.PDR", "QX20DISK.PDR",
                              device::TransportKind::PortDriverB},
                      RowCase{"WinMeSelfDriverPortDriverA", "winme", true, nullptr, "QXDKPDRV.PDR",
                              device::TransportKind::PortDriverA},
                      RowCase{"WinMeAspi", "winme", false, nullptr, "",
                              device::TransportKind::Aspi},
                      RowCase{"Win2KSelfDriver", "win2k", true, nullptr, "HVBRDG.SYS",
                              device::TransportKind::SelfDriver},
                      RowCase{"Win2KPassThrough", "win2k", false, nullptr, "",
                              device::TransportKind::PassThrough},
                      RowCase{"WinXPPassThrough", "winxp", false, nullptr, "",
                              device::TransportKind::PassThrough}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IspFlow, WholeBufferImageIsProgrammedThroughPortDriverA) {
    Json world = OneReaderWorld("203541", "win98");
    world["drivers"] = {"QXDKPDRV"};
    FlowFixture f(world, DeviceTxt());
    // An image exactly FirmwareImageCapacity bytes long is loaded whole and programmed unchanged.
    const Bytes image = MakeImage(3, 0xFE, image::FirmwareImageCapacity);
    f.Write(RomCodeName, image);
    device::DeviceContext context = f.Sys().DeviceAccess();
    ASSERT_EQ(device::TransportFor(context).OpenDriver(), device::DriverOpening::Opened);

    (void)RunIspFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_EQ(f.Sys().firmwareImage.length, image::FirmwareImageCapacity);
    EXPECT_EQ(f.Flash(), image);
}

// Kind-6 firmware of the F3 family with its BmpMap block.
struct BmpMapSetup {
    // Fourth address word, also passed to DecodePayload in the test below, together with the
    // string area offset.
    static constexpr std::uint32_t PlainLength = 0x200;

    // Defaults to hardware 204441, which accepts this kind 6, format 0xFE image. DEVICE.TXT names
    // MAP.BIN as the BmpMap file, and the fifth address word is the map's offset in the decoded
    // payload.
    explicit BmpMapSetup(std::uint32_t bmpMapOffset, const std::string& hardwareCode = "204441")
        : fixture(OneReaderWorld(hardwareCode),
                  DeviceTxt(IdentityLines + "BmpMap_file = \"MAP.BIN\";\n")),
          image(MakeImage(6, 0xFE, ImageSize)),
          map(MakeImage(0x42, 0x4D, image::BmpMapBlockSize, 77)) {
        fixture.Write(RomCodeName, image);
        fixture.Write(AddressName, AddressWords({AreaOffset, 3, 26, PlainLength, bmpMapOffset}));
        fixture.Write(BmpMapName, map);
        fixture.Write(image::SerialTxtFileName, std::string(ExampleSerialTxt));
    }
    FlowFixture fixture;
    Bytes image;
    Bytes map;
};

TEST(IspFlow, BmpMapBlockIsInsertedIntoTheDecodedPayload) {
    // 0x400 lies inside the 4090-byte payload, so the block is inserted.
    constexpr std::uint32_t Offset = 0x400;
    BmpMapSetup setup(Offset);
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_EQ(f.Sys().app.counters.successCount, 1u);
    const Bytes flash = f.Flash();
    ASSERT_EQ(flash.size(), ImageSize);
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 6, setup.image.begin()));
    // The payload is the 4090 bytes after the 6-byte header. Decoding it back must show the map
    // bytes at the chosen offset.
    Bytes plain(ImageSize - 6);
    image::DecodePayload(std::span(flash).subspan(6), plain,
                         {AreaOffset, BmpMapSetup::PlainLength});
    EXPECT_TRUE(std::equal(setup.map.begin(), setup.map.end(), plain.begin() + Offset));
    // The string area is stored plain and personalised: VID at 138 of it.
    EXPECT_EQ(flash[6 + AreaOffset + 138], 0x34);
    EXPECT_EQ(flash[6 + AreaOffset + 139], 0x12);
}

TEST(IspFlow, BmpMapBlockOutsideThePayloadIsRefused) {
    BmpMapSetup setup(0xFE00);
    FlowFixture& f = setup.fixture;

    (void)RunIspFlow(f.Sys());

    // 0xFE00 + 640 goes far past the 4090-byte payload.
    const std::string message =
        "Error!!! String address file FW01.adr places the 640-byte BmpMap block of MAP.BIN at "
        "payload offset 0xfe00, outside the 4090-byte payload of FW01.BIN";
    EXPECT_EQ(f.Boxes(), std::vector<std::string>{message});
    EXPECT_EQ(f.Log(), PreparationLog("") + "\n" + message);
    EXPECT_EQ(f.Calls(Command::JumpToIsp), 0u);
}

struct OffsetCase {
    std::uint32_t offset;
    bool bmpMapRead;
};

class IspBmpMapOffsets : public ::testing::TestWithParam<OffsetCase> {};

// With the named BmpMap file absent, only an offset kept from the file makes the run open it.
TEST_P(IspBmpMapOffsets, OnlyKeptOffsetsLoadTheBmpMapFile) {
    // The run stops before any device command because of the unknown system. So the only box that
    // can appear is the one for opening the missing MAP.BIN.
    BmpMapSetup setup(GetParam().offset);
    FlowFixture& f = setup.fixture;
    std::filesystem::remove(f.sim.workDir / BmpMapName);
    f.Sys().app.osKind = core::OsKind::Unknown;

    (void)RunIspFlow(f.Sys());

    if (GetParam().bmpMapRead) {
        EXPECT_EQ(f.Boxes(), std::vector<std::string>{"Error!!! Can Not Open MAP.BINFile"});
        EXPECT_EQ(f.Log(), IspBannerLog() + "\nError!!! Can Not Open MAP.BINFile");
    } else {
        EXPECT_TRUE(f.Boxes().empty());
        EXPECT_EQ(f.Log(), PreparationLog(""));
    }
}

// 510 and 65025 are dropped, so MAP.BIN is never opened. 511 and 65024 are kept, so the missing
// file is reported. This happens even at 65024, which is outside the payload: the file is opened
// before the offset is checked against the payload.
INSTANTIATE_TEST_SUITE_P(Edges, IspBmpMapOffsets,
                         ::testing::Values(OffsetCase{510, false}, OffsetCase{511, true},
                                           OffsetCase{65024, true}, OffsetCase{65025, false}));

}  // namespace
}  // namespace kestrix::app
